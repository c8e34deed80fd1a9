/*
 * Checks cancellable sleeps, timers, shared tasks and yielding to the event loop. Small coroutines
 * write what they saw into lists or counters owned by the test, and the test then moves time on
 * and compares. Most tests use a manual timer source, where time passes only through advance() and
 * waiting coroutines resume inside that call; the last two need the real Qt event loop.
 */
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace veltrum;

namespace {

// What a sleeping coroutine saw: "slept" or "cancelled", with the clock's time when it woke.
struct SleepLog {
    QStringList events;
};

// Runs at once up to its first suspension, and the tests drop the returned task while it sleeps
// on. The token and the timer source are taken by value so that they live in the coroutine; the
// log is a bare pointer and must outlive it.
QCoro::Task<void> sleeper(SleepLog* log, QString name, qint64 ms, CancelToken token,
                          std::shared_ptr<TimerSource> timers)
{
    try {
        co_await sleepFor(ms, token, timers);
        log->events.append(name + QStringLiteral(" slept"));
    } catch (const CancelledError&) {
        log->events.append(name + QStringLiteral(" cancelled"));
    }
}

QCoro::Task<int> slowAnswer(std::shared_ptr<TimerSource> timers, int* starts)
{
    // Counted before the sleep, so a second start would show even if it never finished.
    ++*starts;
    co_await sleepFor(100, CancelToken(), timers);
    co_return 42;
}

QCoro::Task<int> slowFailure(std::shared_ptr<TimerSource> timers)
{
    co_await sleepFor(100, CancelToken(), timers);
    // Thrown after the sleep, when the awaiters are already waiting, so the error has to be passed
    // on to them.
    throw FileError(QStringLiteral("read"), QStringLiteral("/z"), EACCES);
}

// Holding the shared task by value keeps its state alive while this coroutine waits.
QCoro::Task<void> collect(SharedTask<int> shared, QStringList* out, QString name)
{
    try {
        const int value = co_await shared;
        out->append(name + QLatin1Char('=') + QString::number(value));
    } catch (const FileError& error) {
        out->append(name + QStringLiteral(" errno ") + QString::number(error.errorNumber()));
    }
}

QCoro::Task<void> slowVoid(std::shared_ptr<TimerSource> timers, int* runs)
{
    co_await sleepFor(10, CancelToken(), timers);
    ++*runs;
}

QCoro::Task<void> collectVoid(SharedTask<void> shared, int* finished)
{
    co_await shared;
    ++*finished;
}

QCoro::Task<void> yielder(QStringList* out)
{
    out->append(QStringLiteral("a"));
    co_await yieldOnce();
    out->append(QStringLiteral("c"));
}

} // namespace

TEST(Async, SleepRunsInVirtualTimeAndMovesTheClock)
{
    ManualClock clock(Instant::fromSecondsSince2001(1000), 0);
    auto timers = std::make_shared<ManualTimerSource>(&clock);
    SleepLog log;
    sleeper(&log, QStringLiteral("long"), 1500, CancelToken(), timers);
    sleeper(&log, QStringLiteral("short"), 200, CancelToken(), timers);
    sleeper(&log, QStringLiteral("zero"), 0, CancelToken(), timers); // does not suspend
    EXPECT_EQ(log.events, QStringList{QStringLiteral("zero slept")});
    EXPECT_EQ(timers->pendingCount(), 2);

    // One millisecond short of the 200 that "short" needs, so nothing may wake yet.
    timers->advance(199);
    EXPECT_EQ(log.events.size(), 1);
    timers->advance(1);
    EXPECT_EQ(log.events.last(), QStringLiteral("short slept"));
    timers->advance(5000);
    EXPECT_EQ(log.events,
              (QStringList{QStringLiteral("zero slept"), QStringLiteral("short slept"), QStringLiteral("long slept")}));
    EXPECT_EQ(timers->pendingCount(), 0);
    // 199 + 1 + 5000 = 5200 ms. The clock began at 1000 s, so it now reads 1005.2; its monotonic
    // time began at 0.
    EXPECT_EQ(timers->elapsedMs(), 5200);
    EXPECT_DOUBLE_EQ(clock.now().secondsSince2001, 1005.2);
    EXPECT_EQ(clock.monotonicMs(), 5200);
}

TEST(Async, TimersFireInDueOrderAndSeeTheirOwnTime)
{
    ManualClock clock;
    ManualTimerSource timers(&clock);
    QList<std::pair<int, qint64>> fired;
    timers.start(300, [&] { fired.append({1, clock.monotonicMs()}); });
    timers.start(100, [&] {
        fired.append({2, clock.monotonicMs()});
        // A timer started while firing comes due within the same advance.
        timers.start(50, [&] { fired.append({3, clock.monotonicMs()}); });
    });
    const auto stopped = timers.start(200, [&] { fired.append({4, clock.monotonicMs()}); });
    timers.start(300, [&] { fired.append({5, clock.monotonicMs()}); });
    timers.stop(stopped);
    timers.advance(1000);
    // Timer 2 fires at 100 and starts timer 3, due at 100 + 50 = 150. Timer 4 was stopped before
    // its 200. Timers 1 and 5 are both due at 300 and fire in the order they were started. Each
    // sees its own due time and not the end of the advance.
    EXPECT_EQ(fired, (QList<std::pair<int, qint64>>{{2, 100}, {3, 150}, {1, 300}, {5, 300}}));
}

TEST(Async, CancellationEndsASleepAtOnce)
{
    auto timers = std::make_shared<ManualTimerSource>();
    SleepLog log;
    CancelToken token;
    CancelToken other;
    sleeper(&log, QStringLiteral("a"), 1000, token, timers);
    sleeper(&log, QStringLiteral("b"), 1000, token, timers); // copies share the flag
    sleeper(&log, QStringLiteral("c"), 1000, other, timers);
    EXPECT_TRUE(log.events.isEmpty());

    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    // No time has passed and no event loop has run: cancel() itself resumes the sleepers, in the
    // order in which they went to sleep.
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("a cancelled"), QStringLiteral("b cancelled")}));
    EXPECT_EQ(timers->pendingCount(), 1); // their timers went with them

    // Already cancelled: no timer is started, the sleep throws at once.
    sleeper(&log, QStringLiteral("d"), 1000, token, timers);
    EXPECT_EQ(log.events.last(), QStringLiteral("d cancelled"));
    EXPECT_EQ(timers->pendingCount(), 1);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);

    timers->advance(1000);
    EXPECT_EQ(log.events.last(), QStringLiteral("c slept"));
    // Cancelling after the sleep ended changes nothing.
    other.cancel();
    // The four are a, b, d and c, in that order.
    EXPECT_EQ(log.events.size(), 4);
}

TEST(Async, CancelCallbacksRunOnceAndCanBeRemoved)
{
    CancelToken token;
    int a = 0, b = 0;
    token.onCancel([&] { ++a; });
    const auto id = token.onCancel([&] { ++b; });
    token.removeCallback(id);
    token.cancel();
    token.cancel();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    // On a token that is already cancelled the callback is neither stored nor run, and the id is
    // 0. A caller that needs to react has to check isCancelled() as well.
    EXPECT_EQ(token.onCancel([&] { ++b; }), 0u);
    EXPECT_EQ(b, 0);
}

TEST(Async, SharedTaskGivesItsResultToEveryAwaiter)
{
    auto timers = std::make_shared<ManualTimerSource>();
    int starts = 0;
    SharedTask<int> shared(slowAnswer(timers, &starts));
    QStringList out;
    collect(shared, &out, QStringLiteral("one"));
    collect(shared, &out, QStringLiteral("two"));
    collect(shared, &out, QStringLiteral("three"));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(shared.isReady());
    // One timer ends the single run, and the awaiters resume in the order in which they began to
    // wait.
    timers->advance(100);
    EXPECT_EQ(out, (QStringList{QStringLiteral("one=42"), QStringLiteral("two=42"), QStringLiteral("three=42")}));
    EXPECT_EQ(starts, 1);
    // A late awaiter gets the same value without waiting.
    EXPECT_TRUE(shared.isReady());
    collect(shared, &out, QStringLiteral("late"));
    EXPECT_EQ(out.last(), QStringLiteral("late=42"));
}

TEST(Async, SharedTaskGivesItsErrorToEveryAwaiter)
{
    auto timers = std::make_shared<ManualTimerSource>();
    QStringList out;
    {
        SharedTask<int> shared(slowFailure(timers));
        collect(shared, &out, QStringLiteral("one"));
        collect(shared, &out, QStringLiteral("two"));
        collect(shared, &out, QStringLiteral("three"));
    } // the awaiters keep the shared state alive
    timers->advance(100);
    const QString expected = QStringLiteral(" errno ") + QString::number(EACCES);
    EXPECT_EQ(out, (QStringList{QStringLiteral("one") + expected, QStringLiteral("two") + expected,
                                QStringLiteral("three") + expected}));
}

TEST(Async, SharedVoidTaskRunsOnceForAllAwaiters)
{
    auto timers = std::make_shared<ManualTimerSource>();
    int runs = 0, finished = 0;
    SharedTask<void> shared(slowVoid(timers, &runs));
    EXPECT_TRUE(shared.isValid());
    // A default-constructed shared task has no work behind it.
    EXPECT_FALSE(SharedTask<void>().isValid());
    collectVoid(shared, &finished);
    collectVoid(shared, &finished);
    timers->advance(10);
    // The task is finished by now, so this awaiter completes within the call and needs no further
    // advance.
    collectVoid(shared, &finished);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(finished, 3);
}

TEST(Async, YieldOnceLetsTheEventLoopRun)
{
    QStringList out;
    yielder(&out);
    // The coroutine has run up to its yield and handed control back, so "b" lands between its two
    // entries; "c" has to wait for processEvents().
    out.append(QStringLiteral("b"));
    EXPECT_EQ(out, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCoreApplication::processEvents();
    EXPECT_EQ(out, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(Async, SystemTimerSourceWakesASleeper)
{
    SleepLog log;
    sleeper(&log, QStringLiteral("real"), 5, CancelToken(), TimerSource::system());
    // The name is only a label: this token is never cancelled, so the sleeper wakes normally.
    sleeper(&log, QStringLiteral("stopped"), 5, CancelToken(), TimerSource::system());
    QEventLoop loop;
    // An upper limit, so that a sleeper that never wakes fails the comparison instead of hanging
    // the test.
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    // The sleepers know nothing of this loop, so a short timer checks the log and ends the loop
    // once both have written.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (log.events.size() == 2)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("real slept"), QStringLiteral("stopped slept")}));

    // A stopped system timer never fires.
    bool fired = false;
    const auto id = TimerSource::system()->start(1, [&] { fired = true; });
    TimerSource::system()->stop(id);
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(fired);
}
