#pragma once

#include "state/TaskStore.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <exception>
#include <memory>
#include <optional>

namespace pelmora::test {

// A task store whose calls wait until the test answers them, oldest first, as the real store's worker
// serves them. Loads and saves can also be answered at once. Pending calls still open when the fake goes
// fail with StoreError::notLoaded, so no awaiting coroutine is left hanging.
class FakeTaskStore final : public TaskStore {
public:
    struct Save {
        veltrum::TodoFile file;
        qint64 revision = 0;
    };

    explicit FakeTaskStore(QString folder = QStringLiteral("/nonexistent/pelmora-fake"));
    ~FakeTaskStore() override;

    QString url() const override;
    QString dataURL() const override;
    QString backupURL() const override;
    QFuture<veltrum::TodoFile> load() override;
    QFuture<void> save(veltrum::TodoFile file, qint64 revision) override;
    QFuture<Recovery> prepareRecovery(QByteArray bytes) override;
    QFuture<veltrum::TodoFile> recover(Recovery recovery) override;
    QFuture<void> databaseBackup(QString destination) override;
    QFuture<QString> originalDataURL() override;

    // Loads: answered at once with this file when set, else they wait.
    void setLoadAnswer(std::optional<veltrum::TodoFile> file) { m_loadAnswer = std::move(file); }
    int loadCalls() const { return m_loadCalls; }
    int pendingLoads() const { return int(m_loads.size()); }
    void completeLoad(const veltrum::TodoFile& file);
    void failLoad(std::exception_ptr error);

    // Saves: every call is recorded; answered at once when automatic, else they wait.
    void setAutomaticSaves(bool automatic) { m_automaticSaves = automatic; }
    const QList<Save>& saves() const { return m_saves; }
    int pendingSaves() const { return int(m_pendingSaves.size()); }
    void completeSave();
    void failSave(std::exception_ptr error);

    // Fails every call still waiting. A coroutine awaiting one holds this store, so the destructor alone
    // would never come: tests call this when they tear down.
    void abandonPending();

private:
    QString m_folder;
    std::optional<veltrum::TodoFile> m_loadAnswer;
    int m_loadCalls = 0;
    QList<std::shared_ptr<QPromise<veltrum::TodoFile>>> m_loads;
    bool m_automaticSaves = false;
    QList<Save> m_saves;
    QList<std::shared_ptr<QPromise<void>>> m_pendingSaves;
};

} // namespace pelmora::test
