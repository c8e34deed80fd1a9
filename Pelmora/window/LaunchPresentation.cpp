/*
 * Moves the launch forward through its phases with four timers, and never back. begin starts the
 * cap and calls run, which starts the pause once loading is over; whichever of the two fires first
 * leads to startDocking. Docking starts one timer for its end and a chain of frame timers, and
 * complete stops them all. Glide and opacity are computed from the clock when asked for, so a late
 * or lost frame does not slow the motion.
 */
#include "window/LaunchPresentation.h"

#include "ui/Motion.h"

namespace pelmora {

LaunchPresentation::LaunchPresentation(bool complete, std::shared_ptr<const veltrum::Clock> clock,
                                       std::shared_ptr<veltrum::TimerSource> timers, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_timers(std::move(timers)),
      m_phase(complete ? Phase::complete : Phase::covering), m_self(std::make_shared<LaunchPresentation*>(this))
{
}

LaunchPresentation::~LaunchPresentation()
{
    *m_self = nullptr;
    for (veltrum::TimerSource::TimerId* id : {&m_pause, &m_cap, &m_glideEnd, &m_frame})
        stopTimer(*id);
}

// An id of 0 means not running. The member itself is zeroed through the reference, so stopping
// twice does nothing.
void LaunchPresentation::stopTimer(veltrum::TimerSource::TimerId& id)
{
    if (id != 0)
        m_timers->stop(id);
    id = 0;
}

void LaunchPresentation::begin()
{
    if (m_begun || m_phase == Phase::complete)
        return;
    m_begun = true;
    // Changes of loading do not restart this timer. If loading ends at 2900 ms, the pause would
    // last until 3250 ms, but docking starts at 3000 ms.
    m_cap = m_timers->start(capMs, [self = m_self] {
        if (LaunchPresentation* presentation = *self) {
            presentation->m_cap = 0;
            if (presentation->m_phase == Phase::covering)
                presentation->startDocking();
        }
    });
    run();
}

void LaunchPresentation::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    // Before begin() the value is only recorded; begin() then reads it through run().
    if (m_begun)
        run();
}

void LaunchPresentation::setReduceMotion(bool reduce)
{
    // Only stored: it takes effect at the next run(), which can also cut short a docking under
    // way.
    m_reduceMotion = reduce;
}

void LaunchPresentation::run()
{
    // A new run replaces the one before: a pause still running is cancelled.
    stopTimer(m_pause);
    if (m_phase == Phase::complete)
        return;
    // Before the loading test: under Reduce Motion the cover goes at once, loaded or not.
    if (m_reduceMotion) {
        complete();
        return;
    }
    if (m_loading || m_phase == Phase::docking)
        return;
    m_pause = m_timers->start(pauseMs, [self = m_self] {
        if (LaunchPresentation* presentation = *self) {
            presentation->m_pause = 0;
            if (presentation->m_phase == Phase::covering && !presentation->m_loading)
                presentation->startDocking();
        }
    });
}

void LaunchPresentation::startDocking()
{
    stopTimer(m_pause);
    stopTimer(m_cap);
    // Taken before the phase changes, because a slot of phaseChanged may ask at once for values
    // that are reckoned from it.
    m_dockingStartMs = m_clock->monotonicMs();
    setPhase(Phase::docking);
    m_glideEnd = m_timers->start(glideMs, [self = m_self] {
        if (LaunchPresentation* presentation = *self) {
            presentation->m_glideEnd = 0;
            presentation->complete();
        }
    });
    scheduleFrame();
}

void LaunchPresentation::scheduleFrame()
{
    m_frame = m_timers->start(frameMs, [self = m_self] {
        if (LaunchPresentation* presentation = *self) {
            presentation->m_frame = 0;
            if (presentation->m_phase != Phase::docking)
                return;
            emit presentation->frame();
            // If a slot of frame() completed the launch, the timer started here finds another
            // phase and ends the chain.
            presentation->scheduleFrame();
        }
    });
}

void LaunchPresentation::complete()
{
    for (veltrum::TimerSource::TimerId* id : {&m_pause, &m_cap, &m_glideEnd, &m_frame})
        stopTimer(*id);
    // Makes repeated calls harmless: completed() is emitted only on the first change to this
    // phase.
    if (m_phase == Phase::complete)
        return;
    setPhase(Phase::complete);
    emit completed();
}

void LaunchPresentation::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

qreal LaunchPresentation::dockingElapsedMs() const
{
    // A qreal, so that the divisions by glideMs and fadeMs keep their fractions.
    return qreal(m_clock->monotonicMs() - m_dockingStartMs);
}

qreal LaunchPresentation::glideFraction() const
{
    switch (m_phase) {
    case Phase::covering:
        return 0;
    case Phase::complete:
        return 1;
    case Phase::docking:
        break;
    }
    static const QEasingCurve curve = Motion::bezier(0.22, 1.0, 0.36, 1.0);
    return curve.valueForProgress(qBound<qreal>(0, dockingElapsedMs() / glideMs, 1));
}

qreal LaunchPresentation::backdropOpacity() const
{
    switch (m_phase) {
    case Phase::covering:
        return 1;
    case Phase::complete:
        return 0;
    case Phase::docking:
        break;
    }
    static const QEasingCurve curve = Motion::easeOut();
    // At 350 ms this is (350 - 150) / 400 = 0.5. Before 150 ms the value is negative and is held
    // at 0, which keeps the backdrop opaque.
    const qreal progress = qBound<qreal>(0, (dockingElapsedMs() - fadeDelayMs) / fadeMs, 1);
    return 1 - curve.valueForProgress(progress);
}

} // namespace pelmora
