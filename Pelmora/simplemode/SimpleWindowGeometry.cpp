/*
 * Places a fixed-width panel and limits its height by plain arithmetic on rectangles.
 * BottomUpSpace mirrors y about a stored height, so a caller can convert Qt coordinates to
 * bottom-up ones, apply a rule and convert the answer back. The rules keep no state and ask no
 * screen; the visible frame or height is passed in. With y growing upwards, QRectF::top() is the
 * lower edge here.
 */
#include "simplemode/SimpleWindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace pelmora {

BottomUpSpace BottomUpSpace::ofPrimaryScreen()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return BottomUpSpace(0);
    const QRect geometry = primary->geometry();
    // QRect::bottom() is one less than this sum, so the sum gives the true edge.
    return BottomUpSpace(double(geometry.y()) + double(geometry.height()));
}

QRectF BottomUpSpace::fromQt(const QRectF& rect) const
{
    // The new origin is the old bottom edge, hence the height in the sum: flipping about 1000, y
    // 100 with height 200 gives 700, and 700 gives 100 again.
    return QRectF(rect.x(), m_flipHeight - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRectF BottomUpSpace::toQt(const QRectF& rect) const
{
    // The flip is its own inverse.
    return fromQt(rect);
}

QPointF BottomUpSpace::fromQt(const QPointF& point) const
{
    return QPointF(point.x(), m_flipHeight - point.y());
}

QPointF BottomUpSpace::toQt(const QPointF& point) const
{
    return fromQt(point);
}

namespace SimpleWindowGeometry {

namespace {

// Half-open, as a point in a pixel grid: the left and bottom edges belong to the rectangle, the right and
// top edges do not.
bool holdsPoint(const QRectF& rect, const QPointF& point)
{
    // QRectF::contains would count the right and top edges as inside too.
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top() &&
           point.y() < rect.top() + rect.height();
}

} // namespace

QPointF firstOrigin(const std::optional<QRectF>& mainWindowFrame, const QRectF& visibleFrame)
{
    // In bottom-up terms: minY is QRectF::top() (the smaller y), maxY is top() + height().
    const double minX = visibleFrame.x();
    const double maxX = visibleFrame.x() + visibleFrame.width();
    const double minY = visibleFrame.y();
    const double maxY = visibleFrame.y() + visibleFrame.height();
    double x = 0;
    double y = 0;
    if (mainWindowFrame) {
        x = mainWindowFrame->x();
        y = mainWindowFrame->y();
    } else {
        x = minX + visibleFrame.width() / 2 - panelWidth / 2;
        y = minY + visibleFrame.height() / 2;
    }
    x = std::max(x, minX);
    // In a frame 200 wide from x 0 this gives -88. std::clamp would not do, since its bounds must
    // not cross.
    x = std::min(x, maxX - panelWidth);
    y = std::max(y, minY);
    y = std::min(y, maxY - initialPanelHeight);
    return QPointF(x, y);
}

double panelHeight(double reported, std::optional<double> visibleHeight)
{
    // Rounded up so that a fraction of a pixel is not cut off: 100.2 asks for 101.
    const double target = std::max(std::ceil(reported), minimumPanelHeight);
    return std::min(visibleHeight.value_or(heightWithoutScreen), target);
}

QRectF resizedFrame(const QRectF& current, double height, const std::optional<QRectF>& visibleFrame)
{
    // From y 100 and height 201, a height of 250 gives y 51; the top stays at 301.
    double y = current.y() + current.height() - height;
    if (visibleFrame)
        y = std::max(y, visibleFrame->y());
    return QRectF(current.x(), y, panelWidth, height);
}

std::optional<QPointF> probeOrigin(const QRectF& visibleFrame, const QSizeF& panelSize, const QPointF& pointer)
{
    const QRectF inset = visibleFrame.adjusted(probeInset, probeInset, -probeInset, -probeInset);
    const QPointF candidates[] = {
        {inset.x() + inset.width() - panelWidth, inset.y() + inset.height() - panelSize.height()},
        {inset.x(), inset.y()},
    };
    for (const QPointF& origin : candidates) {
        if (!holdsPoint(QRectF(origin, panelSize), pointer))
            return origin;
    }
    return std::nullopt;
}

} // namespace SimpleWindowGeometry

} // namespace pelmora
