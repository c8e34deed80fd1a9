#include "shell/QuitCoordinator.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <atomic>

namespace pelmora {

using veltrum::SharedTask;

QuitCoordinator::QuitCoordinator(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.timers)
        m_options.timers = veltrum::TimerSource::system();
}

QuitCoordinator::~QuitCoordinator() = default;

veltrum::AppLog& QuitCoordinator::log() const
{
    return m_options.log ? *m_options.log : veltrum::AppLog::shared();
}

QCoro::Task<bool> QuitCoordinator::quit()
{
    if (m_ending)
        co_return true;
    if (isQuitting()) {
        const SharedTask<bool> running = m_running;
        co_return co_await running;
    }
    if (m_options.endsImmediately && m_options.endsImmediately()) {
        co_await endNow(0);
        co_return true;
    }
    const SharedTask<bool> task(prepareAndEnd(QPointer<QuitCoordinator>(this)));
    if (!task.isReady())
        m_running = task;
    co_return co_await task;
}

void QuitCoordinator::requestQuit()
{
    // Nobody waits for the answer; the task keeps itself alive until it ends.
    [](QuitCoordinator* self) -> QCoro::Task<void> { co_await self->quit(); }(this);
}

QCoro::Task<bool> QuitCoordinator::prepareAndEnd(QPointer<QuitCoordinator> self)
{
    bool mayEnd = true;
    if (self->m_options.prepare) {
        const auto prepare = self->m_options.prepare;
        mayEnd = co_await prepare();
        if (!self)
            co_return false;
    }
    if (!mayEnd) {
        // The state keeps its data and its message; the user sees the window and can quit again.
        if (self->m_options.refused)
            self->m_options.refused();
        co_return false;
    }
    self->log().record(QStringLiteral("app"), QStringLiteral("shutdown"), veltrum::LogLevel::info);
    co_await self->endNow(0);
    co_return true;
}

QCoro::Task<void> QuitCoordinator::endNow(int status)
{
    if (m_ending)
        co_return;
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

bool QuitCoordinator::commitForSession(int boundMs)
{
    auto answer = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    // A coroutine without captures: it gets what it needs as parameters.
    [](QuitCoordinator* self, std::shared_ptr<std::optional<bool>> answer,
       QPointer<QEventLoop> loop) -> QCoro::Task<void> {
        const bool ending = co_await self->quit();
        *answer = ending;
        if (loop)
            loop->quit();
    }(this, answer, guard);
    if (!answer->has_value()) {
        QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
        // The session manager waits for our answer; the event loop keeps the state's saving going.
        loop.exec();
    }
    return answer->value_or(false);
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
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora
