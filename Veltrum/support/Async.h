#pragma once

#include "support/Error.h"

#include <QCoroTask>
#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace veltrum {

class ManualClock;

// What a cancelled wait throws.
class CancelledError : public Error {
public:
    QString description() const override;
};

// A cancellation flag shared by its copies. Callbacks run on the thread that calls cancel(), inside
// that call; a coroutine sleeping on the token resumes there too, so cancel from the awaiting thread.
class CancelToken {
public:
    using CallbackId = quint64;

    CancelToken();

    void cancel();
    bool isCancelled() const;
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Registers a callback for the cancellation. Returns 0 and does not call it when the token is
    // already cancelled.
    CallbackId onCancel(std::function<void()> callback) const;
    void removeCallback(CallbackId id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Where delays come from. Production code uses system() (QTimer on the calling thread's event
// loop); tests pass a ManualTimerSource and move time by hand.
class TimerSource {
public:
    using TimerId = quint64;
    virtual ~TimerSource() = default;
    // Calls `fire` once, `ms` milliseconds from now, unless stopped first. Never calls it inside start().
    virtual TimerId start(qint64 ms, std::function<void()> fire) = 0;
    // Stopping a timer that fired or was stopped already does nothing.
    virtual void stop(TimerId id) = 0;

    static std::shared_ptr<TimerSource> system();
};

// Virtual time: timers fire only inside advance(), in the order they come due (equal times in the
// order they were started). A ManualClock given here moves with it, so now() reads the due time of
// each timer as it fires.
class ManualTimerSource final : public TimerSource {
public:
    explicit ManualTimerSource(ManualClock* clock = nullptr);
    TimerId start(qint64 ms, std::function<void()> fire) override;
    void stop(TimerId id) override;

    // Moves virtual time forward, firing every timer that comes due, including timers started by
    // the ones that fire.
    void advance(qint64 ms);
    qint64 elapsedMs() const { return m_nowMs; }
    int pendingCount() const { return int(m_timers.size()); }

private:
    struct Timer {
        qint64 dueMs;
        TimerId id;
        std::function<void()> fire;
    };
    ManualClock* m_clock;
    qint64 m_nowMs = 0;
    TimerId m_nextId = 1;
    std::vector<Timer> m_timers;
};

namespace detail {

class SleepAwaiter {
public:
    SleepAwaiter(qint64 ms, CancelToken token, std::shared_ptr<TimerSource> timers);
    ~SleepAwaiter();
    // Copied only before it suspends (g++ copies awaiters handed through await_transform); the wait
    // state exists from await_suspend on.
    SleepAwaiter(const SleepAwaiter&) = default;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;

    bool await_ready() const noexcept;
    bool await_suspend(std::coroutine_handle<> handle);
    void await_resume();

private:
    struct Wait;
    void release();

    qint64 m_ms;
    CancelToken m_token;
    std::shared_ptr<TimerSource> m_timers;
    std::shared_ptr<Wait> m_wait;
};

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
};

} // namespace detail

// Waits `ms` milliseconds of the timer source's time. Throws CancelledError when the token is cancelled
// before or during the wait (at once: the timer is stopped).
QCoro::Task<void> sleepFor(qint64 ms, CancelToken token = CancelToken(),
                           std::shared_ptr<TimerSource> timers = TimerSource::system());

// Lets the event loop run once before going on (queued work, signals, other coroutines).
inline detail::YieldAwaiter yieldOnce()
{
    return {};
}

// A task whose one result many callers can await: a QCoro::Task moves its result to a single awaiter.
// The task starts driving at construction; every awaiter, early or late, gets a copy of the value or
// the same exception. Await from the thread that runs the task.
template <typename T> class SharedTask {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(m_state, std::move(task)); }

    bool isValid() const { return m_state != nullptr; }
    bool isReady() const { return m_state && m_state->done; }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() const
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value;
            }
        };
        Q_ASSERT(m_state);
        return Awaiter{m_state};
    }

private:
    // Holds the state alive until the task ends, whatever happens to the SharedTask objects.
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        const auto waiters = std::exchange(state->waiters, {});
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace veltrum
