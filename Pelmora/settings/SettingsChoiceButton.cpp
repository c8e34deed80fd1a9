/*
 * Draws and describes a selectable button in one of two layouts, chosen at construction. A click
 * alone leaves the selection as it is; setSelected() changes the flag, which then drives the title
 * font, the size hint, the painted colours and the state reported to assistive technology.
 * Measuring and painting both start from titleFont(), so they agree on the weight. The accessible
 * class is registered through a factory when the first button is built.
 */
#include "settings/SettingsChoiceButton.h"

#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

namespace {

// A plain button to assistive technology, which also reads whether it is the chosen one.
class SettingsChoiceAccessible : public QAccessibleWidget {
public:
    explicit SettingsChoiceAccessible(SettingsChoiceButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    SettingsChoiceButton* choice() const { return static_cast<SettingsChoiceButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && choice()->accessibleName().isEmpty())
            return choice()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        // Selectable stays on for an unselected button too, so that a screen reader can tell an
        // option not chosen from a control that cannot be chosen.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = choice()->isSelected();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()}; }
    void doAction(const QString& name) override
    {
        // Going through click() makes an assistive press emit the same signals as a mouse click.
        // Other action names are ignored.
        if (name == pressAction() && choice()->isEnabled() && choice()->isVisible())
            choice()->click();
    }
};

QAccessibleInterface* settingsChoiceFactory(const QString& className, QObject* object)
{
    // Qt asks its factories about other classes as well, so anything else gets null and is left to
    // them. The name must be the full namespaced one, as the meta-object reports it.
    if (className == QLatin1String("pelmora::SettingsChoiceButton") && object && object->isWidgetType())
        return new SettingsChoiceAccessible(static_cast<SettingsChoiceButton*>(object));
    return nullptr;
}

void installSettingsChoiceAccessibility()
{
    // The function-local static runs the lambda once however many buttons are built, so the
    // factory is registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(settingsChoiceFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

SettingsChoiceButton::SettingsChoiceButton(Shape shape, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_shape(shape), m_symbol(symbol)
{
    installSettingsChoiceAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    if (shape == Shape::appearanceOption) {
        setFixedHeight(optionHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    themeButtonFocus(this, focusCornerRadius);
}

void SettingsChoiceButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A selected page row has a semibold title, which may be wider, so the layout has to ask for
    // the size hint again.
    updateGeometry();
    update();
    // In this event a set flag means that the state changed, not that it is now on. Deselecting
    // therefore sends selected = true as well, and the new value is read from state(), which is
    // why m_selected is assigned before the event goes out.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QFont SettingsChoiceButton::titleFont() const
{
    if (m_shape == Shape::appearanceOption)
        return TextStyles::systemFont(optionTitlePixelSize, QFont::Medium);
    return TextStyles::systemFont(rowTitlePixelSize, m_selected ? QFont::DemiBold : QFont::Medium);
}

QSize SettingsChoiceButton::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    if (m_shape == Shape::appearanceOption)
        return {qMax(metrics.horizontalAdvance(text()) + 2 * rowPadding, 60), optionHeight};
    const int width = rowPadding + rowSymbolWidth + rowSpacing + metrics.horizontalAdvance(text()) + rowPadding;
    return {width, qMax(rowMinimumHeight, metrics.height() + 8)};
}

QSize SettingsChoiceButton::minimumSizeHint() const
{
    // Without a minimum width a narrow layout may squeeze the button below its title's length;
    // paintEvent() then shortens the title.
    const QSize hint = sizeHint();
    return {0, hint.height()};
}

void SettingsChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());

    if (m_shape == Shape::pageRow) {
        const QColor ink = (m_selected ? Theme::onAccent() : Theme::ink2()).resolve(this);
        if (m_selected) {
            QPainterPath shape;
            shape.addRoundedRect(bounds, rowCornerRadius, rowCornerRadius);
            painter.fillPath(shape, Theme::accent().resolve(this));
        }
        const QPixmap symbolImage = Icons::pixmap(m_symbol, rowSymbolPixelSize, ink, this);
        // Centres the 16 px symbol in its 20 px column: 12 + (20 - 16) / 2 puts it at x = 14.
        const qreal symbolX = rowPadding + (rowSymbolWidth - rowSymbolPixelSize) / 2.0;
        painter.drawPixmap(QPointF(symbolX, (height() - rowSymbolPixelSize) / 2.0), symbolImage);
        const QRectF textArea(rowPadding + rowSymbolWidth + rowSpacing, 0,
                              width() - (rowPadding + rowSymbolWidth + rowSpacing) - rowPadding, height());
        // Wide fonts and long translations would cut a title in the narrow list: it gets a little smaller
        // first, down to 11 px (the selected one loses its bold then), and is cut only below that.
        QFont font = titleFont();
        // A row 150 px wide leaves 150 - 42 - 12 = 96 px for the title. One that needs more is
        // tried at 12 px and then at 11 px, and the loop stops at the first size that fits.
        while (font.pixelSize() > rowMinimumTitlePixelSize &&
               QFontMetrics(font).horizontalAdvance(text()) > int(textArea.width()))
            font.setPixelSize(font.pixelSize() - 1);
        if (QFontMetrics(font).horizontalAdvance(text()) > int(textArea.width()))
            font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(ink);
        const QString elided = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textArea.width()));
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
        return;
    }

    const QColor ink = (m_selected ? Theme::accentInk() : Theme::muted()).resolve(this);
    const QColor fill = (m_selected ? Theme::selection() : Theme::field()).resolve(this);
    const QColor outline = (m_selected ? Theme::accentInk() : Theme::border()).resolve(this);
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), optionCornerRadius, optionCornerRadius);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(outline, 1));

    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const qreal contentHeight = optionSymbolPixelSize + optionSpacing + metrics.height();
    const qreal top = (height() - contentHeight) / 2.0;
    const QPixmap symbolImage = Icons::pixmap(m_symbol, optionSymbolPixelSize, ink, this);
    painter.drawPixmap(QPointF((width() - optionSymbolPixelSize) / 2.0, top), symbolImage);
    painter.setFont(font);
    painter.setPen(ink);
    const QRectF textArea(4, top + optionSymbolPixelSize + optionSpacing, width() - 8, metrics.height());
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, int(textArea.width())));
}

} // namespace pelmora
