/*
 * Gives the primary button its colours, bold label and least height. look() and sizeHint() work
 * from the button passed in and store nothing, so one shared instance can serve many buttons.
 */
#include "ui/AccentButtonStyle.h"

#include "ui/Theme.h"
#include "ui/StyledButton.h"

namespace pelmora {

std::shared_ptr<const AccentButtonStyle> AccentButtonStyle::shared()
{
    static const auto instance = std::make_shared<const AccentButtonStyle>();
    return instance;
}

ButtonLook AccentButtonStyle::look(const StyledButton& button) const
{
    ButtonLook look;
    look.fill = Theme::accent().resolve(&button);
    look.fillOpacity = button.isDown() ? pressedOpacity : 1.0;
    look.label = Theme::onAccent().resolve(&button);
    look.font = button.font();
    look.font.setWeight(QFont::DemiBold);
    look.cornerRadius = cornerRadius;
    return look;
}

QSize AccentButtonStyle::sizeHint(const StyledButton& button) const
{
    // Only the height has a floor: 20 becomes 34, while 40 stays.
    const QSize natural = ButtonStyle::sizeHint(button);
    return QSize(natural.width(), qMax(natural.height(), minimumHeight));
}

} // namespace pelmora
