#pragma once

#include "SyncServiceModel.h"
#include "syncstore/SyncRequester.h"

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace veltrum::test {

namespace detail {
template <typename T>
QCoro::Task<void> finish(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                         QEventLoop* loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs the task to its end in a nested event loop and gives its result or throws its error. QCoro's own
// waitFor() never returns when the task throws.
template <typename T> T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    detail::finish(std::move(task), &result, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// A requester whose replies come from a function; every call is recorded before it is answered. What
// the function throws is what the request throws.
class ScriptedRequester final : public SyncRequester {
public:
    struct Call {
        QString path;
        QString method;
        std::optional<QByteArray> body;
    };
    using Answer = std::function<QByteArray(const Call&)>;

    explicit ScriptedRequester(Answer answer) : m_answer(std::move(answer)) {}

    QCoro::Task<QByteArray> request(QString path, QString method, std::optional<QByteArray> body) override;

    const QList<Call>& calls() const { return m_calls; }
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

private:
    Answer m_answer;
    QList<Call> m_calls;
};

// The request body of POST "/sync" as the service reads it.
struct SyncRequestBody {
    qint64 schema = 0;
    QString since;
    QList<SyncChange> changes;
};
SyncRequestBody readRequestBody(const QByteArray& body);

// Answers as the service model: POST "/sync" with the body's cursor and changes, GET "/sync?since="
// with its (percent-decoded) cursor and "full". Anything else throws std::runtime_error.
ScriptedRequester::Answer serviceAnswer(SyncServiceModel& model);

} // namespace veltrum::test
