/*
 * Runs a task alongside the test and keeps its outcome in shared state, which the running
 * coroutine also holds, so it may finish after the Started object is gone.
 */
#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>

namespace pelmora::test {

// A task started now whose outcome the test reads later.
template <typename T> class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(m_state, std::move(task)); }
    bool done() const { return m_state->done; }
    // Call only once done() is true; before that there is no value.
    const T& value() const { return *m_state->value; }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
    };
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        state->value.emplace(co_await task);
        // Set after the value, so done() implies a value. A task that throws leaves it false.
        state->done = true;
    }
    std::shared_ptr<State> m_state;
};

template <> class Started<void> {
public:
    explicit Started(QCoro::Task<void> task) : m_done(std::make_shared<bool>(false)) { drive(m_done, std::move(task)); }
    bool done() const { return *m_done; }

private:
    static QCoro::Task<void> drive(std::shared_ptr<bool> done, QCoro::Task<void> task)
    {
        co_await task;
        *done = true;
    }
    std::shared_ptr<bool> m_done;
};

} // namespace pelmora::test
