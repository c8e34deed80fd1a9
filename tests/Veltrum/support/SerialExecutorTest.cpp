/*
 * Exercises an executor that runs submitted jobs one after another on its own thread and hands
 * each result back as a QFuture. Jobs record what they see in variables of the test, which reads
 * them once the executor's scope has closed. Errors are followed from the throwing job to the
 * caller by both routes, a blocking result() and a co_await. The remaining tests cover the
 * draining of the queue on destruction and jobs that can only be moved.
 */
#include "support/SerialExecutor.h"
#include "support/Files.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace veltrum;

namespace {

// Takes the future by value, so a copy lives in the coroutine frame while it is suspended. Returns
// 0 for success; an exception other than FileError passes on to the waiting caller.
QCoro::Task<int> awaitErrno(QFuture<int> future)
{
    try {
        co_await future;
    } catch (const FileError& error) {
        co_return error.errorNumber();
    }
    co_return 0;
}

// Catches the base class, so it also receives the FileError thrown by a void job.
QCoro::Task<QString> awaitVoid(QFuture<void> future)
{
    try {
        co_await future;
    } catch (const Error& error) {
        co_return error.description();
    }
    co_return QStringLiteral("no error");
}

} // namespace

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderOnOneWorkerThread)
{
    // The vector, the set and the flag have no lock: they rely on jobs never overlapping, and the
    // test thread reads them only after the executor's destructor has waited.
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running = 0;
    bool overlapped = false;
    QList<QFuture<int>> futures;
    {
        SerialExecutor executor(QStringLiteral("test.serial"));
        for (int i = 0; i < 200; ++i) {
            // The index is captured by value because the loop moves on before the job runs.
            futures.append(executor.run([&, i] {
                // A count other than zero on entry means that another job hasn't finished yet.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                EXPECT_TRUE(executor.isWorkerThread());
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                running.fetch_sub(1);
                return i * 2;
            }));
        }
        EXPECT_FALSE(executor.isWorkerThread());
        // Blocks until the last job is done: 199 * 2 = 398.
        EXPECT_EQ(futures.last().result(), 398);
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialExecutor, ErrorsKeepTheirTypeAcrossTheThread)
{
    SerialExecutor executor;
    auto failing =
        executor.run([]() -> int { throw FileError(QStringLiteral("write"), QStringLiteral("/x"), ENOSPC); });
    // Through result() …
    try {
        failing.result();
        ADD_FAILURE() << "no exception";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOSPC);
        EXPECT_EQ(error.path(), QStringLiteral("/x"));
    }
    // … and through co_await, also for void jobs.
    EXPECT_EQ(QCoro::waitFor(awaitErrno(failing)), ENOSPC);
    EXPECT_EQ(QCoro::waitFor(awaitErrno(executor.run([] { return 7; }))), 0);
    auto voidFailing = executor.run([] { throw FileError(QStringLiteral("read"), QStringLiteral("/y"), EIO); });
    EXPECT_EQ(QCoro::waitFor(awaitVoid(voidFailing)),
              FileError(QStringLiteral("read"), QStringLiteral("/y"), EIO).description());
    EXPECT_EQ(QCoro::waitFor(awaitVoid(executor.run([] {}))), QStringLiteral("no error"));
    // A foreign exception type arrives as itself, not as QUnhandledException.
    auto foreign = executor.run([]() -> QString { throw std::out_of_range("index"); });
    EXPECT_THROW(foreign.result(), std::out_of_range);
    // An error does not stop the queue.
    EXPECT_EQ(executor.run([] { return QStringLiteral("after"); }).result(), QStringLiteral("after"));
}

TEST(SerialExecutor, DestructionRunsQueuedJobsFirst)
{
    std::atomic<int> done = 0;
    // Kept outside the block so that the futures outlive the executor and can be inspected after
    // its destruction.
    QList<QFuture<void>> futures;
    {
        SerialExecutor executor;
        // Hold the worker so that the rest is still queued when the executor goes.
        std::mutex gate;
        gate.lock();
        futures.append(executor.run([&] { std::lock_guard lock(gate); }));
        for (int i = 0; i < 50; ++i)
            futures.append(executor.run([&] { ++done; }));
        // Jobs queued by a job during the drain run as well.
        futures.append(executor.run([&] { executor.run([&] { ++done; }); }));
        gate.unlock();
    }
    // Fifty counting jobs plus the one queued from inside a job. The future of that inner job is
    // dropped, so this counter is the only trace of it.
    EXPECT_EQ(done.load(), 51);
    for (const auto& f : futures)
        EXPECT_TRUE(f.isFinished());
}

TEST(SerialExecutor, AcceptsMoveOnlyJobs)
{
    SerialExecutor executor;
    auto owned = std::make_unique<int>(41);
    // Capturing a unique_ptr makes the closure impossible to copy, so run must move it all the
    // way; storing it in a std::function wouldn't compile.
    auto future = executor.run([p = std::move(owned)] { return *p + 1; });
    EXPECT_EQ(future.result(), 42);
}
