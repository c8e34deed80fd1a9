#include "window/DrawerExpansionPlanner.h"

#include "platform/Preferences.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr qsizetype askedWidthsKept = 64;
// How long the window manager may take to announce a width we asked for. Qt announces our own change at
// once and the window manager its answer later, so answers cannot be told apart by their order.
constexpr double answerSeconds = 5;

} // namespace

DrawerExpansionPlanner::DrawerExpansionPlanner(WindowPort& port, Preferences* preferences, std::function<double()> now)
    : m_port(port), m_preferences(preferences), m_now(std::move(now))
{
}

double DrawerExpansionPlanner::baseWidth(const std::optional<double>& stored)
{
    const double base = stored.value_or(0);
    return std::isfinite(base) && base > 0 ? base : defaultBaseWidth;
}

double DrawerExpansionPlanner::mainWidthFor(double clientWidth, double drawerWidth)
{
    return std::round(clientWidth - drawerWidth);
}

bool DrawerExpansionPlanner::setRequest(double width, bool reduceMotion)
{
    // `!=` on purpose: a NaN always counts as a change.
    if (!(width != m_requestedWidth) && reduceMotion == m_reduceMotion)
        return false;
    m_requestedWidth = width;
    m_reduceMotion = reduceMotion;
    return true;
}

void DrawerExpansionPlanner::attachWindow()
{
    stop();
    m_restored = false;
    m_askedWidths.clear();
    if (m_port.hasWindow())
        m_trackedWindowWidth = contentWidth();
}

double DrawerExpansionPlanner::contentWidth() const
{
    return m_port.clientWidth(m_port.frame().width());
}

void DrawerExpansionPlanner::stop()
{
    setTimer(false);
    m_motion.reset();
}

void DrawerExpansionPlanner::setTimer(bool running)
{
    if (running == m_timerRunning)
        return;
    m_timerRunning = running;
    if (timerChanged)
        timerChanged(running);
}

void DrawerExpansionPlanner::report(const QRectF& frame)
{
    if (present)
        present(m_presentedWidth, mainWidthFor(m_port.clientWidth(frame.width()), m_presentedWidth));
}

void DrawerExpansionPlanner::setFrame(const QRectF& frame)
{
    m_applyingFrame = true;
    if (frame != m_port.frame()) {
        // Kept as content widths: the window manager may add its decorations between our request and its
        // answer (a window just shown), so the frame it answers with can be wider than the frame we asked
        // for while the content is exactly what we asked. The width the window has now may itself still be
        // announced late (a window just shown gets its first size confirmed after we asked for another).
        const double now = m_now();
        const double current = m_port.clientWidth(m_port.frame().width());
        if (m_askedWidths.isEmpty() || m_askedWidths.last().contentWidth != current)
            m_askedWidths.append(AskedWidth{current, now});
        m_askedWidths.append(AskedWidth{m_port.clientWidth(frame.width()), now});
        while (m_askedWidths.size() > askedWidthsKept)
            m_askedWidths.removeFirst();
        m_port.setFrame(frame);
    }
    m_applyingFrame = false;
}

bool DrawerExpansionPlanner::isOwnWidth(double width)
{
    const double now = m_now();
    m_askedWidths.removeIf([now](const AskedWidth& asked) { return now - asked.at > answerSeconds; });
    const double content = m_port.clientWidth(width);
    return std::any_of(m_askedWidths.cbegin(), m_askedWidths.cend(), [content](const AskedWidth& asked) {
        return std::abs(asked.contentWidth - content) <= userResizeThreshold;
    });
}

void DrawerExpansionPlanner::restoreMainWidthIfNeeded()
{
    if (!m_port.hasWindow() || m_restored)
        return;
    // Marked before the checks: a window that is not restored now is never tried again.
    m_restored = true;
    if (!m_preferences || !m_port.hasScreen() || m_port.isFullScreen() || m_port.isZoomed())
        return;
    const QRectF visible = m_port.visibleArea();
    const QRectF frame = m_port.frame();
    // The stored width is the content's: the window manager's decorations may come only after this restore,
    // and counting them in would widen the window by their width at every launch.
    const double decorations = frame.width() - m_port.clientWidth(frame.width());
    const double base = baseWidth(m_preferences->stored(PreferenceKeys::mainWindowBaseWidth)) + decorations;
    const double target =
        std::max(m_port.minimumWidth(), std::min(m_port.maximumWidth(), std::min(visible.width(), base)));
    // The left edge stays unless the right edge would leave the screen; never left of the screen.
    const double x = std::max(visible.left(), std::min(visible.left() + visible.width() - target, frame.left()));
    setFrame(QRectF(x, frame.top(), target, frame.height()));
    m_trackedWindowWidth = contentWidth();
    rememberMainWidth();
}

void DrawerExpansionPlanner::rememberMainWidth()
{
    // The window's content, drawer included when it is open at this moment. So a width stored with the
    // drawer open comes back as the base width of the next launch, and the base can grow across sessions
    // (never beyond the screen, which the restore clamps to). Kept: it is what the user saw last.
    // Not the frame: its decorations come and go with the window manager, not with the user.
    if (!m_port.hasWindow() || m_port.isFullScreen() || m_port.isZoomed() || !m_preferences)
        return;
    m_preferences->write(PreferenceKeys::mainWindowBaseWidth, contentWidth());
}

void DrawerExpansionPlanner::windowResized()
{
    if (!m_port.hasWindow())
        return;
    // Nothing is tracked for a window whose restore has not run yet.
    if (m_preferences && !m_restored)
        return;
    const double width = m_port.frame().width();
    // Compared as content widths: decorations that the window manager adds late are not the user's doing.
    const double content = m_port.clientWidth(width);
    const bool own = m_applyingFrame || (m_motion && !m_port.inLiveResize()) || isOwnWidth(width);
    if (!own && m_trackedWindowWidth && std::abs(content - *m_trackedWindowWidth) > userResizeThreshold) {
        // The user resized the window: it owes the drawer nothing any more.
        m_layout.borrowedBands.clear();
        m_askedWidths.clear();
        rememberMainWidth();
        stop();
        m_presentedWidth = m_requestedWidth;
        if (m_port.hasWindow())
            report(m_port.frame());
    }
    m_trackedWindowWidth = content;
}

void DrawerExpansionPlanner::applyWidth()
{
    if (!m_port.hasWindow() || !m_port.hasScreen())
        return;
    restoreMainWidthIfNeeded();
    windowResized();

    const QRectF frame = m_port.frame();
    // A change in the middle of a motion continues from where that motion was heading.
    double target = m_motion ? m_motion->toWindowWidth : frame.width();
    const double minimum = m_port.minimumWidth();
    const QRectF visible = m_port.visibleArea();
    const double maximum = m_port.maximumWidth();
    const bool canGrow = !m_port.isFullScreen() && !m_port.isZoomed();

    const double previous = m_layout.drawerWidth;
    m_layout.drawerWidth = m_requestedWidth;
    const double delta = m_requestedWidth - previous;
    if (delta > 0) {
        const double left = frame.left();
        const double right = left + target;
        // After the window manager has moved the window, the toolkit may still place its frame by up to the
        // decorations' width off the true spot: a window at the screen's left edge then seems to hang over it.
        // Its content is what must stand on the screen.
        const double decorations = frame.width() - m_port.clientWidth(frame.width());
        if (canGrow && left + decorations >= visible.left() && right + delta <= visible.left() + visible.width() &&
            target + delta <= maximum) {
            m_layout.borrowedBands.append(Band{previous, m_requestedWidth});
            target += delta;
        }
    } else if (delta < 0) {
        double owed = 0;
        for (const Band& band : std::as_const(m_layout.borrowedBands))
            owed += std::max(0.0, band.upper - std::max(band.lower, m_requestedWidth));
        // Never below the minimum width, never more than was borrowed.
        target -= std::min(std::max(target - minimum, 0.0), owed);
        QList<Band> kept;
        for (const Band& band : std::as_const(m_layout.borrowedBands)) {
            if (band.lower < m_requestedWidth)
                kept.append(Band{band.lower, std::min(band.upper, m_requestedWidth)});
        }
        m_layout.borrowedBands = kept;
    }

    setTimer(false);
    m_motion = Motion{m_port.frame().width(), target, m_presentedWidth, m_requestedWidth};
    m_startedAt = m_now();
    if (m_reduceMotion) {
        advance(1);
    } else if (target != m_port.frame().width() || m_presentedWidth != m_requestedWidth) {
        setTimer(true);
    } else {
        advance(1);
    }
}

void DrawerExpansionPlanner::tick()
{
    advance((m_now() - m_startedAt) / duration);
}

void DrawerExpansionPlanner::advance(double progress)
{
    if (!m_port.hasWindow() || !m_motion)
        return;
    const double t = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const double eased = t * t * (3 - 2 * t);
    const Motion motion = *m_motion;
    const double windowWidth = motion.fromWindowWidth + (motion.toWindowWidth - motion.fromWindowWidth) * eased;
    const double drawerWidth = motion.fromDrawerWidth + (motion.toDrawerWidth - motion.fromDrawerWidth) * eased;
    // The window keeps its left edge and height: it grows and shrinks on its right side.
    const QRectF frame = m_port.frame();
    const QRectF rect(frame.left(), frame.top(), windowWidth, frame.height());
    m_trackedWindowWidth = m_port.clientWidth(rect.width());
    setFrame(rect);
    m_trackedWindowWidth = contentWidth();
    m_presentedWidth = drawerWidth;
    // Reported for the width asked for, not for what the window took: the columns move smoothly even when
    // the window manager lags behind.
    if (m_port.hasWindow())
        report(rect);
    if (progress >= 1) {
        setTimer(false);
        m_motion.reset();
    }
}

} // namespace pelmora
