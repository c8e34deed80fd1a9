/*
 * Paints a checkable button as a pill-shaped track with a round knob, at the right when checked
 * and at the left otherwise. The constructor fixes the widget to the track size, and paintEvent
 * derives its measures from that rectangle.
 */
#include "ui/MiniSwitch.h"

#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QPainter>

namespace pelmora {

MiniSwitch::MiniSwitch(QSize track, QWidget* parent) : QAbstractButton(parent), m_track(track)
{
    setCheckable(true);
    setFixedSize(track);
    themeButtonFocus(this, track.height() / 2.0);
}

void MiniSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::accent().resolve(this) : Theme::track().resolve(this));
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 3;
    // On a 26 by 15 track the knob is 12 wide and starts at 12.5 when checked.
    const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

} // namespace pelmora
