/*
 * Turns each call into a job on one serial executor and hands back its future, so the file and
 * database work is done away from the calling thread. The jobs hold the core as a plain pointer,
 * which is valid because the executor finishes its queue before the core is destroyed. Arguments
 * are moved into the job, so a queued call keeps the values it was given.
 */
#include "storage/Store.h"

#include <QStandardPaths>

namespace veltrum {

std::unique_ptr<Store> Store::forFile(QString url, AppLog* log)
{
    return std::unique_ptr<Store>(new Store(StoreCore::forFile(std::move(url), log)));
}

std::unique_ptr<Store> Store::forRoot(const QString& root, std::shared_ptr<const Clock> clock, AppLog* log)
{
    return std::unique_ptr<Store>(new Store(StoreCore::forRoot(root, std::move(clock), log)));
}

Store::Store(std::unique_ptr<StoreCore> core) : m_core(std::move(core)), m_executor(QStringLiteral("Store"))
{
}

Store::~Store() = default;

QString Store::defaultURL()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Marvolt/tasks.json");
}

QFuture<TodoFile> Store::load()
{
    // The second job's future is dropped without losing an error, because prepareSave is noexcept.
    // The caller's future is ready as soon as the load itself ends.
    QFuture<TodoFile> loaded = m_executor.run([core = m_core.get()] { return core->load(); });
    // Right behind the load, while its caller shows what was loaded: a save coming later then finds it
    // done, one coming sooner waits for it as it would have done it itself.
    m_executor.run([core = m_core.get()] { core->prepareSave(); });
    return loaded;
}

QFuture<void> Store::save(TodoFile file, qint64 revision)
{
    // The revision travels with the file so that the core can skip a save that is not newer than
    // the last one written.
    return m_executor.run([core = m_core.get(), file = std::move(file), revision] { core->save(file, revision); });
}

QFuture<Store::Recovery> Store::prepareRecovery(QByteArray bytes)
{
    return m_executor.run([core = m_core.get(), bytes = std::move(bytes)] { return core->prepareRecovery(bytes); });
}

QFuture<TodoFile> Store::recover(Recovery recovery)
{
    return m_executor.run([core = m_core.get(), recovery = std::move(recovery)] { return core->recover(recovery); });
}

QFuture<void> Store::databaseBackup(QString destination)
{
    return m_executor.run(
        [core = m_core.get(), destination = std::move(destination)] { core->databaseBackup(destination); });
}

QFuture<QString> Store::originalDataURL()
{
    return m_executor.run([core = m_core.get()] { return core->originalDataURL(); });
}

} // namespace veltrum
