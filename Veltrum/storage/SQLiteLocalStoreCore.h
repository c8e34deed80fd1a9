#pragma once

#include "model/TaskFileEncoder.h"
#include "model/TodoFile.h"
#include "support/Clock.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {

class AppLog;
class SQLite;
class SQLiteSpace;

// The signed-out local space, synchronous: one space database at "data-v3/spaces/local/space.sqlite3"
// under the data folder holding the user's task file. Not synchronised: SQLiteLocalStore (or the task
// store's worker) runs one operation at a time, and only this object uses its connection.
//
// A first load fills an empty database once, from the legacy "tasks.json" or from the starter file. Every
// load and save checks that the legacy file is still what was recorded, and every save that the database
// still holds what this store last loaded or saved. A recovery replaces the whole database with one built
// from a chosen file, keeping copies of what it replaces in a fresh recovery folder.
class SQLiteLocalStoreCore {
public:
    // Touches no file. `log` receives the few events of a recovery; AppLog::shared() when none.
    SQLiteLocalStoreCore(QString root, std::shared_ptr<const Clock> clock, AppLog* log = nullptr);
    ~SQLiteLocalStoreCore();
    SQLiteLocalStoreCore(const SQLiteLocalStoreCore&) = delete;
    SQLiteLocalStoreCore& operator=(const SQLiteLocalStoreCore&) = delete;

    const QString& root() const { return m_root; }
    // root/"tasks.json", the legacy task file.
    const QString& sourceURL() const { return m_sourceURL; }
    // root/"data-v3/spaces/local/space.sqlite3".
    const QString& databaseURL() const { return m_databaseURL; }
    // The rolling backup next to the database.
    QString backupURL() const;

    // The open space database, opened on first use. DatabaseError::verificationFailed when the device
    // registry knows the space as ready but its file is gone (it must not be recreated empty).
    SQLiteSpace& open();
    // Throws StoreError::missingPrimaryWithBackup on a first start that finds only "tasks.backup.json",
    // StoreError::changedOnDisk when the legacy file no longer matches its record, the backup reader's
    // error for an invalid legacy file, and database and file errors. Nothing is written on failure.
    TodoFile load();
    // Ignores a revision that is not newer than the last saved one. StoreError::notLoaded before a
    // successful load; StoreError::changedOnDisk when the database or the legacy file changed behind the
    // store's back (the transaction rolls back; nothing changes).
    void save(const TodoFile& file, qint64 revision);
    // After a load: does ahead what the next save would do first with what was loaded (the database
    // state's records, the rolling backup's encoding of the loaded file). Changes nothing on disk and
    // never throws; whatever fails here, the save meets again and reports.
    void prepareSave() noexcept;
    // The legacy "tasks.json" while the database was never written, otherwise the database. Never throws.
    QString originalDataURL();
    // The lower-case SHA-256 of "" + the database's bytes + "-wal" + its write-ahead log's bytes.
    QString fingerprint() const;
    // Replaces the database by one built from `replacement` unless its files changed since `fingerprint`
    // was taken, then loads it. The old database files exactly as the fingerprint saw them (the
    // write-ahead log and its frames included) and "tasks.json" stay in "data-v3/backups/recovery-<UUID>".
    // StoreError::databaseInUse when another program still writes the database.
    TodoFile recover(const TodoFile& replacement, const QString& fingerprint);

    // A test seam: called at named points of a recovery ("copied": the live files are copied, the database
    // still open; "closed": it is closed; "built": the replacement is complete; "replacing": right before
    // the rename), so tests can change files at exactly those moments.
    void setRecoveryProbe(std::function<void(const QString& stage)> probe) { m_recoveryProbe = std::move(probe); }

private:
    // How folding the write-ahead log into the main file went when the live database was closed.
    enum class Checkpoint { done, busy, failed };
    // Checkpoints the live database into its main file and closes every connection of this store to it.
    // A checkpoint that fails is logged with its cause: the copies are already kept, and a damaged
    // database is what a recovery is for.
    Checkpoint closeLiveDatabase();
    AppLog& log() const;

    const QString m_root;
    const QString m_sourceURL;
    const QString m_databaseURL;
    const std::shared_ptr<const Clock> m_clock;
    AppLog* const m_log; // nullptr: AppLog::shared()

    std::unique_ptr<SQLiteSpace> m_space;
    // The device database's connection of the last load's registration, closed by the next preparation,
    // once the load answered: closing the last connection to a database checkpoints its log.
    std::unique_ptr<SQLite> m_registration;
    bool m_loaded = false;
    qint64 m_savedRevision = -1;
    std::optional<TodoFile> m_basis;
    TaskFileEncoder m_backupEncoder; // its last file is the last backup's content, or the loaded file
    std::function<void(const QString&)> m_recoveryProbe;
};

} // namespace veltrum
