#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace veltrum {

// One worker thread that runs jobs one at a time in the order they were given: the stand-in for an
// actor. run() hands back a QFuture; an exception thrown by the job travels through the future's
// promise unchanged, so `co_await` or result() rethrows the very type that was thrown (bare
// QtConcurrent::run would turn it into QUnhandledException).
class SerialExecutor {
public:
    // The name labels the worker thread for debuggers (at most 15 bytes are kept).
    explicit SerialExecutor(const QString& name = QString());
    // Runs every job still queued (also those they queue), then joins the worker. Never destroy an
    // executor from one of its own jobs.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F> auto run(F job) -> QFuture<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post(std::make_unique<Job<F, R>>(std::move(job), std::move(promise)));
        return future;
    }

    // True when called from this executor's worker thread.
    bool isWorkerThread() const;

private:
    struct JobBase {
        virtual ~JobBase() = default;
        virtual void run() = 0;
    };

    template <typename F, typename R> struct Job final : JobBase {
        Job(F f, std::shared_ptr<QPromise<R>> p) : function(std::move(f)), promise(std::move(p)) {}
        void run() override
        {
            try {
                if constexpr (std::is_void_v<R>)
                    function();
                else
                    promise->addResult(function());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        }
        F function;
        std::shared_ptr<QPromise<R>> promise;
    };

    void post(std::unique_ptr<JobBase> job);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace veltrum
