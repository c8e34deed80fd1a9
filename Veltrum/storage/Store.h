#pragma once

#include "storage/StoreCore.h"
#include "support/SerialExecutor.h"

#include <QFuture>

namespace veltrum {

// The one store through which the application reads and writes the signed-out user's data, as an actor:
// every call runs StoreCore's operation of the same name on this store's worker, one at a time in call
// order, and hands back a future; errors travel through it with their own type. In database mode the
// local space store's operations run inside those calls, on the same worker, so one operation at a time
// touches the database.
class Store {
public:
    using Recovery = StoreRecovery;

    // Single-file mode over one JSON task file (the `--fixture` runs). Touches no file.
    static std::unique_ptr<Store> forFile(QString url, AppLog* log = nullptr);
    // Database mode over the data folder: the local space database "data-v3/spaces/local/space.sqlite3".
    // Touches no file.
    static std::unique_ptr<Store> forRoot(const QString& root, std::shared_ptr<const Clock> clock,
                                          AppLog* log = nullptr);
    // Finishes the calls already made.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The standard task file: the application data folder's "Marvolt/tasks.json"; its folder is the
    // default data folder.
    static QString defaultURL();

    // Fixed for the store's life; readable without waiting for the worker.
    const QString& url() const { return m_core->url(); }
    const QString& backupURL() const { return m_core->backupURL(); }
    const QString& dataURL() const { return m_core->dataURL(); }

    QFuture<TodoFile> load();
    QFuture<void> save(TodoFile file, qint64 revision);
    QFuture<Recovery> prepareRecovery(QByteArray bytes);
    QFuture<TodoFile> recover(Recovery recovery);
    QFuture<void> databaseBackup(QString destination);
    QFuture<QString> originalDataURL();

private:
    explicit Store(std::unique_ptr<StoreCore> core);

    std::unique_ptr<StoreCore> m_core;
    // Declared last so it goes first: its destructor runs the queued calls while the core still exists.
    SerialExecutor m_executor;
};

} // namespace veltrum
