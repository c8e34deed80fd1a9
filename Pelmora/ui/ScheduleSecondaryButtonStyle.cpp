/*
 * Gives a StyledButton its colours, font and size. The button passes itself in at each call, so
 * one instance without state of its own can serve many buttons.
 */
#include "ui/ScheduleSecondaryButtonStyle.h"

#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/StyledButton.h"

namespace pelmora {

std::shared_ptr<const ScheduleSecondaryButtonStyle> ScheduleSecondaryButtonStyle::shared()
{
    static const auto instance = std::make_shared<const ScheduleSecondaryButtonStyle>();
    return instance;
}

ButtonLook ScheduleSecondaryButtonStyle::look(const StyledButton& button) const
{
    ButtonLook look;
    look.fill = (button.isDown() ? Theme::track() : Theme::field()).resolve(&button);
    look.border = Theme::border().resolve(&button);
    look.label = Theme::ink2().resolve(&button);
    look.font = TextStyles::systemFont(13, QFont::Medium);
    look.cornerRadius = cornerRadius;
    return look;
}

QSize ScheduleSecondaryButtonStyle::sizeHint(const StyledButton& button) const
{
    // The width still comes from the base class; only the height is replaced, whatever the label's
    // own height.
    return QSize(ButtonStyle::sizeHint(button).width(), height);
}

} // namespace pelmora
