/*
 * Puts a serial worker in front of AccountSpaceStoreCore. The constructors build the core on the
 * calling thread and copy its paths and identity; after that the operations reach the core through
 * tasks on m_executor, so the core needs no locking of its own. Arguments move into the task,
 * because the caller's copies may be gone when it runs.
 */
#include "syncstore/AccountSpaceStore.h"

namespace veltrum {

AccountSpaceStore::AccountSpaceStore(QString url, Options options)
    : m_core(std::make_unique<AccountSpaceStoreCore>(std::move(url), std::move(options))), m_url(m_core->url()),
      m_executor(QStringLiteral("AccountSpace"))
{
}

// m_core is declared first, so the later members can copy from it. The copies let the getters
// answer without touching the core while the worker uses it.
AccountSpaceStore::AccountSpaceStore(const QString& accountID, const QString& origin, QString root,
                                     std::shared_ptr<const Clock> clock, Options options)
    : m_core(std::make_unique<AccountSpaceStoreCore>(accountID, origin, std::move(root), std::move(clock),
                                                     std::move(options))),
      m_url(m_core->url()), m_identity(m_core->identity()), m_root(m_core->root()), m_legacyURL(m_core->legacyURL()),
      m_executor(QStringLiteral("AccountSpace"))
{
}

AccountSpaceStore::~AccountSpaceStore() = default;

QFuture<std::optional<QString>> AccountSpaceStore::sourceURL()
{
    return m_executor.run([core = m_core.get()] { return core->sourceURL(); });
}

QFuture<std::optional<SavedSpace>> AccountSpaceStore::read()
{
    return m_executor.run([core = m_core.get()] { return core->read(); });
}

QFuture<std::optional<SavedSpace>> AccountSpaceStore::mutate(Change change)
{
    // `change` runs on the worker, so what it captures must live until the future finishes. It
    // must not wait for another call on this store, which could not start until this one ends.
    return m_executor.run([core = m_core.get(), change = std::move(change)] { return core->mutate(change); });
}

QFuture<std::optional<AccountSpaceStore::PreparedRequest>> AccountSpaceStore::prepareRequest()
{
    return m_executor.run([core = m_core.get()] { return core->prepareRequest(); });
}

QFuture<void> AccountSpaceStore::markSent(QString id)
{
    return m_executor.run([core = m_core.get(), id = std::move(id)] { core->markSent(id); });
}

QFuture<void> AccountSpaceStore::discardRejectedRequest(QByteArray body)
{
    return m_executor.run([core = m_core.get(), body = std::move(body)] { core->discardRejectedRequest(body); });
}

QFuture<std::optional<SavedSpace>> AccountSpaceStore::finishRequest(QString id, Change change)
{
    return m_executor.run([core = m_core.get(), id = std::move(id), change = std::move(change)] {
        return core->finishRequest(id, change);
    });
}

QFuture<void> AccountSpaceStore::databaseBackup(QString destination)
{
    return m_executor.run(
        [core = m_core.get(), destination = std::move(destination)] { core->databaseBackup(destination); });
}

QFuture<QString> AccountSpaceStore::originalDataURL()
{
    return m_executor.run([core = m_core.get()] { return core->originalDataURL(); });
}

} // namespace veltrum
