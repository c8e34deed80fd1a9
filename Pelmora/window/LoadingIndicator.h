#pragma once

#include <QWidget>

class QVariantAnimation;

namespace pelmora {

// An indeterminate circular progress indicator: a turning arc, drawn only while shown.
class LoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LoadingIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(diameter, diameter); }
    bool isSpinning() const;

    static constexpr int diameter = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn = nullptr;
    qreal m_angle = 0;
};

} // namespace pelmora
