/*
 * Answers each store call with a future whose promise is either settled at once or kept in a
 * queue, one queue for loads and one for saves, until the test settles the oldest entry. A preset
 * load answer or automatic saves bypass the queues. The recovery and database backup calls fail at
 * once, whatever they are given. Promises are started before the future is handed back, so a
 * waiting caller sees an operation under way.
 */
#include "FakeTaskStore.h"

#include "storage/StoreError.h"

#include <utility>

namespace pelmora::test {

using veltrum::StoreError;
using veltrum::TodoFile;

namespace {

template <typename T> QFuture<T> failedFuture(const std::exception_ptr& error)
{
    // The promise may go at the return: the future shares its state, which by then holds the
    // exception and is finished.
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}

template <typename T> void fail(QPromise<T>& promise, const std::exception_ptr& error)
{
    promise.setException(error);
    promise.finish();
}

} // namespace

FakeTaskStore::FakeTaskStore(QString folder) : m_folder(std::move(folder))
{
}

FakeTaskStore::~FakeTaskStore()
{
    abandonPending();
}

void FakeTaskStore::abandonPending()
{
    // Each list is emptied before its promises are failed. Finishing one can resume a caller that
    // calls load() or save() again, and that call must not change the list being walked.
    const auto gone = std::make_exception_ptr(StoreError::notLoaded());
    for (const auto& promise : std::exchange(m_loads, {}))
        fail(*promise, gone);
    for (const auto& promise : std::exchange(m_pendingSaves, {}))
        fail(*promise, gone);
}

QString FakeTaskStore::url() const
{
    return m_folder + QStringLiteral("/tasks.json");
}

QString FakeTaskStore::dataURL() const
{
    return m_folder + QStringLiteral("/data-v3/spaces/local/space.sqlite3");
}

QString FakeTaskStore::backupURL() const
{
    return m_folder + QStringLiteral("/data-v3/spaces/local/tasks.backup.json");
}

QFuture<TodoFile> FakeTaskStore::load()
{
    ++m_loadCalls;
    auto promise = std::make_shared<QPromise<TodoFile>>();
    QFuture<TodoFile> future = promise->future();
    promise->start();
    // The answer stays set, so later loads get the same file until the test clears it with an
    // empty optional.
    if (m_loadAnswer) {
        promise->addResult(*m_loadAnswer);
        promise->finish();
    } else {
        m_loads.append(promise);
    }
    return future;
}

void FakeTaskStore::completeLoad(const TodoFile& file)
{
    Q_ASSERT(!m_loads.isEmpty());
    // Taken off the queue before it is finished, so a caller that resumes and loads again finds
    // only the loads still waiting.
    const auto promise = m_loads.takeFirst();
    promise->addResult(file);
    promise->finish();
}

void FakeTaskStore::failLoad(std::exception_ptr error)
{
    Q_ASSERT(!m_loads.isEmpty());
    fail(*m_loads.takeFirst(), error);
}

QFuture<void> FakeTaskStore::save(TodoFile file, qint64 revision)
{
    // Recorded before the outcome is known, so saves() also lists those that later fail or are
    // still waiting.
    m_saves.append(Save{std::move(file), revision});
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (m_automaticSaves)
        promise->finish();
    else
        m_pendingSaves.append(promise);
    return future;
}

void FakeTaskStore::completeSave()
{
    Q_ASSERT(!m_pendingSaves.isEmpty());
    m_pendingSaves.takeFirst()->finish();
}

void FakeTaskStore::failSave(std::exception_ptr error)
{
    Q_ASSERT(!m_pendingSaves.isEmpty());
    fail(*m_pendingSaves.takeFirst(), error);
}

QFuture<FakeTaskStore::Recovery> FakeTaskStore::prepareRecovery(QByteArray)
{
    return failedFuture<Recovery>(std::make_exception_ptr(StoreError::notLoaded()));
}

QFuture<TodoFile> FakeTaskStore::recover(Recovery)
{
    return failedFuture<TodoFile>(std::make_exception_ptr(StoreError::notLoaded()));
}

QFuture<void> FakeTaskStore::databaseBackup(QString)
{
    return failedFuture<void>(std::make_exception_ptr(StoreError::notLoaded()));
}

QFuture<QString> FakeTaskStore::originalDataURL()
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    promise.addResult(dataURL());
    promise.finish();
    return future;
}

} // namespace pelmora::test
