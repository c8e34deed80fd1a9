/*
 * Runs one timed measurement of the simple-mode panel and reports it as JSON. runSimpleLoadProbe()
 * loads the state, enters simple mode, places the panel and finds its marquee, then writes a
 * ".ready" status, lets the time pass and writes the final status. With the verify flag it spends
 * that time calling sample() and counting scrolling frames. The state, the controller and the
 * widgets may vanish during a wait, so they are held weakly or checked again, and status() reports
 * zeros or false for what is missing.
 */
#include "shell/SimpleModeLoadProbe.h"

#include "shell/AppDelegate.h"
#include "simplemode/SimpleWindowController.h"
#include "simplemode/SimpleWindowGeometry.h"
#include "simplemode/TaskMarqueeView.h"
#include "state/AppState.h"
#include "support/Error.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QScreen>
#include <QWindow>
#include <cstdio>

namespace pelmora {

using veltrum::JSON;

namespace {

const QString verifyMotionFlag = QStringLiteral("--verify-marquee-motion");

// A panel nobody can see: hidden, minimised, or not exposed on the screen.
bool panelOccluded(const QWidget& panel)
{
    if (!panel.isVisible() || panel.isMinimized())
        return true;
    // windowHandle() is null until the widget has a native window, and that counts as occluded
    // too.
    const QWindow* window = panel.windowHandle();
    return window == nullptr || !window->isExposed();
}

} // namespace

SimpleModeLoadProbe::SimpleModeLoadProbe(AppState& state, std::shared_ptr<SimpleWindowController> window)
    : SimpleModeLoadProbe(state, std::move(window), Sources())
{
}

SimpleModeLoadProbe::SimpleModeLoadProbe(AppState& state, std::shared_ptr<SimpleWindowController> window,
                                         Sources sources)
    : m_state(&state), m_window(std::move(window)), m_sources(std::move(sources))
{
    // The code below calls the sources without checking them, so each one left empty is filled
    // with the real one here.
    if (!m_sources.arguments)
        m_sources.arguments = [] { return AppDelegate::processArguments(); };
    if (!m_sources.pointer)
        m_sources.pointer = [] { return QCursor::pos(); };
    if (!m_sources.standardError) {
        m_sources.standardError = [](const QByteArray& bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        };
    }
    if (!m_sources.clock)
        m_sources.clock = veltrum::Clock::system();
    if (!m_sources.timers)
        m_sources.timers = veltrum::TimerSource::system();
}

TaskMarqueeView* SimpleModeLoadProbe::marqueeIn(QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    if (auto* marquee = qobject_cast<TaskMarqueeView*>(widget))
        return marquee;
    for (QObject* child : widget->children()) {
        // A branch hidden inside the tree is not on show (the collapsed line while the note is expanded).
        auto* branch = qobject_cast<QWidget*>(child);
        // isHidden() tells whether the widget itself was hidden, not whether an ancestor is, so
        // the search still works inside a panel that is not showing.
        if (branch == nullptr || branch->isHidden())
            continue;
        if (TaskMarqueeView* found = marqueeIn(branch))
            return found;
    }
    return nullptr;
}

SimpleModeLoadProbe::Sample SimpleModeLoadProbe::sample(const TaskMarqueeView& marquee)
{
    Sample result;
    // Only a track carrying both lines scrolls.
    if (!marquee.isNextLineShown())
        return result;
    const double offset = marquee.trackOffset();
    const double height = marquee.height();
    // Within a pixel of either end the track counts as resting. In a view 40 high, offsets of 1
    // and 39 are rejected and 20 is accepted.
    if (!(offset > 1 && offset < height - 1))
        return result;
    result.vertical = true;
    // The lines' rectangles already stand at the offset.
    const QRectF bounds(marquee.rect());
    const QRectF outgoing = marquee.lineRect().intersected(bounds);
    const QRectF incoming = marquee.nextLineRect().intersected(bounds);
    // Both lines must show more than a pixel. In a view 40 high, a line from -10 to 30 shows 30
    // and one from 30 to 70 shows 10, so the frame is paired. If the second began at 40 it would
    // show nothing, and the frame would count as vertical only.
    result.paired = outgoing.height() > 1 && incoming.height() > 1;
    return result;
}

QCoro::Task<void> SimpleModeLoadProbe::wait(qint64 ms) const
{
    co_await veltrum::sleepFor(ms, veltrum::CancelToken(), m_sources.timers);
}

JSON SimpleModeLoadProbe::status(const QString& mode, TaskMarqueeView* marquee, bool verify,
                                 const Counters& counters) const
{
    const std::shared_ptr<SimpleWindowController> window = m_window.lock();
    QWidget* panel = window ? window->panel() : nullptr;
    JSON::Object object;
    object.insert(QStringLiteral("cycles"), JSON(marquee != nullptr ? marquee->completedCycles() : 0));
    object.insert(QStringLiteral("marqueeTasks"), JSON(marquee != nullptr ? qint64(marquee->tasks().size()) : 0));
    object.insert(QStringLiteral("mode"), JSON(mode));
    object.insert(QStringLiteral("motionVerificationEnabled"), JSON(verify));
    // A missing panel is reported as occluded, so the field is false only for a panel that is
    // really exposed.
    object.insert(QStringLiteral("occluded"), JSON(panel == nullptr || panelOccluded(*panel)));
    object.insert(QStringLiteral("pairedTitleFrames"), JSON(counters.paired));
    object.insert(QStringLiteral("pid"), JSON(qint64(QCoreApplication::applicationPid())));
    object.insert(QStringLiteral("playing"), JSON(marquee != nullptr && marquee->isPlaying()));
    object.insert(QStringLiteral("scrollY"), JSON(marquee != nullptr ? marquee->trackOffset() : 0.0));
    object.insert(QStringLiteral("tasks"), JSON(m_state ? qint64(m_state->file().tasks.size()) : 0));
    object.insert(QStringLiteral("verticalFrames"), JSON(counters.vertical));
    object.insert(QStringLiteral("visible"), JSON(panel != nullptr && panel->isVisible()));
    return JSON(object);
}

void SimpleModeLoadProbe::placePanel(QWidget& panel) const
{
    const QScreen* screen = panel.screen();
    if (screen == nullptr)
        return;
    const BottomUpSpace space = BottomUpSpace::ofPrimaryScreen();
    // The origin is worked out in bottom-up coordinates. The screen area and the pointer must go
    // through the same conversion, and the result is turned back before move().
    const QRectF visible = space.fromQt(QRectF(screen->availableGeometry()));
    // move() positions the outer frame of a window, so the size includes the frame as well.
    const QSizeF size = panel.frameGeometry().size();
    const std::optional<QPointF> origin =
        SimpleWindowGeometry::probeOrigin(visible, size, space.fromQt(QPointF(m_sources.pointer())));
    if (!origin)
        return;
    const QRectF placed = space.toQt(QRectF(*origin, size));
    panel.move(qRound(placed.x()), qRound(placed.y()));
}

QCoro::Task<bool> SimpleModeLoadProbe::runSimpleLoadProbe(QString mode, QString resultPath, double seconds)
{
    // Everything this coroutine reads after a wait is re-checked: the delegate may be gone by then.
    const Sources sources = m_sources;
    // Checked before anything is touched: without a fixture, no data is loaded and simple mode is
    // not entered.
    if (!AppDelegate::fixtureURL(sources.arguments()))
        co_return false;
    if (!m_state)
        co_return false;
    co_await m_state->load(false);
    co_await wait(settleMs);
    if (!m_state)
        co_return false;

    m_state->enterSimpleMode();
    // Entering expands the note; every mode but "expanded" measures the collapsed marquee.
    if (mode != QLatin1String("expanded"))
        m_state->setSimpleExpanded(!m_state->simpleExpanded());
    co_await wait(settleMs);

    // Holding this pointer keeps the controller alive for the rest of the run. The widgets are
    // held by QPointer, which turns null if one is deleted during a wait.
    const std::shared_ptr<SimpleWindowController> window = m_window.lock();
    const QPointer<QWidget> panel = window ? window->panel() : nullptr;
    const QPointer<QWidget> content = window ? window->view() : nullptr;
    // Simple mode was refused (or nothing shows it): nothing to measure, and the program goes on.
    if (!panel || !content)
        co_return false;

    placePanel(*panel);
    // Searched only after the switch to the collapsed note has settled, because marqueeIn() skips
    // hidden branches, and before "hidden" mode hides the panel. Finding none is no failure: the
    // run goes on and reports zero cycles.
    const QPointer<TaskMarqueeView> marquee = marqueeIn(content);
    if (mode == QLatin1String("static")) {
        if (marquee)
            marquee->setPaused(true);
    } else if (mode == QLatin1String("hidden")) {
        panel->hide();
    }
    co_await wait(placedMs);

    // Resolved once, so that both files land in the same folder even if the working directory
    // changes during the run.
    const QString result = QFileInfo(resultPath).absoluteFilePath();
    const bool verify = sources.arguments().contains(verifyMotionFlag);
    Counters counters;
    try {
        // Written after the panel is placed and settled, just before the measured time starts, so
        // its frame counters are still zero.
        veltrum::Files::writeAtomically(result + QStringLiteral(".ready"),
                                        status(mode, marquee, verify, counters).data());
        const qint64 runMs = qint64(seconds * 1000);
        // Without the flag nothing is sampled and both frame counters stay 0;
        // motionVerificationEnabled tells that apart from a marquee that did not move.
        if (!verify) {
            co_await wait(runMs);
        } else {
            // The monotonic clock keeps a change of the system time from stretching or cutting the
            // run. For 1.5 seconds the deadline lies 1500 ms ahead; it is checked between samples,
            // so the last wait may pass it slightly.
            const qint64 deadline = sources.clock->monotonicMs() + runMs;
            while (sources.clock->monotonicMs() < deadline) {
                if (marquee) {
                    // The counters count samples, not painted frames: one position seen twice
                    // counts twice. A paired sample is also a vertical one, so paired never
                    // exceeds vertical.
                    const Sample taken = sample(*marquee);
                    counters.vertical += taken.vertical ? 1 : 0;
                    counters.paired += taken.paired ? 1 : 0;
                }
                co_await wait(sampleIntervalMs);
            }
        }
        veltrum::Files::writeAtomically(result, status(mode, marquee, verify, counters).data());
    } catch (const veltrum::Error& error) {
        // If the ".ready" file cannot be written, the timed run and the final file are skipped as
        // well. The answer is still true, so the process ends rather than staying open without a
        // result.
        sources.standardError("Load probe: " + error.description().toUtf8() + "\n");
    }
    co_return true;
}

} // namespace pelmora
