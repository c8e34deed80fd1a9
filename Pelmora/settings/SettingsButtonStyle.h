#pragma once

#include "ui/ButtonStyle.h"

#include <QColor>
#include <memory>

class QWidget;

namespace pelmora {

// The buttons of the settings pages, for StyledButton: the label in 13 px semibold, 9 px above and below
// it and 14 px beside it (none beside a quiet button, whose text lines up with the text around it), on a
// rounded rectangle of radius 8. The whole rectangle, padding included, takes the click. No hover effect,
// no focus ring, no animation; a disabled button is drawn at 45 % opacity and never shows as pressed.
//
//   kind         text              idle fill       pressed fill            outline
//   primary      Theme::onAccent   Theme::accent   Theme::accent at 75 %   none
//   secondary    Theme::ink2       Theme::field    Theme::hover            Theme::border, 1 px
//   quiet        Theme::accentInk  none            Theme::hover            none
//   destructive  Theme::high       none            Theme::hover            none
class SettingsButtonStyle : public ButtonStyle {
public:
    enum class Kind { primary, secondary, quiet, destructive };

    static constexpr int fontPixelSize = 13;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal verticalPadding = 9;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal pressedAccentOpacity = 0.75;
    static constexpr qreal disabledOpacity = 0.45;

    explicit SettingsButtonStyle(Kind kind) : m_kind(kind) {}
    // One shared instance per kind; the style holds nothing else.
    static std::shared_ptr<const SettingsButtonStyle> shared(Kind kind);

    Kind kind() const { return m_kind; }

    // The fill for the kind, pressed or not, as the widget's appearance resolves it; transparent for none.
    // The opacity the fill is drawn at comes with it (the pressed accent's 75 %).
    QColor background(bool pressed, const QWidget* widget, qreal* opacity = nullptr) const;

    ButtonLook look(const StyledButton& button) const override;
    QMarginsF labelMargins() const override;

private:
    Kind m_kind;
};

} // namespace pelmora
