#include "storage/SQLiteLocalStoreCore.h"

#include "log/AppLog.h"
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
#include <future>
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

// A write-ahead log with frames holds committed transactions that its main file lacks.
bool holdsFrames(const QString& database)
{
    return sizeOf(database + walSuffix) > 0;
}

// The lower-case SHA-256 of "" + the database's bytes + "-wal" + its write-ahead log's bytes.
QString fingerprintOf(const std::optional<QByteArray>& database, const std::optional<QByteArray>& writeAhead)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (database)
        hash.addData(*database);
    hash.addData(walSuffix.toUtf8());
    if (writeAhead)
        hash.addData(*writeAhead);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

SQLiteLocalStoreCore::SQLiteLocalStoreCore(QString root, std::shared_ptr<const Clock> clock, AppLog* log)
    : m_root(std::move(root)), m_sourceURL(m_root + QStringLiteral("/tasks.json")),
      m_databaseURL(SpaceIdentity::local().databaseURL(m_root)), m_clock(std::move(clock)), m_log(log)
{
}

AppLog& SQLiteLocalStoreCore::log() const
{
    return m_log ? *m_log : AppLog::shared();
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
    DatabaseMigration::protectMissingDatabase(m_databaseURL, SpaceIdentity::local(), m_root, m_clock);
    // Loading reads first: the whole-database check runs beside that read.
    m_space = std::make_unique<SQLiteSpace>(m_databaseURL, SpaceIdentity::local(), m_clock,
                                            SQLiteSpace::Check::alongsideFirstRead);
    return *m_space;
}

TodoFile SQLiteLocalStoreCore::load()
{
    m_loaded = false;
    m_registration.reset();
    SQLiteSpace& space = open();
    // The device database's connection for the registration, opened on a thread of its own while the space
    // is read: the registration then starts as soon as the check passed.
    std::future<std::unique_ptr<SQLite>> deviceAhead;
    try {
        deviceAhead = std::async(std::launch::async, [root = m_root, clock = m_clock] {
            return DatabaseMigration::openDeviceAhead(root, clock);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the registration opens it.
    }
    TodoFile result;
    try {
        result = space.db().transaction([&]() -> TodoFile {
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
    } catch (...) {
        // Whatever stopped the load, a database that failed its check says so, and is not kept open: as when
        // opening ran the check, the next attempt opens and checks it again.
        if (space.checked())
            throw;
        const std::unique_ptr<SQLiteSpace> failed = std::move(m_space);
        failed->awaitCheck(); // throws the check's failure
        throw;
    }
    std::unique_ptr<SQLite> device = deviceAhead.valid() ? deviceAhead.get() : nullptr;
    DatabaseMigration::registerSpace(space, m_root, device);
    m_registration = std::move(device);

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
        // The backup's file is written while the database is; it is in place before anything commits.
        DatabaseMigration::PendingBackup backup =
            DatabaseMigration::startRollingBackup(m_basis, file, m_databaseURL, m_backupEncoder);
        std::optional<TodoFile> written;
        try {
            space.writeFile(file);
            written = space.file();
        } catch (...) {
            backup.wait(); // a backup that could not be written is the error reported
            throw;
        }
        backup.wait();
        if (!written)
            throw DatabaseError::verificationFailed();
        return *written;
    });

    m_basis = std::move(readBack);
    m_savedRevision = revision;
}

void SQLiteLocalStoreCore::prepareSave() noexcept
{
    m_registration.reset();
    if (!m_loaded || !m_space || !m_basis)
        return;
    m_space->prepareWrite();
    try {
        // The save's backup holds the loaded file: its encoding is kept for it.
        m_backupEncoder.pieces(*m_basis);
    } catch (...) {
        // An item that cannot be encoded stops the save's backup, which reports it.
    }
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
    return fingerprintOf(Files::readIfExists(m_databaseURL), Files::readIfExists(m_databaseURL + walSuffix));
}

SQLiteLocalStoreCore::Checkpoint SQLiteLocalStoreCore::closeLiveDatabase()
{
    m_loaded = false;
    // Released when this returns, which closes the connection.
    const std::unique_ptr<SQLiteSpace> space = std::move(m_space);
    std::unique_ptr<SQLite> transient;
    try {
        SQLite* db = space ? &space->db() : nullptr;
        if (!db) {
            if (!Files::exists(m_databaseURL))
                return Checkpoint::done;
            // Not open (a failed load, a damaged file): the same with a short-lived connection.
            transient = std::make_unique<SQLite>(m_databaseURL, m_clock);
            db = transient.get();
        }
        // Another connection's read keeps the log from being emptied; the pragma says so in "busy".
        const QList<SQLRow> result = db->rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!result.isEmpty() && result.first().value(QStringLiteral("busy")).asInteger() == 1)
            return Checkpoint::busy;
        return Checkpoint::done;
    } catch (const std::exception& error) {
        const auto* database = dynamic_cast<const DatabaseError*>(&error);
        const int primary =
            database && database->kind() == DatabaseError::Kind::operation ? database->code() & 0xFF : 0;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            return Checkpoint::busy;
        log().record(QStringLiteral("storage"), QStringLiteral("recovery.checkpoint_failed"), LogLevel::warn,
                     std::nullopt, std::nullopt, std::nullopt, describe(error));
        return Checkpoint::failed;
    }
}

TodoFile SQLiteLocalStoreCore::recover(const TodoFile& replacement, const QString& expectedFingerprint)
{
    const auto probe = [&](const char* stage) {
        if (m_recoveryProbe)
            m_recoveryProbe(QString::fromLatin1(stage));
    };

    // The live files exactly as they are: the fingerprint is taken of these bytes, so the copies kept
    // below are the files the user confirmed. Commits by another connection from here on show in the
    // data version.
    const bool open = m_space != nullptr;
    const qint64 version = open ? m_space->db().changeMark().dataVersion : 0;
    const QString suffixes[] = {QString(), walSuffix, shmSuffix};
    std::optional<QByteArray> live[3];
    for (int i = 0; i < 3; ++i)
        live[i] = Files::readIfExists(m_databaseURL + suffixes[i]);
    if (fingerprintOf(live[0], live[1]) != expectedFingerprint)
        throw StoreError::changedOnDisk();
    const std::optional<QByteArray> legacy = Files::readIfExists(m_sourceURL);

    const QString folder = m_root + QStringLiteral("/data-v3/backups/recovery-") + Uuid::generate().upper();
    Files::createDirectories(folder, 0700);
    const QString kept = folder + QStringLiteral("/space.sqlite3");
    for (int i = 0; i < 3; ++i) {
        if (live[i])
            Files::createExclusive(kept + suffixes[i], *live[i], 0600);
    }
    if (legacy)
        Files::createExclusive(folder + QStringLiteral("/tasks.original.json"), *legacy, 0600);
    probe("copied");

    // A commit after the files were read would be folded into the file being replaced, and no copy holds it.
    const bool writtenMeanwhile = open && m_space->db().changeMark().dataVersion != version;
    const Checkpoint checkpoint = closeLiveDatabase();
    if (writtenMeanwhile)
        throw StoreError::databaseInUse();
    probe("closed");

    // Outside data: values the database refuses (a blank title) are repaired rather than failing the
    // whole recovery.
    const TodoFile content = SpaceValidation::repair(replacement);
    const QString built = folder + QStringLiteral("/replacement.sqlite3");
    {
        SQLiteSpace fresh(built, SpaceIdentity::local(), m_clock);
        fresh.transaction([&] {
            fresh.writeFile(content);
            if (legacy)
                DatabaseMigration::importSource(*legacy, m_sourceURL, fresh, m_root,
                                                DatabaseMigration::formatRecoveredSource);
        });
        fresh.db().verify();
        fresh.db().rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Only the main file moves into place.
    if (holdsFrames(built))
        throw StoreError::databaseInUse();
    probe("built");

    if (Files::readIfExists(m_sourceURL) != legacy)
        throw StoreError::changedOnDisk();

    // The live companions belong to the database being replaced: a log left beside the new file would be
    // replayed into it. They are moved aside, never deleted. A log that still holds transactions is moved
    // only when they are exactly the ones kept above (the checkpoint failed and nothing wrote since);
    // otherwise another program still writes the database.
    if (holdsFrames(m_databaseURL) &&
        !(checkpoint == Checkpoint::failed && Files::readIfExists(m_databaseURL + walSuffix) == live[1]))
        throw StoreError::databaseInUse();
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
