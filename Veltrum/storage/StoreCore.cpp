/*
 * Loads, checks, saves and recovers the task data, either by handing the call to the local space
 * database or by working on one JSON file. In file mode the bytes last read or written are
 * remembered, and a save goes on only while the file still holds exactly those, so an outside edit
 * is not overwritten. A load or a recovery must succeed before the first save. Recovery has two
 * steps: one captures the files, the other compares them again before replacing anything. The
 * state has no lock, so calls must come one at a time.
 */
#include "storage/StoreCore.h"

#include "log/AppLog.h"
#include "model/TagRules.h"
#include "storage/DatabaseError.h"
#include "storage/SQLiteLocalStoreCore.h"
#include "storage/SQLiteSpace.h"
#include "storage/StoreError.h"
#include "support/Files.h"
#include "support/Json.h"
#include "support/Uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrum {

namespace {

const QString storageModule = QStringLiteral("storage");

// The "version" of a parsed task file, read before the full decoding; other keys are ignored.
qint64 headerVersion(const JSON& parsed)
{
    return JSONReader(parsed, QString()).integer(QStringLiteral("version"));
}

// True when no two items give the same key; stops at the first repeat, and an empty list passes.
template <typename T, typename Key> bool distinct(const QList<T>& items, Key key)
{
    QSet<Uuid> seen;
    seen.reserve(items.size());
    for (const T& item : items) {
        const Uuid id = key(item);
        if (seen.contains(id))
            return false;
        seen.insert(id);
    }
    return true;
}

QString folderOf(const QString& path)
{
    // For a bare name such as "tasks.json" this is ".", so sibling files land in the current
    // folder.
    return QFileInfo(path).path();
}

// The fixture files of the single-file mode keep the platform's default permissions: folders and files
// are created through the umask, never chmod-ed (Files:: sets exact modes, meant for the data folder).
void createFolderWithDefaultMode(const QString& path)
{
    const QByteArray full = QFile::encodeName(path);
    // Starting after a leading slash keeps the root from being taken as an empty first part.
    // "/a/b" makes "/a" and then "/a/b"; a doubled or trailing slash gives a part ending in '/',
    // which is skipped.
    qsizetype pos = full.startsWith('/') ? 1 : 0;
    while (pos <= full.size()) {
        const qsizetype slash = full.indexOf('/', pos);
        const QByteArray part = slash < 0 ? full : full.left(slash);
        pos = slash < 0 ? full.size() + 1 : slash + 1;
        if (part.isEmpty() || part.endsWith('/'))
            continue;
        if (::mkdir(part.constData(), 0777) == 0)
            continue;
        // Saved before stat can overwrite errno. A folder that already exists is the normal case;
        // stat follows links, so a link to a folder is accepted too.
        const int error = errno;
        struct stat st {};
        if (error != EEXIST || ::stat(part.constData(), &st) != 0)
            throw FileError(QStringLiteral("create the folder"), QFile::decodeName(part), error);
        if (!S_ISDIR(st.st_mode))
            throw FileError(QStringLiteral("create the folder"), QFile::decodeName(part), ENOTDIR);
    }
}

// Writes a new file, refusing to replace anything that stands at the path (a link included).
void createExclusiveWithDefaultMode(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    // An open interrupted by a signal has created nothing, so it is tried again.
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileError(QStringLiteral("create"), path, errno);
    // Always throws, so the code after a call to it runs only on success. The error is passed by
    // value because close and unlink may change errno.
    const auto failAndRemove = [&](int error) {
        ::close(fd);
        // Ours and incomplete: a half-written copy must not pass for a whole one.
        ::unlink(native.constData());
        throw FileError(QStringLiteral("write"), path, error);
    };
    // One write may take fewer bytes than asked for, so the loop goes on from where the last one
    // stopped.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failAndRemove(errno);
        }
        written += n;
    }
    // The copy must be on disk before recover replaces the file it was made from.
    if (::fsync(fd) != 0)
        failAndRemove(errno);
    // failAndRemove would close the descriptor a second time, and Linux has released it even when
    // close reports an error.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw FileError(QStringLiteral("write"), path, error);
    }
    // Makes the new name durable as well; syncing the file alone does not cover its folder entry.
    Files::fsyncDirectory(folderOf(path));
}

} // namespace

StoreCore::StoreCore(QString url, QString backupURL, QString dataURL, AppLog* log,
                     std::unique_ptr<SQLiteLocalStoreCore> database)
    : m_url(std::move(url)), m_backupURL(std::move(backupURL)), m_dataURL(std::move(dataURL)), m_log(log),
      m_database(std::move(database))
{
}

StoreCore::~StoreCore() = default;

std::unique_ptr<StoreCore> StoreCore::forFile(QString url, AppLog* log)
{
    // Both paths are taken from url before it is moved away below. "/d/x.json" gives the backup
    // "/d/tasks.backup.json".
    const QString backup = folderOf(url) + QStringLiteral("/tasks.backup.json");
    const QString data = url;
    return std::unique_ptr<StoreCore>(new StoreCore(std::move(url), backup, data, log));
}

std::unique_ptr<StoreCore> StoreCore::forRoot(const QString& root, std::shared_ptr<const Clock> clock, AppLog* log)
{
    auto database = std::make_unique<SQLiteLocalStoreCore>(root, std::move(clock), log);
    // The paths are read while this function still owns the database, which is moved into the
    // store below.
    QString url = database->sourceURL();
    QString backup = database->backupURL();
    QString data = database->databaseURL();
    return std::unique_ptr<StoreCore>(
        new StoreCore(std::move(url), std::move(backup), std::move(data), log, std::move(database)));
}

AppLog& StoreCore::log() const
{
    // Resolved only when something is recorded: a store that never records starts no shared logger.
    return m_log ? *m_log : AppLog::shared();
}

QString StoreCore::siblingPath(const QString& name) const
{
    return folderOf(m_url) + QLatin1Char('/') + name;
}

TodoFile StoreCore::decode(const QByteArray& bytes)
{
    return decode(bytes, nullptr);
}

TodoFile StoreCore::decode(const QByteArray& bytes, qint64* headerVersionOut)
{
    // Parsed once: the header version and the data come from the same tree.
    JSON parsed = JSON::parse(bytes);
    // Checked before the full decoding, so a file of version 3 is reported as unsupported and not
    // as malformed.
    const qint64 version = headerVersion(parsed);
    if (version != 1 && version != 2)
        throw StoreError::unsupportedVersion(version);
    if (headerVersionOut)
        *headerVersionOut = version;
    TodoFile decoded = TodoFile::decodeSupportedTree(std::move(parsed), version);
    if (!TagRules::hasUniqueIdentifiers(decoded))
        throw StoreError::duplicateIdentifiers();
    TodoFile file = TagRules::normalized(std::move(decoded));
    // Accepts the current version only, so a version 1 file gets through because the steps above
    // have raised its version.
    validate(file);
    return file;
}

void StoreCore::validate(const TodoFile& file)
{
    if (file.version != TodoFile::currentVersion)
        throw StoreError::unsupportedVersion(file.version);
    bool unique = TagRules::hasUniqueIdentifiers(file) &&
                  distinct(file.tasks, [](const TodoTask& t) { return t.id; }) &&
                  distinct(file.projects, [](const Project& p) { return p.id; });
    // Each task is checked by itself: the same subtask id under two different tasks passes. The
    // loop ends at the first duplicate.
    for (qsizetype i = 0; unique && i < file.tasks.size(); ++i)
        unique = distinct(file.tasks[i].subtasks, [](const Subtask& s) { return s.id; });
    if (!unique)
        throw StoreError::duplicateIdentifiers();
}

TodoFile StoreCore::load()
{
    if (m_database)
        return m_database->load();
    // Cleared first and set again only at the end, so a failed reload also blocks saving, even
    // after an earlier good load.
    m_loaded = false;
    m_version1BackupURL.reset();

    const std::optional<QByteArray> bytes = Files::readIfExists(m_url);
    TodoFile result;
    std::optional<QString> version1Backup;
    if (!bytes) {
        // Starter data here would hide the loss of the real file, so the load fails instead.
        if (Files::exists(m_backupURL))
            throw StoreError::missingPrimaryWithBackup();
        // Not written: the first save creates the file.
        result = TodoFile::starter();
    } else {
        qint64 version = 0;
        result = decode(*bytes, &version);
        // Only the name is chosen here; the copy is written by the next save that gets past its
        // checks.
        if (version == 1)
            version1Backup = siblingPath(QStringLiteral("tasks.v1-backup-%1.json").arg(Uuid::generate().upper()));
    }

    // Empty when there was no file, and save then expects that there still is none.
    m_diskData = bytes;
    m_version1BackupURL = version1Backup;
    // Below every revision from 0 up, so the first save after a load is not skipped.
    m_savedRevision = -1;
    m_loaded = true;
    log().record(storageModule, QStringLiteral("loaded"), LogLevel::info);
    return result;
}

void StoreCore::prepareSave() noexcept
{
    if (m_database)
        m_database->prepareSave();
}

void StoreCore::save(const TodoFile& file, qint64 revision)
{
    if (m_database)
        return m_database->save(file, revision);
    if (!m_loaded)
        throw StoreError::notLoaded();
    // After revision 5 was saved, 5 and 4 return without writing, and 6 goes on.
    if (m_savedRevision >= revision)
        return;
    validate(file);

    // Compares presence as well as content: a file that appeared or vanished since the load counts
    // as changed.
    const std::optional<QByteArray> current = Files::readIfExists(m_url);
    if (current != m_diskData)
        throw StoreError::changedOnDisk();

    // Encoded before anything is written, so an encoding error leaves the disk as it was.
    const QByteArray encoded = file.encode();
    createFolderWithDefaultMode(folderOf(m_url));
    if (m_version1BackupURL && current)
        Files::writeAtomically(*m_version1BackupURL, *current);
    // The old bytes are copied before the file is replaced. When nothing changed, the backup is
    // left alone and keeps the older version instead of becoming a copy of the current one.
    if (current && *current != encoded)
        Files::writeAtomically(m_backupURL, *current);
    if (!current || *current != encoded)
        Files::writeAtomically(m_url, encoded);

    // Reached only when every write succeeded. After a failure the revision still counts as
    // unsaved, and a retry reuses the version 1 copy's name instead of adding another copy.
    m_diskData = encoded;
    m_version1BackupURL.reset();
    m_savedRevision = revision;
    log().record(storageModule, QStringLiteral("saved"), LogLevel::debug);
}

StoreCore::Recovery StoreCore::prepareRecovery(const QByteArray& bytes)
{
    Recovery recovery;
    // Decoded first, so bytes that are not a usable task file throw before any file is read.
    recovery.replacement = decode(bytes);
    recovery.original = Files::readIfExists(m_url);
    recovery.backup = Files::readIfExists(m_backupURL);
    if (m_database)
        recovery.databaseFingerprint = m_database->fingerprint();
    return recovery;
}

TodoFile StoreCore::recover(const Recovery& recovery)
{
    const auto unchanged = [&] {
        if (Files::readIfExists(m_url) != recovery.original)
            throw StoreError::changedOnDisk();
        if (Files::readIfExists(m_backupURL) != recovery.backup)
            throw StoreError::changedOnDisk();
    };
    unchanged();

    if (m_database) {
        // Only prepareRecovery of a store in single-file mode makes a recovery without a fingerprint.
        if (!recovery.databaseFingerprint)
            throw DatabaseError::invalidData();
        // The database path ends here and leaves the single-file state below untouched.
        return m_database->recover(recovery.replacement, *recovery.databaseFingerprint);
    }

    const QByteArray encoded = recovery.replacement.encode();
    createFolderWithDefaultMode(folderOf(m_url));
    // The replaced bytes are kept under a fresh name, even if they could not be decoded. The
    // rolling backup is not touched.
    if (recovery.original)
        createExclusiveWithDefaultMode(
            siblingPath(QStringLiteral("tasks.recovery-original-%1.json").arg(Uuid::generate().upper())),
            *recovery.original);
    // The copy took time: look again right before the file is replaced.
    unchanged();
    Files::writeAtomically(m_url, encoded);

    m_diskData = encoded;
    // A recovery stands in for a load: saving works afterwards even if the old file never loaded,
    // and revisions are counted afresh.
    m_loaded = true;
    m_savedRevision = -1;
    m_version1BackupURL.reset();
    log().record(storageModule, QStringLiteral("recovered"), LogLevel::info);
    return recovery.replacement;
}

void StoreCore::databaseBackup(const QString& destination)
{
    if (!m_database)
        throw StoreError::noDatabase();
    m_database->open().backup(destination);
}

QString StoreCore::originalDataURL()
{
    return m_database ? m_database->originalDataURL() : m_url;
}

} // namespace veltrum
