/*
 * Works out the colours, border and opacity of a schedule button from the style's selected flag
 * and the button's current state.
 */
#include "editing/ScheduleButtonStyle.h"

#include "ui/Theme.h"
#include "ui/StyledButton.h"

namespace pelmora {

std::shared_ptr<const ScheduleButtonStyle> ScheduleButtonStyle::shared(bool selected)
{
    // Both styles are made on the first call and then kept; being const, one object can serve many
    // buttons.
    static const auto plain = std::make_shared<const ScheduleButtonStyle>(false);
    static const auto chosen = std::make_shared<const ScheduleButtonStyle>(true);
    return selected ? chosen : plain;
}

ButtonLook ScheduleButtonStyle::look(const StyledButton& button) const
{
    const bool enabled = button.isEnabled();
    const bool hovering = button.isHovering();
    const bool pressed = button.isDown();
    ButtonLook look;
    look.fill = Theme::field().resolve(&button);
    look.label = (m_selected ? Theme::accentInk() : Theme::ink2()).resolve(&button);
    // An enabled, unselected button that is down but not hovering gets the highlight here, yet
    // keeps the plain border below.
    look.highlight =
        m_selected || (enabled && (hovering || pressed)) ? Theme::hover().resolve(&button) : QColor(Qt::transparent);
    look.border = (m_selected || (enabled && hovering) ? Theme::accentInk() : Theme::border()).resolve(&button);
    look.font = button.font();
    look.cornerRadius = cornerRadius;
    look.opacity = enabled ? 1.0 : disabledOpacity;
    return look;
}

} // namespace pelmora
