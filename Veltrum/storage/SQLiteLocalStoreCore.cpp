#include "storage/SQLiteLocalStoreCore.h"

#include "storage/DatabaseError.h"
#include "storage/DatabaseMigration.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceIdentity.h"
#include "storage/SpaceValidation.h"
#include "storage/StoreError.h"
#include "support/Files.h"
#include "support/Uuid.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

namespace veltrum {

namespace {

const QString walSuffix = QStringLiteral("-wal");
const QString shmSuffix = QStringLiteral("-shm");

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

// Size of the file at the path; 0 when there is none.
qint64 sizeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

// A write-ahead log with frames holds committed transactions that its main file lacks: moving or
// replacing the main file without it would lose them.
void requireEmptyWriteAhead(const QString& database)
{
    if (sizeOf(database + walSuffix) > 0)
        throw DatabaseError::operation(SQLITE_BUSY);
}

} // namespace

SQLiteLocalStoreCore::SQLiteLocalStoreCore(QString root, std::shared_ptr<const Clock> clock)
    : m_root(std::move(root)), m_sourceURL(m_root + QStringLiteral("/tasks.json")),
      m_databaseURL(SpaceIdentity::local().databaseURL(m_root)), m_clock(std::move(clock))
{
}

SQLiteLocalStoreCore::~SQLiteLocalStoreCore() = default;

QString SQLiteLocalStoreCore::backupURL() const
{
    return folderOf(m_databaseURL) + QLatin1Char('/') + DatabaseMigration::rollingBackupName;
}

SQLiteSpace& SQLiteLocalStoreCore::open()
{
    if (m_space)
        return *m_space;
    DatabaseMigration::protectMissingDatabase(m_databaseURL, SpaceIdentity::local(), m_root);
    m_space = std::make_unique<SQLiteSpace>(m_databaseURL, SpaceIdentity::local(), m_clock);
    return *m_space;
}

TodoFile SQLiteLocalStoreCore::load()
{
    m_loaded = false;
    SQLiteSpace& space = open();
    const TodoFile result = space.db().transaction([&]() -> TodoFile {
        DatabaseMigration::checkSource(m_sourceURL, space, m_root);
        if (std::optional<TodoFile> existing = space.file())
            return *existing;

        if (const std::optional<QByteArray> legacy = Files::readIfExists(m_sourceURL)) {
            DatabaseMigration::importTaskFile(*legacy, m_sourceURL, space, m_root);
        } else {
            // A backup without its primary means data existed: never start empty over it.
            if (Files::exists(m_root + QStringLiteral("/tasks.backup.json")))
                throw StoreError::missingPrimaryWithBackup();
            space.writeFile(TodoFile::starter());
            DatabaseMigration::rememberAbsence(m_sourceURL, space);
        }
        std::optional<TodoFile> written = space.file();
        if (!written)
            throw DatabaseError::verificationFailed();
        return *written;
    });
    DatabaseMigration::registerSpace(space, m_root, m_clock);

    m_basis = result;
    m_savedRevision = -1;
    m_loaded = true;
    return result;
}

void SQLiteLocalStoreCore::save(const TodoFile& file, qint64 revision)
{
    if (!m_loaded || !m_space)
        throw StoreError::notLoaded();
    if (m_savedRevision >= revision)
        return;

    SQLiteSpace& space = *m_space;
    TodoFile readBack = space.db().transaction([&]() -> TodoFile {
        DatabaseMigration::checkSource(m_sourceURL, space, m_root);
        if (space.file() != m_basis)
            throw StoreError::changedOnDisk();
        DatabaseMigration::rollingBackup(m_basis, file, m_databaseURL);
        space.writeFile(file);
        std::optional<TodoFile> written = space.file();
        if (!written)
            throw DatabaseError::verificationFailed();
        return *written;
    });

    m_basis = std::move(readBack);
    m_savedRevision = revision;
}

QString SQLiteLocalStoreCore::originalDataURL()
{
    if (!Files::exists(m_sourceURL))
        return m_databaseURL;
    try {
        if (!open().hasSavedState())
            return m_sourceURL;
    } catch (...) {
        // Whatever fails here, the database file is the safe answer.
    }
    return m_databaseURL;
}

QString SQLiteLocalStoreCore::fingerprint() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& suffix : {QString(), walSuffix}) {
        hash.addData(suffix.toUtf8());
        if (const std::optional<QByteArray> bytes = Files::readIfExists(m_databaseURL + suffix))
            hash.addData(*bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void SQLiteLocalStoreCore::closeLiveDatabase()
{
    if (m_space) {
        // Moves every committed transaction into the main file, so the copies and the replacement step
        // never depend on the write-ahead log. A failure leaves the store as it was.
        m_space->db().rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        m_loaded = false;
        m_space.reset();
        return;
    }
    m_loaded = false;
    if (!Files::exists(m_databaseURL))
        return;
    // Not open (a failed load, a damaged file): try the same with a short-lived connection. A file that
    // cannot even be opened is what recovery is for, so that failure is not an error here; a log that
    // could not be emptied is refused before the live files are replaced.
    try {
        SQLite db(m_databaseURL, m_clock);
        db.rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (...) {
    }
}

TodoFile SQLiteLocalStoreCore::recover(const TodoFile& replacement, const QString& expectedFingerprint)
{
    const auto probe = [&](const char* stage) {
        if (m_recoveryProbe)
            m_recoveryProbe(QString::fromLatin1(stage));
    };

    if (fingerprint() != expectedFingerprint)
        throw StoreError::changedOnDisk();
    const std::optional<QByteArray> legacy = Files::readIfExists(m_sourceURL);

    const QString folder = m_root + QStringLiteral("/data-v3/backups/recovery-") + Uuid::generate().upper();
    Files::createDirectories(folder, 0700);
    const QString kept = folder + QStringLiteral("/space.sqlite3");

    closeLiveDatabase();
    for (const QString& suffix : {QString(), walSuffix, shmSuffix}) {
        if (const std::optional<QByteArray> bytes = Files::readIfExists(m_databaseURL + suffix))
            Files::createExclusive(kept + suffix, *bytes, 0600);
    }
    if (legacy)
        Files::createExclusive(folder + QStringLiteral("/tasks.original.json"), *legacy, 0600);
    probe("closed");

    // Outside data: values the database refuses (a blank title) are repaired rather than failing the
    // whole recovery.
    const TodoFile content = SpaceValidation::repair(replacement);
    const QString built = folder + QStringLiteral("/replacement.sqlite3");
    {
        SQLiteSpace fresh(built, SpaceIdentity::local(), m_clock);
        fresh.db().transaction([&] {
            fresh.writeFile(content);
            if (legacy)
                DatabaseMigration::importSource(*legacy, m_sourceURL, fresh, m_root,
                                                DatabaseMigration::formatRecoveredSource);
        });
        fresh.db().verify();
        fresh.db().rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Only the main file moves into place.
    requireEmptyWriteAhead(built);
    probe("built");

    if (Files::readIfExists(m_sourceURL) != legacy)
        throw StoreError::changedOnDisk();

    // The live companions belong to the database being replaced: a log left beside the new file would be
    // replayed into it. They are moved, never deleted, and only once the log holds no transaction.
    requireEmptyWriteAhead(m_databaseURL);
    for (const QString& suffix : {walSuffix, shmSuffix}) {
        if (Files::exists(m_databaseURL + suffix))
            Files::rename(m_databaseURL + suffix, folder + QStringLiteral("/replaced-space.sqlite3") + suffix);
    }
    probe("replacing");
    Files::createDirectories(folderOf(m_databaseURL), 0700);
    Files::rename(built, m_databaseURL);
    Files::fsyncDirectory(folderOf(m_databaseURL));

    return load();
}

} // namespace veltrum
