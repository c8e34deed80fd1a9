#pragma once

#include "support/Async.h"
#include "support/Clock.h"

#include <QObject>
#include <memory>

namespace pelmora {

// The course of the launch cover: it covers the window until loading has ended and a short pause has
// passed, then docks (the logo glides into the sidebar while the backdrop fades), then the launch is
// complete. Loading that starts again during the pause cancels it. Under Reduce Motion the cover leaves at
// once. Whatever loading does, the cover starts to leave at the latest `capMs` after it appeared, so a load
// that never ends cannot lock the window. All delays run on the given clock and timers.
class LaunchPresentation : public QObject {
    Q_OBJECT
public:
    enum class Phase { covering, docking, complete };

    static constexpr qint64 pauseMs = 350;
    static constexpr qint64 glideMs = 700;
    static constexpr qint64 fadeDelayMs = 150;
    static constexpr qint64 fadeMs = 400;
    static constexpr qint64 capMs = 3000;
    // Redraws while docking.
    static constexpr qint64 frameMs = 16;

    // `complete`: the launch has already completed (check mode, fixture runs): nothing is ever covered.
    LaunchPresentation(bool complete, std::shared_ptr<const veltrum::Clock> clock,
                       std::shared_ptr<veltrum::TimerSource> timers, QObject* parent = nullptr);
    ~LaunchPresentation() override;

    Phase phase() const { return m_phase; }
    bool isComplete() const { return m_phase == Phase::complete; }
    bool isLoading() const { return m_loading; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool hasBegun() const { return m_begun; }

    // The cover has appeared: the first run, and the cap's count starts. Later calls do nothing.
    void begin();
    // Each change of loading runs the course again (cancelling a pause that is running).
    void setLoading(bool loading);
    void setReduceMotion(bool reduce);
    // The launch was already complete elsewhere (the window says so): no cover, at once.
    void completeNow() { complete(); }

    // How far the glide has come, on its timing curve: 0 while covering, 1 once complete.
    qreal glideFraction() const;
    // The backdrop's opacity: 1 while covering, fading out from 0.15 s to 0.55 s into docking.
    qreal backdropOpacity() const;

signals:
    void phaseChanged(pelmora::LaunchPresentation::Phase phase);
    // Once, when the launch completes.
    void completed();
    // Each animation frame while docking.
    void frame();

private:
    void run();
    void startDocking();
    void complete();
    void scheduleFrame();
    void setPhase(Phase phase);
    void stopTimer(veltrum::TimerSource::TimerId& id);
    qreal dockingElapsedMs() const;

    std::shared_ptr<const veltrum::Clock> m_clock;
    std::shared_ptr<veltrum::TimerSource> m_timers;
    Phase m_phase;
    bool m_loading = true;
    bool m_reduceMotion = false;
    bool m_begun = false;
    qint64 m_dockingStartMs = 0;
    veltrum::TimerSource::TimerId m_pause = 0;
    veltrum::TimerSource::TimerId m_cap = 0;
    veltrum::TimerSource::TimerId m_glideEnd = 0;
    veltrum::TimerSource::TimerId m_frame = 0;
    // Timer callbacks hold this, never the object: a timer that fires after the object went does nothing.
    std::shared_ptr<LaunchPresentation*> m_self;
};

} // namespace pelmora
