#pragma once

#include "model/TaskFileEncoder.h"
#include "model/TodoFile.h"
#include "storage/SQLValue.h"
#include "storage/SpaceIdentity.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <future>
#include <memory>
#include <optional>

namespace veltrum {

class SQLite;
class SQLiteSpace;

// What ties a space database to the data files that came before it and to the device database: the
// one-time import of a legacy source (with a verbatim copy under "data-v3/backups"), the check that the
// source has not changed behind the application's back, the record of a space that started without one,
// the rolling backup next to a space database, and the registration in the device database.
//
// Paths are file system paths; `root` is the data folder. Statements on the space run on the space's own
// connection: the callers wrap checkSource, importSource, rememberAbsence and rollingBackup in their write
// transaction and call registerSpace after it committed. No state; the callers serialise.
//
// A recorded source is matched by its place inside the data folder, not by its absolute path, so a data
// folder that was moved (a new home, a restored backup, another data directory) keeps its records. The
// absolute path is still what is stored, as older databases hold it.
namespace DatabaseMigration {

inline const QString formatTodoFile = QStringLiteral("TodoFile");
inline const QString formatSavedSpace = QStringLiteral("SavedSpace");
inline const QString formatRecoveredSource = QStringLiteral("recovered-source");
inline const QString formatAbsent = QStringLiteral("absent");

// The label of "no legacy source" in the folder of a space database; never created as a file.
inline const QString absenceLabelName = QStringLiteral("legacy-source.absent.json");
// The rolling one-generation backup next to a space database.
inline const QString rollingBackupName = QStringLiteral("tasks.backup.json");

// Before a space database is opened: DatabaseError::verificationFailed when its file is missing although
// the device registry lists the space as ready (it must not be recreated empty).
void protectMissingDatabase(const QString& database, const SpaceIdentity& identity, const QString& root,
                            std::shared_ptr<const Clock> clock);

// The legacy source that belongs to the space: the recorded one (at its place in the current data folder),
// the absence label, or `defaultSource`. DatabaseError::identityMismatch when the recorded source belongs
// to another place.
QString legacySource(const QString& defaultSource, SQLiteSpace& space, const QString& root);

// StoreError::changedOnDisk when the source no longer matches its record: changed, removed, or present
// although recorded absent. A source without record passes.
void checkSource(const QString& source, SQLiteSpace& space, const QString& root);

// Records the import of `bytes` (read from `source`; the caller has just written the space from them):
// verbatim copy "data-v3/backups/legacy-<sha256>.json" (0600, never overwritten), the counts of live rows
// and the legacy_imports row. StoreError::changedOnDisk when the source changed meanwhile,
// DatabaseError::verificationFailed when the copy does not read back identical.
void importSource(const QByteArray& bytes, const QString& source, SQLiteSpace& space, const QString& root,
                  const QString& format);

// Records that the space started without this source; StoreError::changedOnDisk when it exists after all.
// Repeating it changes nothing.
void rememberAbsence(const QString& source, SQLiteSpace& space);

// Writes `previous` atomically as "tasks.backup.json" (0600) next to the database when it exists and
// differs from `next`.
void rollingBackup(const std::optional<TodoFile>& previous, const TodoFile& next, const QString& database);

// A rolling backup being written on a thread of its own, so that its file write and sync overlap the
// caller's database write. The caller waits for it before committing; destroying it unwaited still waits
// and drops the write's error.
class PendingBackup {
public:
    PendingBackup() = default;
    explicit PendingBackup(std::future<void> done) : m_done(std::move(done)) {}
    PendingBackup(PendingBackup&&) = default;
    PendingBackup& operator=(PendingBackup&&) = delete;
    ~PendingBackup();

    // Returns once the file is in place (at once when there was nothing to write); throws the write's
    // error. Only the first call waits.
    void wait();

private:
    std::future<void> m_done;
};

// rollingBackup() for a store that saves again and again: its encoder encodes only the items that changed
// since its last file, here on the calling thread, so encoding errors are thrown from this call; joining
// the text and writing the file go on in the background.
[[nodiscard]] PendingBackup startRollingBackup(const std::optional<TodoFile>& previous, const TodoFile& next,
                                               const QString& database, TaskFileEncoder& encoder);

// Records the space as ready in the device database, with its imports as migration runs; activates the
// local space when no space is active. Times come from the space's clock. ("register" is a keyword here.)
void registerSpace(SQLiteSpace& space, const QString& root);
// The same through `device`, the device database's connection: opened into it when none is given, and
// left open for the caller.
void registerSpace(SQLiteSpace& space, const QString& root, std::unique_ptr<SQLite>& device);
// The device database's connection for a registration to come, opened ahead of it: none when the file does
// not exist yet or does not open (the registration then opens it, and reports what fails). Writes nothing.
std::unique_ptr<SQLite> openDeviceAhead(const QString& root, const std::shared_ptr<const Clock>& clock) noexcept;

// Every space_registry row, or nothing when there is no device database yet.
QList<SQLRow> registeredSpaces(const QString& root, std::shared_ptr<const Clock> clock);

// A legacy task file as it goes into a space: read as a backup (versions 1 and 2, tag cleaning), repaired
// to the storage limits (a blank title or name becomes "Untitled", over-long texts are cut on a scalar
// boundary), then given the backup checks, whose BackupError is thrown. One old empty title or project
// name must not block start-up.
TodoFile legacyFile(const QByteArray& bytes);

// The one-time import of a legacy task file inside the caller's transaction: legacyFile, the space's
// writeFile, then importSource with the original bytes in format "TodoFile".
void importTaskFile(const QByteArray& bytes, const QString& source, SQLiteSpace& space, const QString& root);

} // namespace DatabaseMigration
} // namespace veltrum
