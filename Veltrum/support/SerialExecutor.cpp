/*
 * Queues jobs in a deque guarded by a mutex and runs them on one worker thread, first in, first
 * out. Callers push under the lock and wake the worker, which takes a job under the lock and runs
 * it after unlocking, so a running job can itself queue more. Destruction sets the stop flag, lets
 * the queue run empty and joins.
 */
#include "support/SerialExecutor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace veltrum {

struct SerialExecutor::Private {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<JobBase>> queue;
    bool stopping = false;
    std::thread worker;

    void loop()
    {
        for (;;) {
            std::unique_ptr<JobBase> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Stopping still drains: work handed in before the executor went must not vanish.
                if (queue.empty())
                    return;
                // The job is moved out before the pop and outlives the lock, so both running and
                // destroying it happen unlocked on the worker thread.
                job = std::move(queue.front());
                queue.pop_front();
            }
            job->run();
        }
    }
};

SerialExecutor::SerialExecutor(const QString& name) : d(std::make_unique<Private>())
{
    d->worker = std::thread([p = d.get()] { p->loop(); });
    if (!name.isEmpty())
        pthread_setname_np(d->worker.native_handle(), name.toUtf8().left(15).constData());
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_one();
    Q_ASSERT(!isWorkerThread()); // a job must not destroy its own executor: the join would deadlock
    d->worker.join();
}

bool SerialExecutor::isWorkerThread() const
{
    return d->worker.get_id() == std::this_thread::get_id();
}

void SerialExecutor::post(std::unique_ptr<JobBase> job)
{
    {
        std::lock_guard lock(d->mutex);
        d->queue.push_back(std::move(job));
    }
    d->wake.notify_one();
}

} // namespace veltrum
