#pragma once

#include <QMargins>
#include <QWidget>

namespace pelmora {

// The surface behind a frameless text field: the theme's field fill, rounded, and optionally a 1 px border
// that turns to the accent while the field has the keyboard. The frame lays the field out inside itself with
// the given padding.
class FieldFrame : public QWidget {
public:
    struct Look {
        qreal radius = 8;
        bool outlined = true;
        QMargins padding;
    };

    FieldFrame(QWidget* field, Look look, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_field;
    Look m_look;
};

} // namespace pelmora
