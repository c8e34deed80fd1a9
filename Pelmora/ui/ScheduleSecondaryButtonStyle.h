#pragma once

#include "ui/ButtonStyle.h"

#include <memory>

namespace pelmora {

// The plain secondary button of the popovers ("Cancel") and the project pane: the label at 13 px medium
// in Theme::ink2, 14 px beside it, exactly 34 px high, on Theme::field (Theme::track while pressed) with
// a 1 px border. No hover effect, and the same look when disabled.
class ScheduleSecondaryButtonStyle : public ButtonStyle {
public:
    static constexpr qreal horizontalInset = 14;
    static constexpr int height = 34;
    static constexpr qreal cornerRadius = 8;

    static std::shared_ptr<const ScheduleSecondaryButtonStyle> shared();

    ButtonLook look(const StyledButton& button) const override;
    QMarginsF labelMargins() const override { return {horizontalInset, 0, horizontalInset, 0}; }
    QSize sizeHint(const StyledButton& button) const override;
};

} // namespace pelmora
