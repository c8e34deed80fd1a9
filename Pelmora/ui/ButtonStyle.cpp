/*
 * Sizes and paints a button from the look its style returns. paint asks look() once and uses that
 * result for every layer, and sizeHint and paint share labelMargins(), so a button given its
 * hinted size has room for its label.
 */
#include "ui/ButtonStyle.h"

#include "ui/StyledButton.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelmora {

QSize ButtonStyle::sizeHint(const StyledButton& button) const
{
    const QSize label = button.labelSizeHint(look(button));
    const QMarginsF margins = labelMargins();
    // The sum is rounded up, not each margin: 4.3 on both sides adds 9, not 10.
    return QSize(label.width() + int(std::ceil(margins.left() + margins.right())),
                 label.height() + int(std::ceil(margins.top() + margins.bottom())));
}

void ButtonStyle::paint(QPainter& painter, const StyledButton& button) const
{
    const ButtonLook current = look(button);
    const QRectF bounds = QRectF(button.rect());
    if (bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * current.opacity);

    QPainterPath shape;
    shape.addRoundedRect(bounds, current.cornerRadius, current.cornerRadius);
    if (current.showsFill()) {
        painter.save();
        // Set within its own save and restore so that it fades the fill alone: surface 0.5 and
        // fill 0.4 give 0.2, while the label starts from 0.5 again.
        painter.setOpacity(painter.opacity() * current.fillOpacity);
        painter.fillPath(shape, current.fill);
        painter.restore();
    }

    button.paintLabel(painter, bounds.marginsRemoved(labelMargins()), current);

    if (current.showsHighlight())
        painter.fillPath(shape, current.highlight);
    if (current.border.isValid()) {
        // A 1 px line along the inside of the shape's edge.
        const QRectF line = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        // The radius shrinks with the line's half-pixel inset: 9 becomes 8.5, and 0 stays 0.
        const qreal radius = qMax<qreal>(current.cornerRadius - 0.5, 0);
        painter.setPen(QPen(current.border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(line, radius, radius);
    }
    painter.restore();
}

} // namespace pelmora
