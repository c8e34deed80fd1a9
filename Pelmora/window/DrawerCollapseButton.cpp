/*
 * Draws the drawer's closing tab by hand and limits clicks to its rounded outline. Entering and
 * leaving set a flag and schedule a repaint, and paintEvent() picks its colours from that flag.
 * The same corner radius serves painting, hit testing and the focus setup, so a change to it
 * affects all three.
 */
#include "window/DrawerCollapseButton.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QPainter>
#include <QPainterPath>

namespace pelmora {

namespace {

constexpr qreal cornerRadius = 8;
constexpr int symbolSize = 12;

QPainterPath shape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

} // namespace

DrawerCollapseButton::DrawerCollapseButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("drawerCollapseButton"));
    setFixedSize(buttonWidth, buttonHeight);
    setCursor(Qt::ArrowCursor);
    // Reachable with the Tab key, but a click does not take the focus from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    L10n::setStaticText(this, QStringLiteral("Close details"), "toolTip");
    L10n::setStaticText(this, QStringLiteral("Close details"), "accessibleName");
    themeButtonFocus(this, cornerRadius);
}

void DrawerCollapseButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DrawerCollapseButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool DrawerCollapseButton::hitButton(const QPoint& pos) const
{
    // The corners outside the curve don't react: (0, 0) lies about 11.3 from the arc's centre at
    // (8, 8), beyond the radius of 8.
    return shape(QRectF(rect())).contains(QPointF(pos));
}

void DrawerCollapseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A soft shadow under the tab: a few widening rings of ink at low opacity.
    QColor shadow = Theme::ink().resolve(this);
    // Drawn before the panel fill, which covers their middle. Three layers at 0.02 add up to about
    // 0.06 where they overlap, and the offset of 1 shifts them down.
    for (int i = 3; i >= 1; --i) {
        shadow.setAlphaF(0.06 / 3);
        painter.fillPath(shape(bounds.adjusted(-i / 2.0, -i / 2.0 + 1, i / 2.0, i / 2.0 + 1)), shadow);
    }
    const QPainterPath path = shape(bounds);
    painter.fillPath(path, Theme::panel().resolve(this));
    if (m_hovering)
        painter.fillPath(path, Theme::hover().resolve(this));
    // Inside the edge.
    painter.strokePath(shape(bounds.adjusted(0.5, 0.5, -0.5, -0.5)),
                       QPen((m_hovering ? Theme::accent() : Theme::border()).resolve(this), 1));
    const QColor ink = (m_hovering ? Theme::accentInk() : Theme::ink2()).resolve(this);
    const QPixmap chevron = Icons::pixmap(QStringLiteral("chevron.left"), symbolSize, ink, this);
    // Measured in logical pixels, like width(): a pixmap 24 pixels wide at ratio 2 counts as 12
    // and starts at (24 - 12) / 2 = 6.
    const QSizeF size = chevron.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), chevron);
}

} // namespace pelmora
