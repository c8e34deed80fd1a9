#pragma once

#include "support/Async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace veltrum {
class AppLog;
}

namespace pelmora {

struct QuitCoordinatorOptions {
    // True while quitting must not wait for anything (check mode, a running load probe).
    std::function<bool()> endsImmediately;
    // Makes the data safe for quitting; true when the process may end. Absent: it may.
    std::function<QCoro::Task<bool>()> prepare;
    // Runs after a refused quit: brings the main window forward.
    std::function<void()> refused;
    // Receives "app"/"shutdown" and is flushed before the end; AppLog::shared() when none.
    veltrum::AppLog* log = nullptr;
    // Leaves the event loop with a status; QCoreApplication::exit when none.
    std::function<void(int status)> exit;
    // How long the end waits for the log to reach its files.
    qint64 logFlushBoundMs = 3000;
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
};

// The one way the process ends. Every quit path comes here: the Quit command, the tray's Quit, the session
// manager, SIGTERM and SIGINT, and the platform's own quit requests (caught as QEvent::Quit). A quit is held
// open while the state makes the data safe; a refusal keeps the process running and brings the main window
// forward, logging nothing. A quit asked for while one is under way joins it. Every end flushes the log
// first, within a bound. Main thread only.
class QuitCoordinator : public QObject {
    Q_OBJECT
public:
    using Options = QuitCoordinatorOptions;

    explicit QuitCoordinator(Options options, QObject* parent = nullptr);
    ~QuitCoordinator() override;

    // Asks to quit; true when the process is ending, false when the quit was refused.
    QCoro::Task<bool> quit();
    // quit() without waiting for its answer.
    void requestQuit();
    // Ends now with `status`, without preparing: the log is flushed within the bound, then the event loop
    // ends. For the runs that end by themselves (check mode, the load probe, a failed start).
    QCoro::Task<void> endNow(int status);

    // The session manager's commit request: runs the quit and waits for its answer, at most `boundMs`,
    // letting the event loop run meanwhile. False when the quit was refused or is still undecided, so the
    // caller cancels the end of the session.
    bool commitForSession(int boundMs);

    // Routes the platform's quit requests (QEvent::Quit sent to the application) through quit().
    void interceptPlatformQuit();

    bool isQuitting() const { return m_running.isValid() && !m_running.isReady(); }
    bool isEnding() const { return m_ending; }

signals:
    // The event loop is about to end with this status.
    void ending(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<bool> prepareAndEnd(QPointer<QuitCoordinator> self);
    static QCoro::Task<void> flushLog(veltrum::AppLog* log, qint64 boundMs,
                                      std::shared_ptr<veltrum::TimerSource> timers);
    veltrum::AppLog& log() const;

    Options m_options;
    veltrum::SharedTask<bool> m_running;
    bool m_ending = false;
};

} // namespace pelmora
