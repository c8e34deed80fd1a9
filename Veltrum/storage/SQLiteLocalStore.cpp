/*
 * Hands each operation to one serial worker that runs it on the core, so callers get a future at
 * once and never wait for the disk here.
 */
#include "storage/SQLiteLocalStore.h"

namespace veltrum {

SQLiteLocalStore::SQLiteLocalStore(QString root, std::shared_ptr<const Clock> clock, AppLog* log)
    : m_core(std::make_unique<SQLiteLocalStoreCore>(std::move(root), std::move(clock), log)),
      m_executor(QStringLiteral("SQLiteLocalStore"))
{
}

SQLiteLocalStore::~SQLiteLocalStore() = default;

QFuture<TodoFile> SQLiteLocalStore::load()
{
    return m_executor.run([core = m_core.get()] { return core->load(); });
}

QFuture<void> SQLiteLocalStore::save(TodoFile file, qint64 revision)
{
    // The task owns the file because the core takes it by reference, after this call has returned.
    return m_executor.run([core = m_core.get(), file = std::move(file), revision] { core->save(file, revision); });
}

QFuture<QString> SQLiteLocalStore::originalDataURL()
{
    return m_executor.run([core = m_core.get()] { return core->originalDataURL(); });
}

QFuture<QString> SQLiteLocalStore::fingerprint()
{
    return m_executor.run([core = m_core.get()] { return core->fingerprint(); });
}

QFuture<TodoFile> SQLiteLocalStore::recover(TodoFile replacement, QString fingerprint)
{
    // The fingerprint is compared when the worker gets here, so a save queued earlier can change
    // the files first and end this in changedOnDisk.
    return m_executor.run([core = m_core.get(), replacement = std::move(replacement),
                           fingerprint = std::move(fingerprint)] { return core->recover(replacement, fingerprint); });
}

} // namespace veltrum
