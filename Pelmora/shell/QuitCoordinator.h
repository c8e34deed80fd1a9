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

// Who asked to quit, which decides what a quit that cannot be prepared does.
enum class QuitAsker {
    // The menu, Ctrl+Q, the tray, the platform's own request, SIGINT, a session end that lets us interact:
    // a refusal keeps the process running and shows the window with the failure.
    person,
    // SIGTERM (at shutdown SIGKILL follows) and a session end that allows no interaction: a refusal would
    // only lose what memory holds, so the rescue runs and the process ends.
    nobody,
};

// The session manager's commit request, as the quit coordinator needs it.
class SessionEnd {
public:
    virtual ~SessionEnd() = default;
    // Whether the session manager lets us interact (and so cancel the end of the session).
    virtual bool allowsInteraction() = 0;
    virtual void cancel() = 0;
    virtual void release() = 0;
};

struct QuitCoordinatorOptions {
    // True while quitting must not wait for anything (check mode, a running load probe).
    std::function<bool()> endsImmediately;
    // Makes the data safe for quitting; true when the process may end. Absent: it may.
    std::function<QCoro::Task<bool>()> prepare;
    // Runs after a refused quit: brings the main window forward.
    std::function<void()> refused;
    // Runs when a quit nobody can answer could not be prepared (refused, or not answered within
    // unattendedBoundMs): keeps what only memory holds. The process ends after it.
    std::function<void()> rescue;
    // How long a quit nobody can answer waits for the preparation.
    qint64 unattendedBoundMs = 20'000;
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

    // Asks to quit; true when the process is ending, false when the quit was refused. A quit nobody can
    // answer is never refused.
    QCoro::Task<bool> quit(QuitAsker asker = QuitAsker::person);
    // quit() without waiting for its answer.
    void requestQuit(QuitAsker asker = QuitAsker::person);
    // A process signal asks to quit: SIGTERM comes from the system (at shutdown SIGKILL follows), so nobody
    // is there to see a refusal; SIGINT is someone's Ctrl+C, who can.
    void signalled(int signalNumber);
    // Ends now with `status`, without preparing: the log is flushed within the bound, then the event loop
    // ends. For the runs that end by themselves (check mode, the load probe, a failed start).
    QCoro::Task<void> endNow(int status);

    // The session manager's commit request: runs the quit and waits for its answer, at most `boundMs`,
    // letting the event loop run meanwhile. False when the quit was refused or is still undecided, so the
    // caller cancels the end of the session. Without interaction the quit is one nobody can answer.
    bool commitForSession(int boundMs, QuitAsker asker = QuitAsker::person);
    // Answers a session end: saving needs no interaction and is done either way; only a refusal needs it,
    // so the end is cancelled only when the session manager lets us interact. Always released.
    void answerSessionEnd(SessionEnd& end, int boundMs);
    // Routes the session manager's commit requests (QGuiApplication::commitDataRequest) to answerSessionEnd.
    void interceptSessionEnd(int boundMs);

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
    static QCoro::Task<bool> prepareAndEnd(QPointer<QuitCoordinator> self, QuitAsker asker);
    // The preparation's answer, or false once unattendedBoundMs has passed without one.
    static QCoro::Task<bool> boundedPrepare(std::function<QCoro::Task<bool>()> prepare, qint64 boundMs,
                                            std::shared_ptr<veltrum::TimerSource> timers);
    static QCoro::Task<bool> awaitRunning(veltrum::SharedTask<bool> running);
    // Keeps what memory holds, then ends.
    QCoro::Task<void> rescueAndEnd();
    static QCoro::Task<void> flushLog(veltrum::AppLog* log, qint64 boundMs,
                                      std::shared_ptr<veltrum::TimerSource> timers);
    veltrum::AppLog& log() const;

    Options m_options;
    veltrum::SharedTask<bool> m_running;
    bool m_ending = false;
};

} // namespace pelmora
