#pragma once

#include "ui/ButtonStyle.h"

#include <memory>

class QPainter;
class QRectF;
class QWidget;

namespace pelmora {

// The small icon button: the label in Theme::ink2 (a label colour of the button's own wins) on a soft
// rounded Theme::hover background that shows while the pointer is over the button or it is pressed. It
// sets no size, inset or font: the caller frames the button.
class DrawerIconStyle : public ButtonStyle {
public:
    static constexpr qreal cornerRadius = 9;

    static std::shared_ptr<const DrawerIconStyle> shared();

    // Whether the soft background shows for these states.
    static bool showsBackground(bool hovering, bool pressed) { return hovering || pressed; }
    // For widgets that draw their own cells over the style's background (the month grid's days).
    static void paintBackground(QPainter& painter, const QRectF& area, const QWidget* widget,
                                qreal radius = cornerRadius);

    ButtonLook look(const StyledButton& button) const override;
};

} // namespace pelmora
