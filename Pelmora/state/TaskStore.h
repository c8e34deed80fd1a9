#pragma once

#include "model/TodoFile.h"
#include "storage/StoreCore.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>

namespace veltrum {
class Store;
}

namespace pelmora {

// The local task store as the state sees it: the operations of veltrum's Store, each answering a future
// that carries the store's own error types. The program passes an adapter over a Store; tests pass a fake
// whose futures complete when the test says.
class TaskStore {
public:
    using Recovery = veltrum::StoreRecovery;

    virtual ~TaskStore() = default;

    // The store's main task file; its folder is the data folder.
    virtual QString url() const = 0;
    // The file that holds the local data now (the space database, or the single JSON file).
    virtual QString dataURL() const = 0;
    // The rolling backup "tasks.backup.json".
    virtual QString backupURL() const = 0;

    virtual QFuture<veltrum::TodoFile> load() = 0;
    // Writes only a revision newer than the last one saved.
    virtual QFuture<void> save(veltrum::TodoFile file, qint64 revision) = 0;
    virtual QFuture<Recovery> prepareRecovery(QByteArray bytes) = 0;
    virtual QFuture<veltrum::TodoFile> recover(Recovery recovery) = 0;
    virtual QFuture<void> databaseBackup(QString destination) = 0;
    virtual QFuture<QString> originalDataURL() = 0;

    // The adapter the program uses.
    static std::shared_ptr<TaskStore> over(std::unique_ptr<veltrum::Store> store);
};

} // namespace pelmora
