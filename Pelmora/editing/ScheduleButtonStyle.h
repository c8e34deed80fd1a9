#pragma once

#include "ui/ButtonStyle.h"

#include <memory>

namespace pelmora {

// The selectable look of the schedule field and of the editors' preset buttons: a rounded field-coloured
// surface with a hover highlight over the label and a 1 px border. Selected wins over every other state,
// also while disabled; pressing changes the highlight, never the border; disabled draws at 0.45.
class ScheduleButtonStyle : public ButtonStyle {
public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal disabledOpacity = 0.45;

    explicit ScheduleButtonStyle(bool selected) : m_selected(selected) {}
    // The two shared instances.
    static std::shared_ptr<const ScheduleButtonStyle> shared(bool selected);

    bool selected() const { return m_selected; }
    ButtonLook look(const StyledButton& button) const override;

private:
    bool m_selected;
};

} // namespace pelmora
