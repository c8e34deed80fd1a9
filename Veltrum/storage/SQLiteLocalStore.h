#pragma once

#include "storage/SQLiteLocalStoreCore.h"
#include "support/SerialExecutor.h"

#include <QFuture>

namespace veltrum {

// The signed-out local space store as an actor: every call runs SQLiteLocalStoreCore's operation of the
// same name on this store's worker, one at a time in call order; errors travel through the future with
// their own type. The task store does not use this wrapper: it runs a core of its own on its own worker,
// so that its operations and the local store's never interleave.
class SQLiteLocalStore {
public:
    SQLiteLocalStore(QString root, std::shared_ptr<const Clock> clock, AppLog* log = nullptr);
    // Finishes the calls already made, then closes the connection.
    ~SQLiteLocalStore();
    SQLiteLocalStore(const SQLiteLocalStore&) = delete;
    SQLiteLocalStore& operator=(const SQLiteLocalStore&) = delete;

    const QString& root() const { return m_core->root(); }
    const QString& sourceURL() const { return m_core->sourceURL(); }
    const QString& databaseURL() const { return m_core->databaseURL(); }

    QFuture<TodoFile> load();
    QFuture<void> save(TodoFile file, qint64 revision);
    QFuture<QString> originalDataURL();
    QFuture<QString> fingerprint();
    QFuture<TodoFile> recover(TodoFile replacement, QString fingerprint);

private:
    std::unique_ptr<SQLiteLocalStoreCore> m_core;
    // Declared last so it goes first: its destructor runs the queued calls while the core still exists.
    SerialExecutor m_executor;
};

} // namespace veltrum
