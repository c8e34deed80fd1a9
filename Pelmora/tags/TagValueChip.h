#pragma once

#include "model/Tag.h"
#include "support/Uuid.h"
#include "tags/TagNameField.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLineEdit;

namespace pelmora {

// One value of a tag in its card: the value's name, renamed in place, and a button that deletes it.
//
// A sheet can hold a thousand of these, and a line edit, a button and their layouts for each made opening
// it slow. So a chip starts as a picture of its field and button and builds the real ones the first time
// they are needed: a click on it, Tab reaching it, or any other focus. The picture is drawn by a line edit
// the card lends (a stamp, never shown), so the chip looks the same before and after; once built, the
// controls stay.
class TagValueChip : public QWidget {
    Q_OBJECT
public:
    TagValueChip(const veltrum::Uuid& valueID, TagNameField::SaveAction save, std::function<void()> remove,
                 QLineEdit* stamp, QWidget* parent = nullptr);

    // Brings the chip up to date with the value as stored, the tag's colour and the field's translated label.
    void display(const veltrum::TagValue& value, const QColor& tint, const QString& label);

    const QString& name() const { return m_name; }
    bool isLive() const { return m_field != nullptr; }
    // Builds the real field and delete button now (no-op once built).
    void makeLive();
    // The card is going: the chip calls nothing back and builds nothing more.
    void release();
    // Null until the chip is live.
    TagNameField* nameField() const { return m_field; }
    QAbstractButton* deleteButton() const { return m_delete; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The stamp set up as a value's name field is.
    static void prepareStamp(QLineEdit* stamp);

    static constexpr QMargins padding{7, 3, 7, 3};
    static constexpr int spacing = 2;
    static constexpr QSize deleteSize{18, 22};
    static constexpr int deleteSymbolSize = 9;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the field and the button lie while the chip is a picture (the layout puts them there once live).
    QRect pictureFieldRect() const;
    QRect pictureDeleteRect() const;
    int fieldHeight() const;
    void forward(QMouseEvent* event);

    TagNameField::SaveAction m_save;
    std::function<void()> m_remove;
    QPointer<QLineEdit> m_stamp;
    // The picture of the field and button as last drawn, and what it was drawn from.
    QPixmap m_picture;
    QString m_pictureKey;
    mutable int m_fieldHeight = -1; // measured once per font and style
    QString m_name;
    QString m_label;
    QColor m_tint;

    TagNameField* m_field = nullptr;
    QAbstractButton* m_delete = nullptr;
    // The control a click that built the chip belongs to, until the button is released.
    QPointer<QWidget> m_mouseTarget;
};

} // namespace pelmora
