/*
 * Shows task titles one at a time, holding each still for a dwell and then scrolling to the next.
 * New tasks or a new size lead to rebuild(), which lays out two lines and resets the step;
 * refreshPlayback() then compares what may run with what is running and calls resume() or pause().
 * While playing, one timer ends the step through advance() and another asks for repaints. The
 * offset is computed from the monotonic clock, so a late frame does not slow the track. Sleep,
 * visibility and window changes also go through refreshPlayback(), and stop() ends playback for
 * good.
 */
#include "simplemode/TaskMarqueeView.h"

#include "platform/L10n.h"
#include "platform/SystemSleep.h"
#include "ui/Appearance.h"
#include "ui/Motion.h"
#include "ui/TextStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

QAccessibleInterface* marqueeAccessibleFactory(const QString& className, QObject* object)
{
    // Compares with the name from the meta-object, namespace included, so renaming or moving the
    // class means changing this string. For other classes the null answer lets Qt go on to its
    // other factories.
    if (className == QLatin1String("pelmora::TaskMarqueeView") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    return nullptr;
}

void installMarqueeAccessibility()
{
    // The static's initialiser runs once, so the first view registers the factory and later ones
    // do not add it again.
    static const bool installed = [] {
        QAccessible::installFactory(marqueeAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

qint64 marqueeTimerMs(double seconds)
{
    // Rounds up so that a timer is not set short of its time, with a tiny allowance for
    // floating-point error: 16.1 ms becomes 17, but 16.0000000001 stays 16. Zero becomes 1.
    return std::max<qint64>(1, qint64(std::ceil(seconds * 1000 - 1e-6)));
}

} // namespace

TaskMarqueeView::TaskMarqueeView(QWidget* parent) : TaskMarqueeView(Sources{}, parent)
{
}

TaskMarqueeView::TaskMarqueeView(Sources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_font(TextStyles::systemFont(fontPixelSize, QFont::Medium))
{
    installMarqueeAccessibility();
    setObjectName(QStringLiteral("taskMarquee"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    if (m_sources.sleep == nullptr)
        m_sources.sleep = SystemSleep::shared();
    m_scheme = Appearance::shared().schemeFor(this);

    // System sleep and screen sleep share one flag, so either of the two wake signals clears it.
    const auto asleep = [this] {
        m_sleeping = true;
        refreshPlayback();
    };
    const auto awake = [this] {
        m_sleeping = false;
        refreshPlayback();
    };
    // Kept in a list so that stop() can cut them while the view lives on.
    m_connections << connect(m_sources.sleep, &SystemSleep::sleeping, this, asleep)
                  << connect(m_sources.sleep, &SystemSleep::screensSlept, this, asleep)
                  << connect(m_sources.sleep, &SystemSleep::resumed, this, awake)
                  << connect(m_sources.sleep, &SystemSleep::screensWoke, this, awake)
                  << connect(&Appearance::shared(), &Appearance::changed, this, [this] { followAppearance(); });
    rebuild();
}

TaskMarqueeView::~TaskMarqueeView()
{
    // The timer callbacks capture this, so none may be left running once the view is gone.
    stopTimers();
}

void TaskMarqueeView::configure(const QList<MarqueeTask>& tasks, const ThemeColor& color, bool paused,
                                bool reduceMotion)
{
    // The unresolved colour is kept so that followAppearance() can resolve it again for another
    // scheme.
    m_sourceColor = color;
    const QColor resolved = color.resolve(m_scheme);
    // Compared before the members are overwritten below. A change of paused alone needs no
    // rebuild, so the running step keeps its position.
    const bool needsRebuild = tasks != m_tasks || resolved != m_color || reduceMotion != m_reduceMotion;

    std::optional<veltrum::Uuid> onShow;
    if (m_index >= 0 && m_index < m_tasks.size())
        onShow = m_tasks[m_index].id;

    m_tasks = tasks;
    m_color = resolved;
    m_paused = paused;
    m_reduceMotion = reduceMotion;

    if (!needsRebuild) {
        refreshPlayback();
        return;
    }
    m_index = 0;
    if (onShow) {
        // Follows the task on show to its new place: with B showing, a new list C, B gives index
        // 1. If B is gone, the list starts from 0.
        const auto found =
            std::find_if(m_tasks.cbegin(), m_tasks.cend(), [&](const MarqueeTask& task) { return task.id == *onShow; });
        if (found != m_tasks.cend())
            m_index = int(found - m_tasks.cbegin());
    }
    rebuild();
}

void TaskMarqueeView::setPaused(bool paused)
{
    m_paused = paused;
    refreshPlayback();
}

void TaskMarqueeView::stop()
{
    stopTimers();
    m_isPlaying = false;
    // From here on refreshPlayback() returns at once, so a later rebuild() still updates the text
    // but starts no timer.
    m_stopped = true;
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
}

QString TaskMarqueeView::displayTitle(const QList<MarqueeTask>& tasks, int position)
{
    // A position outside the list, such as 0 in an empty one, gives the all-clear text; a listed
    // task without a title becomes "Untitled".
    const QString title = position >= 0 && position < tasks.size() ? tasks[position].title
                                                                   : L10n::tr(QStringLiteral("All clear for today"));
    return title.isEmpty() ? L10n::tr(QStringLiteral("Untitled")) : title;
}

double TaskMarqueeView::offsetAt(double seconds, double height)
{
    if (seconds <= dwellDuration)
        return 0;
    if (seconds >= stepDuration)
        return height;
    static const QEasingCurve curve = Motion::easeInOut();
    return curve.valueForProgress((seconds - dwellDuration) / transitionDuration) * height;
}

double TaskMarqueeView::nowSeconds() const
{
    return double(m_sources.clock->monotonicMs()) / 1000.0;
}

double TaskMarqueeView::trackTime() const
{
    // Time gathered before the last pause plus time since resume(): frozen at 1.2 s and resumed
    // 0.3 s ago gives 1.5 s. The clamp holds the track at its end when the advance timer is late.
    double time = m_frozenTime;
    if (m_isPlaying)
        time += nowSeconds() - m_started;
    return std::clamp(time, 0.0, stepDuration);
}

double TaskMarqueeView::trackOffset() const
{
    // Without motion the track never moves; the title simply changes at the end of the step.
    if (m_reduceMotion || m_remaining <= 0)
        return 0;
    return offsetAt(trackTime(), m_measuredSize.height());
}

QRectF TaskMarqueeView::lineRect() const
{
    // Rounded down to a whole pixel: a view 9 px taller than the line puts it at 4.
    const double y = std::floor((m_measuredSize.height() - lineHeight) * 0.5);
    return QRectF(0, y - trackOffset(), m_measuredSize.width(), lineHeight);
}

QRectF TaskMarqueeView::nextLineRect() const
{
    // One view height below, so at the end of the step this line is exactly where rebuild() draws
    // it next as the current one, and nothing jumps.
    return lineRect().translated(0, m_measuredSize.height());
}

bool TaskMarqueeView::mayPlay() const
{
    if (m_paused || m_sleeping || !isVisible())
        return false;
    const QWidget* top = window();
    // The handle is null until the top-level widget has a native window. Exposure is asked for as
    // well, since a window can count as visible while none of it is on screen.
    const QWindow* handle = top != nullptr ? top->windowHandle() : nullptr;
    if (handle == nullptr || !handle->isVisible() || !handle->isExposed())
        return false;
    return !(handle->windowStates() & Qt::WindowMinimized) && !top->isMinimized();
}

void TaskMarqueeView::rebuild()
{
    stopTimers();
    // Must be cleared before refreshPlayback() at the end, which starts a new step only if it
    // finds the view not playing.
    m_isPlaying = false;
    m_measuredSize = size();
    m_frozenTime = 0;

    const int count = int(m_tasks.size());
    const QString current = displayTitle(m_tasks, m_index);
    // Wraps around: of three tasks, index 2 is followed by 0. The count test also avoids a
    // remainder by zero.
    const QString next = count > 0 ? displayTitle(m_tasks, (m_index + 1) % count) : current;
    m_lineText = QString(current).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_nextLineText = QString(next).replace(QLatin1Char('\n'), QLatin1Char(' '));

    // Laid out once per step: painting only places the two lines.
    const QFontMetricsF metrics(m_font);
    const qreal width = std::max(0, m_measuredSize.width());
    const auto layOut = [&](QStaticText& line, const QString& text) {
        line.setTextFormat(Qt::PlainText);
        line.setText(metrics.elidedText(text, Qt::ElideRight, width));
        // Prepared with the font that paintEvent() sets; with a different one QStaticText would
        // lay the text out again while painting.
        line.prepare(QTransform(), m_font);
    };
    layOut(m_line, m_lineText);
    layOut(m_nextLine, m_nextLineText);
    m_nextShown = count >= 2 && !m_reduceMotion;

    // The full title, not the elided one.
    setAccessibleName(current);

    // Zero means there is nothing to play, as with fewer than two tasks or an empty view. Reduced
    // motion still gets a full step, since the title has to change.
    m_remaining = 0;
    if (m_measuredSize.width() > 0 && m_measuredSize.height() > 0 && count >= 2)
        m_remaining = stepDuration;
    update();
    refreshPlayback();
}

void TaskMarqueeView::refreshPlayback()
{
    if (m_stopped)
        return;
    // This can reach rebuild() through followAppearance() and so call this method again. The inner
    // call finds m_window already up to date, and the outer one then sees playback in the wanted
    // state.
    followWindow();
    if (mayPlay()) {
        if ((m_remaining > 0) == m_isPlaying)
            return;
        if (m_remaining > 0)
            resume();
        else
            pause();
    } else if (m_isPlaying) {
        pause();
    }
}

void TaskMarqueeView::resume()
{
    // Set before scheduleFrame(), which reads the track time measured from it.
    m_started = nowSeconds();
    m_isPlaying = true;
    stopTimers();
    m_advanceTimer = m_sources.timers->start(marqueeTimerMs(m_remaining), [this] {
        m_advanceTimer = 0;
        advance();
    });
    scheduleFrame();
}

void TaskMarqueeView::pause()
{
    const double elapsed = nowSeconds() - m_started;
    m_frozenTime = std::clamp(m_frozenTime + elapsed, 0.0, stepDuration);
    // Kept above 0, because 0 would mean nothing to play: a step paused just as it ran out still
    // advances about 1 ms after it resumes.
    m_remaining = std::max(m_remaining - elapsed, 0.001);
    stopTimers();
    // Cleared before trackOffset() is asked below; while it is set, trackTime() would add the
    // elapsed time to m_frozenTime a second time.
    m_isPlaying = false;
    // The picture freezes where the track is now; the last frame may be a little behind it.
    if (trackOffset() != m_paintedOffset)
        update();
}

void TaskMarqueeView::advance()
{
    if (!m_isPlaying || m_tasks.isEmpty())
        return;
    ++m_completedCycles;
    m_index = (m_index + 1) % int(m_tasks.size());
    rebuild();
}

void TaskMarqueeView::scheduleFrame()
{
    if (m_frameTimer != 0) {
        m_sources.timers->stop(m_frameTimer);
        m_frameTimer = 0;
    }
    // With reduced motion the advance timer alone runs, as there is no movement to draw.
    if (!m_isPlaying || m_reduceMotion)
        return;
    // No frames are spent on the dwell: with 0.5 s of it left and a 16 ms interval, the wait is
    // 0.516 s. Near the end the wait shrinks to the time left, and after that the advance timer
    // takes over.
    const double time = trackTime();
    double wait = 0;
    if (time < dwellDuration) // the first frame in which the track has moved
        wait = dwellDuration - time + frameIntervalMs / 1000.0;
    else if (time < stepDuration)
        wait = std::min(frameIntervalMs / 1000.0, stepDuration - time);
    else
        return;
    m_frameTimer = m_sources.timers->start(marqueeTimerMs(wait), [this] {
        m_frameTimer = 0;
        update();
        scheduleFrame();
    });
}

void TaskMarqueeView::stopTimers()
{
    if (m_advanceTimer != 0)
        m_sources.timers->stop(m_advanceTimer);
    if (m_frameTimer != 0)
        m_sources.timers->stop(m_frameTimer);
    m_advanceTimer = 0;
    m_frameTimer = 0;
}

void TaskMarqueeView::followWindow()
{
    QWidget* top = window();
    QWindow* handle = top != nullptr ? top->windowHandle() : nullptr;
    if (handle == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    // Assigned before followAppearance() runs, so that a nested call stops at the comparison
    // above.
    m_window = handle;
    if (m_window)
        m_window->installEventFilter(this);
    // Another window may be drawn in another appearance.
    followAppearance();
}

void TaskMarqueeView::followAppearance()
{
    const ColorScheme scheme = Appearance::shared().schemeFor(this);
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    m_color = m_sourceColor.resolve(scheme);
    rebuild();
}

void TaskMarqueeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setFont(m_font);
    painter.setPen(m_color);
    // Remembered so that pause() can tell whether the picture on screen is behind the track.
    m_paintedOffset = trackOffset();
    const QRectF line = lineRect();
    const qreal inset = (lineHeight - QFontMetricsF(m_font).height()) / 2;
    painter.drawStaticText(line.topLeft() + QPointF(0, inset), m_line);
    if (m_nextShown)
        painter.drawStaticText(line.topLeft() + QPointF(0, inset + m_measuredSize.height()), m_nextLine);
}

void TaskMarqueeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An event with the size already laid out must not restart the step.
    if (size() != m_measuredSize)
        rebuild();
}

void TaskMarqueeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPlayback();
}

void TaskMarqueeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refreshPlayback();
}

bool TaskMarqueeView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A new parent can mean another top-level window, whose events then have to be watched
    // instead.
    if (event->type() == QEvent::ParentChange)
        refreshPlayback();
    return handled;
}

bool TaskMarqueeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            refreshPlayback();
            break;
        default:
            break;
        }
    }
    // The filter only observes: the event still goes on to the window.
    return QWidget::eventFilter(watched, event);
}

} // namespace pelmora
