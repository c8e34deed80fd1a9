/*
 * Gives small icon buttons a look that depends on hover and press, and offers the same rounded
 * background to widgets that paint their own areas. look() only picks colours, font and radius;
 * ButtonStyle::paint does the drawing.
 */
#include "ui/DrawerIconStyle.h"

#include "ui/Theme.h"
#include "ui/StyledButton.h"

#include <QPainter>
#include <QPainterPath>

namespace pelmora {

std::shared_ptr<const DrawerIconStyle> DrawerIconStyle::shared()
{
    // One instance can serve every button because the style holds no state.
    static const auto instance = std::make_shared<const DrawerIconStyle>();
    return instance;
}

void DrawerIconStyle::paintBackground(QPainter& painter, const QRectF& area, const QWidget* widget, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Theme::hover().resolve(widget));
    painter.restore();
}

ButtonLook DrawerIconStyle::look(const StyledButton& button) const
{
    ButtonLook look;
    // The transparent colour has alpha 0, so showsFill() is false and the fill is skipped.
    look.fill = showsBackground(button.isHovering(), button.isDown()) ? Theme::hover().resolve(&button)
                                                                      : QColor(Qt::transparent);
    look.label = Theme::ink2().resolve(&button);
    look.font = button.font();
    look.cornerRadius = cornerRadius;
    return look;
}

} // namespace pelmora
