/*
 * Passes each call on to the wrapped store and, in load(), also notes why the latest load failed.
 * The note sits in a shared slot that the load's continuation writes and lastLoadFailure() reads,
 * so a load finishing after this object has gone still has somewhere to write. The forwarding
 * methods use the wrapped store without a check, so none of them may be called once close() has
 * emptied the pointer.
 */
#include "shell/ProgramTaskStore.h"

#include "support/Error.h"

#include <QFuture>

namespace pelmora {

ProgramTaskStore::ProgramTaskStore(std::shared_ptr<TaskStore> store)
    : m_store(std::move(store)), m_lastLoadFailure(std::make_shared<std::optional<QString>>())
{
}

ProgramTaskStore::~ProgramTaskStore() = default;

void ProgramTaskStore::close()
{
    // The last owner of the real store: releasing it joins its worker.
    m_store.reset();
}

QFuture<veltrum::TodoFile> ProgramTaskStore::load()
{
    // The continuation runs where the load finishes and rethrows, so the state sees the error unchanged.
    return m_store->load().then(QtFuture::Launch::Sync,
                                [failure = m_lastLoadFailure](QFuture<veltrum::TodoFile> finished) {
                                    try {
                                        veltrum::TodoFile file = finished.result();
                                        // Reached only when result() did not throw, so an earlier
                                        // failure's text stays readable until a load has really
                                        // succeeded.
                                        failure->reset();
                                        return file;
                                    } catch (const veltrum::Error& error) {
                                        *failure = error.description();
                                        // A bare throw passes on the same exception object, so its
                                        // concrete type survives for the caller's own handlers.
                                        throw;
                                    } catch (const std::exception& error) {
                                        *failure = QString::fromUtf8(error.what());
                                        throw;
                                    }
                                });
}

QFuture<void> ProgramTaskStore::save(veltrum::TodoFile file, qint64 revision)
{
    return m_store->save(std::move(file), revision);
}

QFuture<TaskStore::Recovery> ProgramTaskStore::prepareRecovery(QByteArray bytes)
{
    return m_store->prepareRecovery(std::move(bytes));
}

QFuture<veltrum::TodoFile> ProgramTaskStore::recover(Recovery recovery)
{
    return m_store->recover(std::move(recovery));
}

QFuture<void> ProgramTaskStore::databaseBackup(QString destination)
{
    return m_store->databaseBackup(std::move(destination));
}

QFuture<QString> ProgramTaskStore::originalDataURL()
{
    return m_store->originalDataURL();
}

} // namespace pelmora
