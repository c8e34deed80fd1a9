/*
 * Wraps a text field in a widget that paints the rounded background and outline for it. apply()
 * strips the field's own frame and background, moves it into a new frame and returns that frame
 * for the caller to place. frameOf() finds the frame again through the field's parent, which is
 * also how a repeated apply() avoids wrapping twice.
 */
#include "settings/SettingsFieldStyle.h"

#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

namespace {

class SettingsFieldFrame : public QWidget {
public:
    explicit SettingsFieldFrame(QWidget* field)
    {
        setObjectName(field->objectName().isEmpty() ? QStringLiteral("settingsField")
                                                    : field->objectName() + QStringLiteral("Frame"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(SettingsFieldStyle::horizontalPadding, SettingsFieldStyle::verticalPadding,
                                   SettingsFieldStyle::horizontalPadding, SettingsFieldStyle::verticalPadding);
        layout->setSpacing(0);
        // Adding the field to the layout makes the frame its parent, which frameOf() depends on.
        layout->addWidget(field);
        // A click in the padding still puts the caret in the field.
        setFocusProxy(field);
        // The width behaves as the field's own would, while the height is held to the layout's
        // hint: the field plus 22 px of padding.
        setSizePolicy(field->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SettingsFieldStyle::cornerRadius,
                             SettingsFieldStyle::cornerRadius);
        painter.fillPath(shape, Theme::field().resolve(this));
        painter.strokePath(shape, QPen(Theme::border().resolve(this), 1));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (QWidget* field = focusProxy())
            field->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
};

} // namespace

QWidget* SettingsFieldStyle::apply(QWidget* field)
{
    if (field == nullptr)
        return nullptr;
    if (QWidget* frame = frameOf(field))
        return frame;
    // Read before the frame takes the field over, since afterwards parentWidget() would answer the
    // frame itself. The frame then goes under this earlier parent; a field without one leaves the
    // frame without a parent too.
    QWidget* parent = field->parentWidget();
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setFrame(false);
        line->setTextMargins(0, 0, 0, 0);
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
    }
    field->setFont(TextStyles::systemFont(fontPixelSize));
    field->setAutoFillBackground(false);
    // The frame draws the fill; the field's own background stays clear over it.
    Theme::setColor(field, QPalette::Base, ThemeColor(QString(), Qt::transparent, Qt::transparent));
    Theme::setColor(field, QPalette::Text, Theme::ink());
    auto* frame = new SettingsFieldFrame(field);
    if (parent)
        frame->setParent(parent);
    return frame;
}

QWidget* SettingsFieldStyle::frameOf(const QWidget* field)
{
    if (field == nullptr)
        return nullptr;
    // The frame class has no Q_OBJECT, which qobject_cast would need.
    return dynamic_cast<SettingsFieldFrame*>(field->parentWidget());
}

} // namespace pelmora
