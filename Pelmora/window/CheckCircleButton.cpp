/*
 * Paints a round check button and reports its state as text. StyledButton supplies the button
 * behaviour; the size hint and label painting plug into it as overrides. Both the painting and the
 * accessible value read m_done, which setDone changes, so one flag keeps the picture and the
 * spoken state in step.
 */
#include "window/CheckCircleButton.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/DrawerIconStyle.h"

#include <QPainter>
#include <cmath>

namespace pelmora {

CheckCircleButton::CheckCircleButton(QWidget* parent) : StyledButton(DrawerIconStyle::shared(), parent)
{
}

void CheckCircleButton::setDone(bool done)
{
    // A repeated value returns early and costs no repaint.
    if (done == m_done)
        return;
    m_done = done;
    update();
}

QString CheckCircleButton::accessibleValue() const
{
    return L10n::tr(m_done ? QStringLiteral("Completed") : QStringLiteral("Not completed"));
}

QSize CheckCircleButton::labelSizeHint(const ButtonLook&) const
{
    return QSize(circleSize, circleSize);
}

void CheckCircleButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook&) const
{
    // Centres the 20 px circle in whatever area is passed in: an area 30 px wide puts its left
    // edge 5 px in.
    const QRectF circle(area.left() + (area.width() - circleSize) / 2, area.top() + (area.height() - circleSize) / 2,
                        circleSize, circleSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::accent().resolve(this);
    if (m_done) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(circle);
    }
    // The ring lies inside the circle's edge.
    const qreal inset = ringWidth / 2;
    // A pen straddles its path, so moving the path in by half of 1.5, or 0.75, puts the stroke's
    // outer edge on the 20 px circle, level with the filled disc.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_done ? accent : Theme::ring().resolve(this), ringWidth));
    painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    const QColor check = m_done ? Theme::onAccent().resolve(this) : Theme::ink2().resolve(this);
    const QImage image = Icons::image(QStringLiteral("checkmark"), checkSize, check, devicePixelRatioF());
    // Rounding gives the image whole logical coordinates: with the centre at 10, 10 - 5.5 is 4.5,
    // which becomes 5.
    painter.drawImage(
        QPointF(std::round(circle.center().x() - checkSize / 2.0), std::round(circle.center().y() - checkSize / 2.0)),
        image);
    painter.restore();
}

} // namespace pelmora
