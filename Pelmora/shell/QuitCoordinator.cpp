/*
 * Takes a quit request through preparation, an optional rescue and a bounded log flush to the exit
 * of the event loop. Signals, the session manager and QEvent::Quit all lead into quit(), which
 * joins a quit under way or starts prepareAndEnd(); endNow() performs the actual end. Two pieces
 * of state steer this: m_running holds the undecided quit, and m_ending marks the point of no
 * return. Coroutines here can outlive the coordinator, so they check a QPointer after a wait
 * before touching members again.
 */
#include "shell/QuitCoordinator.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QEventLoop>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QSessionManager>
#include <QTimer>
#include <atomic>
#include <csignal>

namespace pelmora {

using veltrum::SharedTask;

QuitCoordinator::QuitCoordinator(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // A caller can pass Options with a null timer source despite the default, and both bounded
    // waits use it without a check.
    if (!m_options.timers)
        m_options.timers = veltrum::TimerSource::system();
}

QuitCoordinator::~QuitCoordinator() = default;

veltrum::AppLog& QuitCoordinator::log() const
{
    return m_options.log ? *m_options.log : veltrum::AppLog::shared();
}

QCoro::Task<bool> QuitCoordinator::quit(QuitAsker asker)
{
    if (m_ending)
        co_return true;
    if (isQuitting()) {
        const SharedTask<bool> running = m_running;
        if (asker == QuitAsker::person)
            co_return co_await running;
        // Joining a person's quit: its refusal, or no answer within the bound, must not keep this one from
        // ending.
        const QPointer<QuitCoordinator> self(this);
        // The lambda is not itself a coroutine: it passes the task to awaitRunning() as a
        // parameter, which the coroutine frame keeps, so nothing depends on the lambda's captures
        // staying alive.
        const std::function<QCoro::Task<bool>()> join = [running] { return awaitRunning(running); };
        // The bound counts from this request, not from the first one. With 20000 ms, a SIGTERM
        // arriving 15 s into a person's quit waits until 35 s at the latest.
        const bool ending = co_await boundedPrepare(join, m_options.unattendedBoundMs, m_options.timers);
        if (!self)
            co_return ending;
        if (!ending)
            co_await self->rescueAndEnd();
        co_return true;
    }
    if (m_options.endsImmediately && m_options.endsImmediately()) {
        co_await endNow(0);
        co_return true;
    }
    const SharedTask<bool> task(prepareAndEnd(QPointer<QuitCoordinator>(this), asker));
    // Only an undecided task is worth joining. Once it is ready, isQuitting() turns false, so a
    // quit after a refusal prepares afresh.
    if (!task.isReady())
        m_running = task;
    co_return co_await task;
}

void QuitCoordinator::requestQuit(QuitAsker asker)
{
    // Nobody waits for the answer; the task keeps itself alive until it ends.
    [](QuitCoordinator* self, QuitAsker given) -> QCoro::Task<void> { co_await self->quit(given); }(this, asker);
}

void QuitCoordinator::signalled(int signalNumber)
{
    requestQuit(signalNumber == SIGTERM ? QuitAsker::nobody : QuitAsker::person);
}

QCoro::Task<bool> QuitCoordinator::prepareAndEnd(QPointer<QuitCoordinator> self, QuitAsker asker)
{
    bool mayEnd = true;
    if (self->m_options.prepare) {
        // A local copy keeps the callable alive across the wait, even if the coordinator and its
        // options are destroyed meanwhile.
        const auto prepare = self->m_options.prepare;
        if (asker == QuitAsker::nobody)
            mayEnd = co_await boundedPrepare(prepare, self->m_options.unattendedBoundMs, self->m_options.timers);
        else
            mayEnd = co_await prepare();
        if (!self)
            co_return false;
    }
    // While a person's quit was still preparing, an unattended one may have joined it, run out of
    // time and begun the end. The answer is then true whatever the preparation said, and refused()
    // is not called.
    if (self->m_ending)
        co_return true;
    if (!mayEnd) {
        if (asker == QuitAsker::nobody) {
            co_await self->rescueAndEnd();
            co_return true;
        }
        // The state keeps its data and its message; the user sees the window and can quit again.
        if (self->m_options.refused)
            self->m_options.refused();
        co_return false;
    }
    self->log().record(QStringLiteral("app"), QStringLiteral("shutdown"), veltrum::LogLevel::info);
    co_await self->endNow(0);
    co_return true;
}

QCoro::Task<bool> QuitCoordinator::awaitRunning(SharedTask<bool> running)
{
    co_return co_await running;
}

QCoro::Task<bool> QuitCoordinator::boundedPrepare(std::function<QCoro::Task<bool>()> prepare, qint64 boundMs,
                                                  std::shared_ptr<veltrum::TimerSource> timers)
{
    // Whichever comes first decides; a preparation still running afterwards goes on unheard.
    auto first = std::make_shared<QPromise<bool>>();
    auto settled = std::make_shared<bool>(false);
    const auto settle = [first, settled](bool answer) {
        // The first answer wins. If the preparation answers after 3 s, the timer is stopped below;
        // if the timer fires at 20 s, an answer at 25 s finds the flag set and is dropped.
        if (std::exchange(*settled, true))
            return;
        first->addResult(answer);
        first->finish();
    };
    first->start();
    const QFuture<bool> answered = first->future();
    const auto timer = timers->start(boundMs, [settle] { settle(false); });
    // Started after the timer, and without captures: both callables are parameters, so the frame
    // owns them and a late preparation can still finish after boundedPrepare() has returned.
    [](std::function<QCoro::Task<bool>()> run, std::function<void(bool)> done) -> QCoro::Task<void> {
        done(co_await run());
    }(std::move(prepare), settle);
    const bool answer = co_await answered;
    timers->stop(timer);
    co_return answer;
}

QCoro::Task<void> QuitCoordinator::rescueAndEnd()
{
    if (m_ending)
        co_return;
    // m_ending is not set here, although the end is now certain: endNow() sets it, and would
    // return without ending if it were already true.
    if (m_options.rescue)
        m_options.rescue();
    log().record(QStringLiteral("app"), QStringLiteral("shutdown"), veltrum::LogLevel::info);
    co_await endNow(0);
}

QCoro::Task<void> QuitCoordinator::endNow(int status)
{
    if (m_ending)
        co_return;
    // Set before the first wait, so a second call during the flush returns at once and the first
    // status stands: endNow(1) followed by endNow(0) exits with 1.
    m_ending = true;
    const QPointer<QuitCoordinator> self(this);
    co_await flushLog(&log(), m_options.logFlushBoundMs, m_options.timers);
    if (!self)
        co_return;
    emit ending(status);
    if (m_options.exit)
        m_options.exit(status);
    else
        QCoreApplication::exit(status);
}

QCoro::Task<void> QuitCoordinator::flushLog(veltrum::AppLog* log, qint64 boundMs,
                                            std::shared_ptr<veltrum::TimerSource> timers)
{
    // A log folder on a stuck disk must not keep the process alive: whichever comes first ends the wait.
    // The flush finishes on the log's own thread, hence the atomic flag.
    auto first = std::make_shared<QPromise<void>>();
    auto settled = std::make_shared<std::atomic_bool>(false);
    const auto settle = [first, settled] {
        // The timer and the flush may get here at the same moment on different threads; the
        // exchange lets exactly one of them finish the promise.
        if (!settled->exchange(true))
            first->finish();
    };
    first->start();
    const QFuture<void> finished = first->future();
    const auto timer = timers->start(boundMs, settle);
    log->flush().then(QtFuture::Launch::Sync, settle);
    co_await finished;
    timers->stop(timer);
}

bool QuitCoordinator::commitForSession(int boundMs, QuitAsker asker)
{
    // Shared with the coroutine, which may still be running when the bound has passed and this
    // function has returned. The guard is null by then, so a late answer is stored without
    // touching the dead loop.
    auto answer = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    // A coroutine without captures: it gets what it needs as parameters.
    [](QuitCoordinator* self, QuitAsker given, std::shared_ptr<std::optional<bool>> answer,
       QPointer<QEventLoop> loop) -> QCoro::Task<void> {
        const bool ending = co_await self->quit(given);
        *answer = ending;
        if (loop)
            loop->quit();
    }(this, asker, answer, guard);
    // A quit that finished without suspending has already answered. Entering the loop then would
    // wait out the whole bound, since a quit() sent before exec() has no effect.
    if (!answer->has_value()) {
        QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
        // The session manager waits for our answer; the event loop keeps the state's saving going.
        loop.exec();
    }
    return answer->value_or(false);
}

void QuitCoordinator::answerSessionEnd(SessionEnd& end, int boundMs)
{
    const bool interactive = end.allowsInteraction();
    const bool ending = commitForSession(boundMs, interactive ? QuitAsker::person : QuitAsker::nobody);
    // Without interaction, an undecided quit is left to go on while the session ends; cancelling
    // is reserved for the interactive case.
    if (!ending && interactive)
        end.cancel();
    end.release();
}

void QuitCoordinator::interceptSessionEnd(int boundMs)
{
    // QSessionManager cannot be made outside Qt: this adapter is the one place that touches it.
    class ManagedSessionEnd final : public SessionEnd {
    public:
        explicit ManagedSessionEnd(QSessionManager& manager) : m_manager(manager) {}
        bool allowsInteraction() override { return m_manager.allowsInteraction(); }
        void cancel() override { m_manager.cancel(); }
        void release() override { m_manager.release(); }

    private:
        QSessionManager& m_manager;
    };
    // The handler must finish its work before it returns, because the manager is only borrowed and
    // the adapter lives on this stack. answerSessionEnd() meets this by waiting in a nested event
    // loop.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this, boundMs](QSessionManager& manager) {
        ManagedSessionEnd end(manager);
        answerSessionEnd(end, boundMs);
    });
}

void QuitCoordinator::interceptPlatformQuit()
{
    qApp->installEventFilter(this);
}

bool QuitCoordinator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == qApp) {
        if (!m_ending)
            requestQuit();
        // Swallowed even while ending: the log flush may still be under way, and Qt's default
        // handling would leave the event loop before it is done.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora
