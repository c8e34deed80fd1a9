#pragma once

#include "model/TodoFile.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace veltrum {

class AppLog;
class SQLiteLocalStoreCore;

// What a recovery captured when it was prepared; recover() goes on only while the files still match it.
struct StoreRecovery {
    // Decoded, normalised and validated.
    TodoFile replacement;
    // The task file's bytes; none when it did not exist.
    std::optional<QByteArray> original;
    // The backup's bytes; none when it did not exist.
    std::optional<QByteArray> backup;
    // Database mode only.
    std::optional<QString> databaseFingerprint;

    friend bool operator==(const StoreRecovery&, const StoreRecovery&) = default;
};

// The task store's operations, synchronous; Store runs them one at a time on its worker. Two modes, fixed
// at creation: database mode over the local space database, and single-file mode over one JSON task file
// (the diagnostic fixture runs). In single-file mode the store writes next to the file it was given.
class StoreCore {
public:
    using Recovery = StoreRecovery;

    // Single-file mode. Touches no file. `log` receives the "storage" events; AppLog::shared() by default.
    static std::unique_ptr<StoreCore> forFile(QString url, AppLog* log = nullptr);
    // Database mode over the data folder: load, save and originalDataURL go to the local space store.
    // Touches no file.
    static std::unique_ptr<StoreCore> forRoot(const QString& root, std::shared_ptr<const Clock> clock,
                                              AppLog* log = nullptr);

    ~StoreCore();
    StoreCore(const StoreCore&) = delete;
    StoreCore& operator=(const StoreCore&) = delete;

    // Single-file mode: the task file, "tasks.backup.json" beside it, and the task file again. Database
    // mode: root/"tasks.json" (the legacy file), the rolling backup next to the database, the database.
    const QString& url() const { return m_url; }
    const QString& backupURL() const { return m_backupURL; }
    const QString& dataURL() const { return m_dataURL; }
    bool isDatabaseMode() const { return m_database != nullptr; }
    // The local space store of database mode; nullptr in single-file mode.
    SQLiteLocalStoreCore* database() const { return m_database.get(); }

    // Throws StoreError (missingPrimaryWithBackup, unsupportedVersion, duplicateIdentifiers), JSONError
    // for bytes that are not a task file, FileError.
    TodoFile load();
    // Ignores a revision that is not newer than the last saved one. StoreError::notLoaded before a
    // successful load, StoreError::changedOnDisk when the file is not what this store last read or wrote.
    void save(const TodoFile& file, qint64 revision);
    // After a load, in database mode: does ahead what the next save would do first (see
    // SQLiteLocalStoreCore::prepareSave). Changes nothing on disk and never throws.
    void prepareSave() noexcept;
    // Decodes the bytes and captures what is on disk now; writes nothing.
    Recovery prepareRecovery(const QByteArray& bytes);
    // Replaces the data with the recovery's replacement unless a file changed since it was prepared.
    TodoFile recover(const Recovery& recovery);
    // Copies the local space database; StoreError::noDatabase in single-file mode.
    void databaseBackup(const QString& destination);
    // The file to export as the user's original data. Never throws.
    QString originalDataURL();

    // The decoding of a task file's bytes: version 1 or 2 only, tag identifiers checked, tags cleaned,
    // then validate().
    static TodoFile decode(const QByteArray& bytes);
    // The same, also giving the file's header version (1 or 2).
    static TodoFile decode(const QByteArray& bytes, qint64* headerVersion);
    // Version 2 and no duplicate identifiers (tags, values within a tag, tasks, projects, subtasks within
    // a task); nothing else.
    static void validate(const TodoFile& file);

private:
    StoreCore(QString url, QString backupURL, QString dataURL, AppLog* log,
              std::unique_ptr<SQLiteLocalStoreCore> database = nullptr);

    QString siblingPath(const QString& name) const;
    AppLog& log() const;

    const QString m_url;
    const QString m_backupURL;
    const QString m_dataURL;
    AppLog* const m_log; // nullptr: AppLog::shared()
    const std::unique_ptr<SQLiteLocalStoreCore> m_database;

    // Single-file mode state.
    bool m_loaded = false;
    std::optional<QByteArray> m_diskData;
    qint64 m_savedRevision = -1;
    std::optional<QString> m_version1BackupURL;
};

} // namespace veltrum
