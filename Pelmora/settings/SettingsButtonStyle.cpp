/*
 * Turns a button's kind and current state into the colours, font and opacities it is drawn with.
 * look() reads the enabled and down flags, takes the fill from background() and adds the label
 * colour, outline and shape, while labelMargins() depends on the kind alone. No result is kept
 * between calls, so each look carries the theme colours as resolved for that button at that
 * moment.
 */
#include "settings/SettingsButtonStyle.h"

#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

namespace pelmora {

std::shared_ptr<const SettingsButtonStyle> SettingsButtonStyle::shared(Kind kind)
{
    // Indexed by the enum's value, so the order must follow Kind: destructive is 3 and picks the
    // fourth entry. The objects are const, which lets many buttons share one.
    static const std::shared_ptr<const SettingsButtonStyle> instances[] = {
        std::make_shared<const SettingsButtonStyle>(Kind::primary),
        std::make_shared<const SettingsButtonStyle>(Kind::secondary),
        std::make_shared<const SettingsButtonStyle>(Kind::quiet),
        std::make_shared<const SettingsButtonStyle>(Kind::destructive),
    };
    return instances[static_cast<int>(kind)];
}

QColor SettingsButtonStyle::background(bool pressed, const QWidget* widget, qreal* opacity) const
{
    // Set first so that the caller's variable holds a value on every path; only a pressed primary
    // button changes it, to 0.75.
    if (opacity)
        *opacity = 1.0;
    switch (m_kind) {
    case Kind::primary:
        if (pressed && opacity)
            *opacity = pressedAccentOpacity;
        return Theme::accent().resolve(widget);
    case Kind::secondary:
        return (pressed ? Theme::hover() : Theme::field()).resolve(widget);
    case Kind::quiet:
    case Kind::destructive:
        return pressed ? Theme::hover().resolve(widget) : QColor(Qt::transparent);
    }
    return QColor(Qt::transparent);
}

ButtonLook SettingsButtonStyle::look(const StyledButton& button) const
{
    const bool enabled = button.isEnabled();
    // A disabled button cannot be pressed, whatever its down flag says.
    const bool pressed = enabled && button.isDown();
    ButtonLook look;
    look.fill = background(pressed, &button, &look.fillOpacity);
    if (m_kind == Kind::secondary)
        look.border = Theme::border().resolve(&button);
    switch (m_kind) {
    case Kind::primary:
        look.label = Theme::onAccent().resolve(&button);
        break;
    case Kind::secondary:
        look.label = Theme::ink2().resolve(&button);
        break;
    case Kind::quiet:
        look.label = Theme::accentInk().resolve(&button);
        break;
    case Kind::destructive:
        look.label = Theme::high().resolve(&button);
        break;
    }
    look.font = TextStyles::systemFont(fontPixelSize, QFont::DemiBold);
    look.cornerRadius = cornerRadius;
    look.opacity = enabled ? 1.0 : disabledOpacity;
    return look;
}

QMarginsF SettingsButtonStyle::labelMargins() const
{
    const qreal side = m_kind == Kind::quiet ? 0 : horizontalPadding;
    return {side, verticalPadding, side, verticalPadding};
}

} // namespace pelmora
