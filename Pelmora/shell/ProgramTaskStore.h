#pragma once

#include "state/TaskStore.h"

#include <QString>
#include <memory>
#include <optional>

namespace pelmora {

// The task store as the delegate hands it to the state. It passes every call on, and adds two things:
// - the English sentence of the last failed load, which the harness's load-failed line reports whatever
//   the interface language is;
// - close() at the end of the program. A task that awaits the store when the event loop ends is never
//   resumed and keeps holding this object; closing lets the store finish the calls already made and stop
//   its worker, which must not run on while the process tears down its statics.
class ProgramTaskStore final : public TaskStore {
public:
    explicit ProgramTaskStore(std::shared_ptr<TaskStore> store);
    ~ProgramTaskStore() override;

    // Waits for the calls already made and lets the wrapped store go. No call may follow.
    void close();

    // Cleared by a load that succeeds.
    std::optional<QString> lastLoadFailure() const { return *m_lastLoadFailure; }

    QString url() const override { return m_store->url(); }
    QString dataURL() const override { return m_store->dataURL(); }
    QString backupURL() const override { return m_store->backupURL(); }
    QFuture<veltrum::TodoFile> load() override;
    QFuture<void> save(veltrum::TodoFile file, qint64 revision) override;
    QFuture<Recovery> prepareRecovery(QByteArray bytes) override;
    QFuture<veltrum::TodoFile> recover(Recovery recovery) override;
    QFuture<void> databaseBackup(QString destination) override;
    QFuture<QString> originalDataURL() override;

private:
    std::shared_ptr<TaskStore> m_store;
    // Shared with the continuation, which may outlive this object.
    std::shared_ptr<std::optional<QString>> m_lastLoadFailure;
};

} // namespace pelmora
