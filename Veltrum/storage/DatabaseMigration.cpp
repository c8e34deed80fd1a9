/*
 * Ties a space database to the JSON file it was imported from and to the device database.
 * legacySource picks the file that belongs to the space, checkSource compares it with its row in
 * legacy_imports, and importSource or rememberAbsence adds that row. registerSpace then carries
 * the rows over into the device database as migration runs, and protectMissingDatabase reads that
 * registry before a space is opened. The state these functions share lives in the two databases,
 * so the order of calls matters: a source is recorded in the space first and registered
 * afterwards.
 */
#include "storage/DatabaseMigration.h"

#include "storage/Backup.h"
#include "storage/DatabaseError.h"
#include "storage/SQLite.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceValidation.h"
#include "storage/StoreError.h"
#include "support/Files.h"
#include "support/Json.h"
#include "support/Text.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <system_error>

namespace veltrum::DatabaseMigration {

namespace {

const QString deviceFamily = QStringLiteral("device-v1");

QString devicePath(const QString& root)
{
    return root + QStringLiteral("/data-v3/device.sqlite3");
}

// Works on the text of the path alone, so the file itself need not exist.
QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

// Absolute, with "." and ".." removed; links are not resolved.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QStringList components(const QString& path)
{
    return standardized(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The components of the path below the data folder, or nothing when it lies outside.
std::optional<QStringList> insideRoot(const QString& path, const QString& root)
{
    // With root "/a/data", the path "/a/data/x/tasks.json" gives ["x", "tasks.json"]. Comparing
    // whole components keeps "/a/database/x" from passing as inside "/a/data", which a plain
    // string prefix would allow. The root itself counts as outside, so a returned list is never
    // empty.
    const QStringList full = components(path);
    const QStringList base = components(root);
    if (full.size() <= base.size() || full.mid(0, base.size()) != base)
        return std::nullopt;
    return full.mid(base.size());
}

// The last components of `recorded` against a place inside the data folder: the file name exactly, its
// folder's name in any case (an account folder written in another case), everything above exactly.
bool tailMatches(const QStringList& recorded, const QStringList& place)
{
    // An empty place would match every path, so it is refused here along with paths too short to
    // hold it.
    if (place.isEmpty() || recorded.size() < place.size())
        return false;
    // Lines up the two ends. Recorded [old, data, accounts, AB, tasks.json] against place
    // [accounts, ab, tasks.json] gives offset 2; "accounts" and "tasks.json" must be equal, while
    // "AB" and "ab" are compared in lower case, so the two match.
    const qsizetype offset = recorded.size() - place.size();
    for (qsizetype i = 0; i < place.size(); ++i) {
        const QString& a = recorded[offset + i];
        const QString& b = place[i];
        // A place with a single component has no parent: size - 2 is -1, which i never reaches,
        // and the file name is compared exactly.
        const bool parent = i == place.size() - 2;
        if (parent ? Text::lowerLocaleFree(a) != Text::lowerLocaleFree(b) : a != b)
            return false;
    }
    return true;
}

// Whether a recorded label names `expected`, judged by the place inside the data folder. A label inside
// the current data folder must have the same place; one outside it (the folder was moved since) must end
// in that place.
bool samePlace(const QString& recorded, const QString& expected, const QString& root)
{
    const std::optional<QStringList> place = insideRoot(expected, root);
    if (!place)
        return false;
    // The lengths must agree here, because tailMatches alone would also accept a deeper file with
    // the same ending, such as "old/tasks.json" for the place "tasks.json".
    if (const std::optional<QStringList> recordedPlace = insideRoot(recorded, root))
        return recordedPlace->size() == place->size() && tailMatches(*recordedPlace, *place);
    return tailMatches(components(recorded), *place);
}

// The recorded label's place, moved into the current data folder.
QString inCurrentRoot(const QString& recorded, const QString& expected, const QString& root)
{
    // Call this only after samePlace returned true for the same arguments: that proves `expected`
    // lies inside the root, so the optional below holds a value, and that `recorded` has at least
    // `depth` components. The tail is taken from the recorded path, so an account folder keeps the
    // case it was recorded with.
    const QStringList recordedComponents = components(recorded);
    const qsizetype depth = insideRoot(expected, root)->size();
    return QDir::cleanPath(root) + QLatin1Char('/') +
           recordedComponents.mid(recordedComponents.size() - depth).join(QLatin1Char('/'));
}

// The recorded path where it stands: the same file name, the folder's name in any case (an account folder
// written in another case), and the same folder above it.
bool sameAbsoluteSource(const QString& recorded, const QString& expected)
{
    // Needs no data folder, so it also recognises a source that lies outside the root, where
    // samePlace can only say no.
    const QString a = standardized(recorded);
    const QString b = standardized(expected);
    const QFileInfo fa(a), fb(b);
    if (fa.fileName() != fb.fileName())
        return false;
    if (Text::lowerLocaleFree(QFileInfo(fa.path()).fileName()) !=
        Text::lowerLocaleFree(QFileInfo(fb.path()).fileName()))
        return false;
    return QFileInfo(fa.path()).path() == QFileInfo(fb.path()).path();
}

// A missing column gives nothing instead of failing, so callers can compare the result directly
// with an optional or a plain string.
std::optional<QString> textOf(const SQLRow& row, const QString& column)
{
    const auto it = row.constFind(column);
    return it == row.cend() ? std::nullopt : it->asText();
}

// Two empty optionals are equal, so a space without an account matches the rows that yield no
// account text.
bool sameOptionalText(const SQLRow& row, const QString& column, const std::optional<QString>& value)
{
    const std::optional<QString> stored = textOf(row, column);
    return stored == value;
}

// Binds NULL for a missing text, which keeps it distinct from an empty one.
SQLValue optionalText(const std::optional<QString>& text)
{
    return text ? SQLValue::text(*text) : SQLValue::null();
}

// Builds a JSON object with one number per table, counting only rows whose deleted_at_ms is NULL.
// The table names are joined into the statement because SQL parameters can stand for values but
// not for names; they come from the fixed list below.
QString counts(SQLite& db)
{
    static const char* const tables[] = {"projects", "tasks", "subtasks", "tags", "tag_values", "task_tag_values"};
    JSON::Object object;
    for (const char* table : tables) {
        const QString name = QString::fromLatin1(table);
        const QList<SQLRow> rows = db.rows(QStringLiteral("SELECT count(*) AS n FROM ") + name +
                                           QStringLiteral(" WHERE deleted_at_ms IS NULL"));
        qint64 n = 0;
        if (!rows.isEmpty())
            n = rows.first().value(QStringLiteral("n")).asInteger().value_or(0);
        object.insert(name, JSON(n));
    }
    return SQLiteSpace::json(JSON(std::move(object)));
}

std::optional<SQLRow> recordOf(const QString& source, SQLiteSpace& space, const QString& root)
{
    SQLite& db = space.db();
    // The exact label is tried first, so a row that matches only by place cannot win over the one
    // recorded under this very path.
    const QList<SQLRow> exact =
        db.rows(QStringLiteral("SELECT source_sha256,source_format FROM legacy_imports WHERE source_label=?"),
                {SQLValue::text(source)});
    if (!exact.isEmpty())
        return exact.first();
    // Recorded under the data folder's former path: match by the place inside it.
    const QList<SQLRow> all =
        db.rows(QStringLiteral("SELECT source_label,source_sha256,source_format FROM legacy_imports"));
    for (const SQLRow& row : all) {
        const std::optional<QString> label = textOf(row, QStringLiteral("source_label"));
        if (label && samePlace(*label, source, root))
            return row;
    }
    return std::nullopt;
}

} // namespace

void protectMissingDatabase(const QString& database, const SpaceIdentity& identity, const QString& root,
                            std::shared_ptr<const Clock> clock)
{
    // When the file is there, the device database is not even opened.
    if (Files::exists(database))
        return;
    const QString key = identity.key();
    for (const SQLRow& row : registeredSpaces(root, clock)) {
        if (textOf(row, QStringLiteral("space_key")) != key)
            continue;
        // A missing or non-integer version counts as 0, so a space that was listed but never
        // became ready may still be created. registerSpace is what sets the version to 1.
        if (row.value(QStringLiteral("ready_schema_version")).asInteger().value_or(0) > 0)
            throw DatabaseError::verificationFailed();
    }
}

QString legacySource(const QString& defaultSource, SQLiteSpace& space, const QString& root)
{
    // The label lies in the folder of the space database, so each such folder has its own and the
    // label moves along with the data folder.
    const QString absence = folderOf(space.db().url()) + QLatin1Char('/') + absenceLabelName;
    const QList<SQLRow> rows = space.db().rows(QStringLiteral("SELECT source_label FROM legacy_imports LIMIT 1"));
    if (!rows.isEmpty()) {
        if (const std::optional<QString> label = textOf(rows.first(), QStringLiteral("source_label"))) {
            // The recorded spelling is returned rather than the default one, so that recordOf
            // later finds the row by its exact label.
            if (sameAbsoluteSource(*label, defaultSource))
                return *label;
            if (standardized(*label) == standardized(absence))
                return *label;
            // The data folder has moved since the import: the path is rebuilt under the current
            // root, where the file can be read now. checkSource then finds the record by its
            // place, as the stored label still holds the old path.
            if (samePlace(*label, defaultSource, root))
                return inCurrentRoot(*label, defaultSource, root);
            if (samePlace(*label, absence, root))
                return absence;
            // The record fits neither the default source nor the absence label. Going on with the
            // default would tie the space to a second source.
            throw DatabaseError::identityMismatch();
        }
    }

    // The same account under another service origin may have taken this source over already.
    const SpaceIdentity& identity = space.identity();
    // Example: the account is registered under origin A and now opens a space under origin B. The
    // row for A has the same account but another origin, so the new space gets the absence label
    // and the old file is not imported twice. A row with the same account and origin does not
    // count against it.
    for (const SQLRow& row : registeredSpaces(root, space.db().clock())) {
        if (!sameOptionalText(row, QStringLiteral("account_id"), identity.accountID))
            continue;
        if (!sameOptionalText(row, QStringLiteral("backend_origin"), identity.origin))
            return absence;
    }
    return defaultSource;
}

void checkSource(const QString& source, SQLiteSpace& space, const QString& root)
{
    const std::optional<SQLRow> record = recordOf(source, space, root);
    if (!record)
        return;
    const std::optional<QByteArray> bytes = Files::readIfExists(source);
    // The digest of such a record is made from a path and not from file content, so only the
    // existence of the file can be checked.
    if (textOf(*record, QStringLiteral("source_format")) == formatAbsent) {
        if (bytes)
            throw StoreError::changedOnDisk();
        return;
    }
    // A removed file has no digest and therefore differs from the recorded one, so removal is
    // refused in the same way as a change.
    const std::optional<QString> current = bytes ? std::optional<QString>(SQLite::hash(*bytes)) : std::nullopt;
    if (current != textOf(*record, QStringLiteral("source_sha256")))
        throw StoreError::changedOnDisk();
}

void importSource(const QByteArray& bytes, const QString& source, SQLiteSpace& space, const QString& root,
                  const QString& format)
{
    const QString digest = SQLite::hash(bytes);
    const QString folder = root + QStringLiteral("/data-v3/backups");
    const QString copy = folder + QStringLiteral("/legacy-") + digest + QStringLiteral(".json");
    Files::createDirectories(folder, 0700);
    // Named by its digest: an existing copy already holds these bytes and is never replaced.
    if (!Files::exists(copy))
        Files::createExclusive(copy, bytes, 0600);
    // Applied to an existing copy as well, whose mode may differ. The read-back below covers that
    // case too: a partial file left under this name is refused instead of being kept as the
    // backup.
    Files::setMode(copy, 0600);
    if (Files::read(copy) != bytes)
        throw DatabaseError::verificationFailed();

    SQLite& db = space.db();
    // The caller must have written the space already, or these counts would describe it as it was
    // before the import.
    const QString countsJSON = counts(db);
    db.rows(QStringLiteral("INSERT INTO legacy_imports VALUES (?,?,?,?,?,?)"),
            {SQLValue::text(digest), SQLValue::text(format), SQLValue::text(source), SQLValue::integer(db.now()),
             SQLValue::text(countsJSON), SQLValue::text(QString::fromUtf8(bytes))});
    db.verify();

    // The source is read a second time after the record is written, which narrows the gap in which
    // another program could change it unnoticed. When this throws, the caller's transaction has to
    // take the row back; the copy in the backup folder stays, and a later import of the same bytes
    // uses it again.
    const std::optional<QByteArray> again = Files::readIfExists(source);
    if (!again || *again != bytes)
        throw StoreError::changedOnDisk();
}

void rememberAbsence(const QString& source, SQLiteSpace& space)
{
    if (Files::readIfExists(source))
        throw StoreError::changedOnDisk();
    SQLite& db = space.db();
    // There are no bytes to hash, so the digest is taken from "absent:" and the path. The same
    // path always gives the same digest, which lets OR IGNORE recognise a repeat.
    db.rows(QStringLiteral("INSERT OR IGNORE INTO legacy_imports VALUES (?,'absent',?,?, '{}','{}')"),
            {SQLValue::text(SQLite::hash((QStringLiteral("absent:") + source).toUtf8())), SQLValue::text(source),
             SQLValue::integer(db.now())});
}

void rollingBackup(const std::optional<TodoFile>& previous, const TodoFile& next, const QString& database)
{
    // Skipping an unchanged save protects the older generation: saving B over A writes A as the
    // backup, and saving B once more leaves A there instead of replacing it with B.
    if (!previous || *previous == next)
        return;
    Files::writeAtomically(folderOf(database) + QLatin1Char('/') + rollingBackupName, previous->encode(), 0600);
}

PendingBackup::~PendingBackup()
{
    // Uses wait() and not get(), because get() would rethrow the write's error out of a destructor
    // and end the program. A default-built or moved-from object has no valid future and is
    // skipped.
    if (m_done.valid())
        m_done.wait();
}

void PendingBackup::wait()
{
    // get() also releases the future, so a later call and the destructor find it invalid and
    // return at once; an error is thrown a single time.
    if (m_done.valid())
        m_done.get();
}

PendingBackup startRollingBackup(const std::optional<TodoFile>& previous, const TodoFile& next, const QString& database,
                                 TaskFileEncoder& encoder)
{
    if (!previous || *previous == next)
        return {};
    // Encoded before the thread starts. The thread works on its own captures of the pieces and the
    // path and never touches the encoder, which the caller may go on using.
    const TaskFileEncoder::Pieces pieces = encoder.pieces(*previous);
    const QString path = folderOf(database) + QLatin1Char('/') + rollingBackupName;
    try {
        // The async policy is given explicitly because a deferred task would run only inside
        // wait() and overlap nothing. Errors of the write itself travel through the future; the
        // catch below sees only a failure to start the thread.
        return PendingBackup(
            std::async(std::launch::async, [pieces, path] { Files::writeAtomically(path, pieces.join(), 0600); }));
    } catch (const std::system_error&) {
        // No thread to be had: the file is written here, before the database.
        Files::writeAtomically(path, pieces.join(), 0600);
        return {};
    }
}

void registerSpace(SQLiteSpace& space, const QString& root)
{
    std::unique_ptr<SQLite> device;
    // The connection belongs to this call and closes when it returns.
    registerSpace(space, root, device);
}

std::unique_ptr<SQLite> openDeviceAhead(const QString& root, const std::shared_ptr<const Clock>& clock) noexcept
{
    const QString path = devicePath(root);
    try {
        // A missing file is skipped, since opening it is how registerSpace creates the device
        // database.
        if (Files::exists(path))
            return std::make_unique<SQLite>(path, clock);
    } catch (...) {
        // Opened again by the registration, which reports what fails.
    }
    return nullptr;
}

void registerSpace(SQLiteSpace& space, const QString& root, std::unique_ptr<SQLite>& connection)
{
    // The two databases have separate transactions, so the space may be committed while this
    // registration fails. Every step below can therefore be repeated: a later call fills in what
    // is missing and adds nothing twice.
    const QList<SQLRow> imports = space.db().rows(QStringLiteral("SELECT * FROM legacy_imports"));
    if (!connection)
        connection = std::make_unique<SQLite>(devicePath(root), space.db().clock());
    SQLite& device = *connection;
    // Needed for a connection handed in as well, since openDeviceAhead only opens the file.
    device.installSchema(deviceFamily);

    const SpaceIdentity& identity = space.identity();
    const QString key = identity.key();
    const bool account = identity.accountID.has_value();
    device.transaction([&] {
        const qint64 now = device.now();
        // A new identifier is generated on each call, but once the row exists the insert is
        // ignored and the first one stays.
        device.rows(QStringLiteral("INSERT OR IGNORE INTO device_identity VALUES (1,?,?)"),
                    {SQLValue::text(Uuid::generate().lower()), SQLValue::integer(now)});
        // For a space already listed, only the version and the time change; its other columns, the
        // active mark among them, keep their values.
        device.rows(QStringLiteral("INSERT INTO space_registry VALUES (?,?,?,?,?,?,0,1,?) ON CONFLICT(space_key) DO "
                                   "UPDATE SET ready_schema_version=1,updated_at_ms=excluded.updated_at_ms"),
                    {SQLValue::text(key), SQLValue::text(account ? *identity.accountID : QStringLiteral("local")),
                     SQLValue::text(account ? QStringLiteral("account") : QStringLiteral("local")),
                     optionalText(identity.accountID), optionalText(identity.origin), SQLValue::text(space.db().url()),
                     SQLValue::integer(now)});
        // Only a local space may activate itself here, and only while no row is active, so
        // registering it again does not take over from an active account.
        if (!account && device.rows(QStringLiteral("SELECT space_key FROM space_registry WHERE active=1")).isEmpty())
            device.rows(QStringLiteral("UPDATE space_registry SET active=1 WHERE space_key='local'"));
        for (const SQLRow& row : imports) {
            const SQLValue digest = row.value(QStringLiteral("source_sha256"));
            // The run's id is random and cannot reveal a repeat, so the pair of digest and space
            // is looked up first. Registering a space twice with one import leaves one run.
            if (!device
                     .rows(QStringLiteral("SELECT id FROM migration_runs WHERE source_sha256=? AND target_space_key=?"),
                           {digest, SQLValue::text(key)})
                     .isEmpty())
                continue;
            device.rows(
                QStringLiteral("INSERT INTO migration_runs (id,source_sha256,target_space_key,state,counts_json,"
                               "warnings_json,started_at_ms,finished_at_ms) VALUES (?,?,?,'activated',?,'[]',?,?)"),
                {SQLValue::text(Uuid::generate().lower()), digest, SQLValue::text(key),
                 row.value(QStringLiteral("counts_json")), row.value(QStringLiteral("imported_at_ms")),
                 SQLValue::integer(device.now())});
        }
    });
    device.verify();
}

QList<SQLRow> registeredSpaces(const QString& root, std::shared_ptr<const Clock> clock)
{
    const QString path = devicePath(root);
    // Returns before the constructor runs, so merely asking for the list does not create a device
    // database.
    if (!Files::exists(path))
        return {};
    SQLite device(path, std::move(clock));
    device.installSchema(deviceFamily);
    return device.rows(QStringLiteral("SELECT * FROM space_registry"));
}

TodoFile legacyFile(const QByteArray& bytes)
{
    // Repair before the backup checks: they refuse blank project and tag names, which older versions
    // allowed, and one such name must not keep the whole file out.
    TodoFile file = SpaceValidation::repair(Backup::decodeUnchecked(bytes));
    Backup::validate(file);
    return file;
}

void importTaskFile(const QByteArray& bytes, const QString& source, SQLiteSpace& space, const QString& root)
{
    // The space is written first because importSource counts its rows. The original bytes are
    // passed on, not the repaired file, so the recorded digest is that of the file on disk and
    // checkSource can compare them later.
    space.writeFile(legacyFile(bytes));
    importSource(bytes, source, space, root, formatTodoFile);
}

} // namespace veltrum::DatabaseMigration
