#pragma once

#include "ui/ButtonStyle.h"

#include <memory>

namespace pelmora {

// The primary button: the label in semibold (at the size the button inherits) in Theme::onAccent on a
// rounded accent fill, dimmed to 0.7 while pressed. At least 34 px high, 14 px beside the label. Nothing
// for hover, focus or the disabled state: callers add a focus ring and disable where their rules say.
class AccentButtonStyle : public ButtonStyle {
public:
    static constexpr qreal horizontalInset = 14;
    static constexpr int minimumHeight = 34;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal pressedOpacity = 0.7;

    // The one shared instance; the style has no fields.
    static std::shared_ptr<const AccentButtonStyle> shared();

    ButtonLook look(const StyledButton& button) const override;
    QMarginsF labelMargins() const override { return {horizontalInset, 0, horizontalInset, 0}; }
    QSize sizeHint(const StyledButton& button) const override;
};

} // namespace pelmora
