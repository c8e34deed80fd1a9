/*
 * Puts a veltrum::Store behind the TaskStore interface by handing each call straight on, so
 * results, futures and errors are the store's own. The adapter class is visible only here, and
 * callers get one through the factory at the end.
 */
#include "state/TaskStore.h"

#include "storage/Store.h"

namespace pelmora {

namespace {

class StoreAdapter final : public TaskStore {
public:
    explicit StoreAdapter(std::unique_ptr<veltrum::Store> store) : m_store(std::move(store)) {}

    QString url() const override { return m_store->url(); }
    QString dataURL() const override { return m_store->dataURL(); }
    QString backupURL() const override { return m_store->backupURL(); }
    QFuture<veltrum::TodoFile> load() override { return m_store->load(); }
    QFuture<void> save(veltrum::TodoFile file, qint64 revision) override
    {
        return m_store->save(std::move(file), revision);
    }
    QFuture<Recovery> prepareRecovery(QByteArray bytes) override { return m_store->prepareRecovery(std::move(bytes)); }
    QFuture<veltrum::TodoFile> recover(Recovery recovery) override { return m_store->recover(std::move(recovery)); }
    QFuture<void> databaseBackup(QString destination) override
    {
        return m_store->databaseBackup(std::move(destination));
    }
    QFuture<QString> originalDataURL() override { return m_store->originalDataURL(); }

private:
    // Sole owner: the store is destroyed with the adapter, once the last shared_ptr to it is gone.
    std::unique_ptr<veltrum::Store> m_store;
};

} // namespace

std::shared_ptr<TaskStore> TaskStore::over(std::unique_ptr<veltrum::Store> store)
{
    // `store` must not be null, since each method of the adapter calls through it.
    return std::make_shared<StoreAdapter>(std::move(store));
}

} // namespace pelmora
