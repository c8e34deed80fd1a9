/*
 * Provides cancellable waits for coroutines on top of interchangeable timers. sleepFor() awaits a
 * SleepAwaiter, which starts a timer and registers a callback on the CancelToken; the first of the
 * two to run resumes the coroutine, and await_resume() then undoes both registrations and throws
 * if the token is cancelled. Delays come from QTimer or from a manual source whose time moves only
 * in advance(). Mutexes guard the token's state and the Qt source's timer table; the manual source
 * has no lock.
 */
#include "support/Async.h"

#include "support/Clock.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <mutex>

namespace veltrum {

QString CancelledError::description() const
{
    return QStringLiteral("The operation was cancelled.");
}

// ---- CancelToken

struct CancelToken::State {
    mutable std::mutex mutex;
    bool cancelled = false;
    // Starts at 1 because onCancel() returns 0 for "not registered".
    CallbackId nextId = 1;
    std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel()
{
    std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Once the list is taken, removeCallback() can no longer hold a callback back, so
        // callbacks must cope with running late. A second cancel() returns above, so none runs
        // twice.
        callbacks = std::move(m_state->callbacks);
        m_state->callbacks.clear();
    }
    // Outside the lock: a callback may resume a coroutine that touches this token again.
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancelToken::CallbackId CancelToken::onCancel(std::function<void()> callback) const
{
    std::lock_guard lock(m_state->mutex);
    // Checked under the same lock as the append; otherwise a callback could be added just after
    // cancel() took the list and never run.
    if (m_state->cancelled)
        return 0;
    const CallbackId id = m_state->nextId++;
    m_state->callbacks.emplace_back(id, std::move(callback));
    return id;
}

void CancelToken::removeCallback(CallbackId id) const
{
    std::lock_guard lock(m_state->mutex);
    auto& list = m_state->callbacks;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; }),
               list.end());
}

// ---- Timer sources

namespace {

class QtTimerSource final : public TimerSource {
public:
    TimerId start(qint64 ms, std::function<void()> fire) override
    {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        TimerId id;
        {
            std::lock_guard lock(m_mutex);
            id = m_nextId++;
            m_timers.insert(id, timer);
        }
        // QTimer counts in int milliseconds; longer waits run in slices.
        auto remaining = std::make_shared<qint64>(std::max<qint64>(ms, 0));
        // A wait of 3,000,000,000 ms first runs 2,147,483,647 ms; the timeout then finds
        // 852,516,353 left and restarts with that, and the next one finds 0 and fires.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, remaining, fire = std::move(fire)] {
            if (*remaining > 0) {
                timer->start(int(std::min<qint64>(*remaining, INT_MAX)));
                *remaining -= std::min<qint64>(*remaining, INT_MAX);
                return;
            }
            {
                // Whoever takes the id out of the table first, this timeout or stop(), decides
                // whether the timer fires. The lock ends before fire(), which may call start() or
                // stop() and lock the same mutex.
                std::lock_guard lock(m_mutex);
                if (!m_timers.remove(id))
                    return;
            }
            // Deferred because the timer's connection owns this lambda, and `fire` with it, which
            // still has to run.
            timer->deleteLater();
            fire();
        });
        const int first = int(std::min<qint64>(*remaining, INT_MAX));
        *remaining -= first;
        timer->start(first);
        return id;
    }

    void stop(TimerId id) override
    {
        QPointer<QTimer> timer;
        {
            std::lock_guard lock(m_mutex);
            // An unknown id yields a null pointer, which makes a repeated stop() harmless.
            timer = m_timers.take(id);
        }
        // deleteLater is safe from any thread; a timeout already queued finds the id gone.
        if (timer)
            timer->deleteLater();
    }

private:
    std::mutex m_mutex;
    TimerId m_nextId = 1;
    QHash<TimerId, QPointer<QTimer>> m_timers;
};

} // namespace

std::shared_ptr<TimerSource> TimerSource::system()
{
    // Never destroyed: timers may still be pending when static destructors run, after the event loop.
    static const auto* const source = new std::shared_ptr<TimerSource>(std::make_shared<QtTimerSource>());
    return *source;
}

ManualTimerSource::ManualTimerSource(ManualClock* clock) : m_clock(clock)
{
}

TimerSource::TimerId ManualTimerSource::start(qint64 ms, std::function<void()> fire)
{
    const TimerId id = m_nextId++;
    // A negative delay counts as 0, and even then the timer waits for advance() to fire it.
    m_timers.push_back(Timer{m_nowMs + std::max<qint64>(ms, 0), id, std::move(fire)});
    return id;
}

void ManualTimerSource::stop(TimerId id)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; }),
                   m_timers.end());
}

void ManualTimerSource::advance(qint64 ms)
{
    // With timers due at 100 and 250, advance(200) from 0 fires the first at 100 and ends at 200
    // with the second pending. If the first starts a 50 ms timer, that one is due at 150 and fires
    // in the same call.
    const qint64 target = m_nowMs + std::max<qint64>(ms, 0);
    for (;;) {
        // Ids grow with start order, so (due, id) is the firing order.
        auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.id < b.id;
        });
        if (next == m_timers.end() || next->dueMs > target)
            break;
        // Taken out of the list before it fires, since fire() may start or stop timers and so
        // invalidate `next`.
        Timer timer = std::move(*next);
        m_timers.erase(next);
        if (m_clock)
            m_clock->advance(double(timer.dueMs - m_nowMs) / 1000.0);
        // Set before fire(), so that a timer started inside it counts from this due time.
        m_nowMs = timer.dueMs;
        timer.fire();
    }
    if (m_clock)
        m_clock->advance(double(target - m_nowMs) / 1000.0);
    m_nowMs = target;
}

// ---- sleepFor

namespace detail {

// Owned by the awaiter and seen by both callbacks through weak pointers, so a callback that
// outlives the wait does nothing. `finished` keeps the second callback from resuming the handle
// again.
struct SleepAwaiter::Wait {
    std::coroutine_handle<> handle;
    bool finished = false;
    TimerSource::TimerId timerId = 0;
    CancelToken::CallbackId cancelId = 0;
};

SleepAwaiter::SleepAwaiter(qint64 ms, CancelToken token, std::shared_ptr<TimerSource> timers)
    : m_ms(ms), m_token(std::move(token)), m_timers(std::move(timers))
{
}

// Destroying a suspended coroutine destroys its awaiter too; releasing here keeps the timer and
// the token from resuming a dead handle.
SleepAwaiter::~SleepAwaiter()
{
    release();
}

bool SleepAwaiter::await_ready() const noexcept
{
    // A cancelled token skips the suspension, but await_resume() still runs and throws.
    return m_ms <= 0 || m_token.isCancelled();
}

bool SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_wait = std::make_shared<Wait>();
    m_wait->handle = handle;
    const std::weak_ptr<Wait> weak = m_wait;
    // Started before the cancel callback is registered, because that callback needs timerId to
    // stop it.
    m_wait->timerId = m_timers->start(m_ms, [weak] {
        auto wait = weak.lock();
        if (!wait || wait->finished)
            return;
        wait->finished = true;
        wait->handle.resume();
    });
    // The callback holds its own reference to the source, so it does not depend on the awaiter.
    const std::shared_ptr<TimerSource> timers = m_timers;
    m_wait->cancelId = m_token.onCancel([weak, timers] {
        auto wait = weak.lock();
        if (!wait || wait->finished)
            return;
        wait->finished = true;
        timers->stop(wait->timerId);
        wait->handle.resume();
    });
    if (m_wait->cancelId == 0) {
        // Cancelled in between (from another thread): do not suspend at all.
        m_wait->finished = true;
        // The coroutine goes straight on to await_resume(), which stops the timer just started and
        // throws.
        return false;
    }
    return true;
}

void SleepAwaiter::await_resume()
{
    // Runs before the check so that the registrations are gone even when it throws. The token
    // alone decides the outcome, not which callback resumed the coroutine.
    release();
    m_token.throwIfCancelled();
}

void SleepAwaiter::release()
{
    if (!m_wait)
        return;
    m_timers->stop(m_wait->timerId);
    if (m_wait->cancelId != 0)
        m_token.removeCallback(m_wait->cancelId);
    // Makes the later call from the destructor a no-op.
    m_wait.reset();
}

void YieldAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // Resumes from the event loop of the calling thread, which must be running. Nothing cancels
    // this shot, so the coroutine must still exist then.
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

} // namespace detail

QCoro::Task<void> sleepFor(qint64 ms, CancelToken token, std::shared_ptr<TimerSource> timers)
{
    co_await detail::SleepAwaiter(ms, std::move(token), std::move(timers));
}

} // namespace veltrum
