/*
 * Reads and changes the saved state of one account space, kept either in a plain JSON file or in a
 * SQLite database. The operations that touch saved state call openDatabase() first: a null result
 * means file mode, otherwise the database is opened once, filled from an older file if it holds no
 * state, and reused. Database reads and state changes then run in a transaction that starts with
 * checkSource(). Requests go through SyncRequests on the same database, so finishRequest() can
 * store a reply and close its request together.
 */
#include "syncstore/AccountSpaceStoreCore.h"

#include "log/AppLog.h"
#include "storage/DatabaseError.h"
#include "storage/DatabaseMigration.h"
#include "storage/SQLiteSpace.h"
#include "support/Files.h"
#include "support/Json.h"
#include "sync/SyncSpace.h"
#include "sync/WireLimits.h"

#include <QFileInfo>

namespace veltrum {

namespace {

SavedSpace decodeSavedSpace(const QByteArray& bytes)
{
    return SavedSpace::fromJSON(JSON::parse(bytes));
}

} // namespace

// Leaves m_identity empty, which is what makes openDatabase() return null and selects file mode.
AccountSpaceStoreCore::AccountSpaceStoreCore(QString url, Options options)
    : m_url(std::move(url)), m_options(std::move(options))
{
}

AccountSpaceStoreCore::AccountSpaceStoreCore(const QString& accountID, const QString& origin, QString root,
                                             std::shared_ptr<const Clock> clock, Options options)
    : m_identity(SpaceIdentity::account(accountID, origin)), m_clock(std::move(clock)), m_options(std::move(options))
{
    // Both paths are built from `root`, so it is moved into the member only afterwards.
    m_url = m_identity->databaseURL(root);
    m_legacyURL = url(accountID, root);
    m_root = std::move(root);
}

AccountSpaceStoreCore::~AccountSpaceStoreCore() = default;

QString AccountSpaceStoreCore::url(const QString& accountID, const QString& root)
{
    // The older version named the folder by the id exactly as the service gave it.
    return root + QStringLiteral("/accounts/") + accountID + QStringLiteral("/sync.json");
}

QString AccountSpaceStoreCore::databaseURL(const QString& accountID, const QString& origin, const QString& root)
{
    return SpaceIdentity::account(accountID, origin).databaseURL(root);
}

AppLog& AccountSpaceStoreCore::log() const
{
    return m_options.log ? *m_options.log : AppLog::shared();
}

// Returns null in file mode. In database mode m_sourceURL and m_root are set whenever this
// returns, which the callers depend on when they dereference them.
SQLiteSpace* AccountSpaceStoreCore::openDatabase()
{
    if (!m_identity)
        return nullptr;
    if (m_database)
        return m_database.get();

    // An empty database must not quietly stand in for one that the device knows held data.
    DatabaseMigration::protectMissingDatabase(m_url, *m_identity, *m_root, m_clock);
    // Held in a local until every step below succeeds: if one throws, m_database stays null and
    // the next call starts again from the guard above.
    auto space = std::make_unique<SQLiteSpace>(m_url, *m_identity, m_clock);
    // Kept even when the import below fails, so originalDataURL() still names the bound file.
    m_sourceURL = DatabaseMigration::legacySource(*m_legacyURL, *space, *m_root);
    // Looking for saved state and importing the old file share one transaction, so another
    // connection to the same space cannot store a state in between.
    space->transaction([&] {
        DatabaseMigration::checkSource(*m_sourceURL, *space, *m_root);
        // A state already in the database wins; the old file is not read again over it.
        if (space->read())
            return;
        const std::optional<QByteArray> bytes = Files::readIfExists(*m_sourceURL);
        if (!bytes)
            return;
        // Bytes that do not decode throw here, so the opening fails instead of going on with an
        // empty space.
        space->write(decodeSavedSpace(*bytes));
        DatabaseMigration::importSource(*bytes, *m_sourceURL, *space, *m_root, DatabaseMigration::formatSavedSpace);
    });
    // A database without saved state is not registered yet; the first mutate() that stores one
    // does it.
    if (space->hasSavedState())
        DatabaseMigration::registerSpace(*space, *m_root);
    m_database = std::move(space);
    return m_database.get();
}

void AccountSpaceStoreCore::checkSource(SQLiteSpace& space)
{
    DatabaseMigration::checkSource(*m_sourceURL, space, *m_root);
}

std::optional<SavedSpace> AccountSpaceStoreCore::readFile() const
{
    const std::optional<QByteArray> bytes = Files::readIfExists(m_url);
    if (!bytes)
        return std::nullopt;
    return decodeSavedSpace(*bytes);
}

std::optional<SavedSpace> AccountSpaceStoreCore::read()
{
    SQLiteSpace* space = openDatabase();
    if (!space)
        return readFile();
    return space->transaction([&] {
        checkSource(*space);
        return space->read();
    });
}

// `change` receives the stored state, or nothing for a new space. When it returns nothing, nothing
// is written: database mode then gives back the stored state, file mode gives nothing.
std::optional<SavedSpace> AccountSpaceStoreCore::mutate(const Change& change)
{
    SQLiteSpace* space = openDatabase();
    if (!space) {
        std::optional<SavedSpace> next = change(readFile());
        if (!next)
            return std::nullopt;
        // The first save may come before the folder exists.
        Files::createDirectories(QFileInfo(m_url).absolutePath());
        Files::writeAtomically(m_url, next->toJSON().data());
        return next;
    }

    const std::optional<SavedSpace> result = space->transaction([&]() -> std::optional<SavedSpace> {
        checkSource(*space);
        const std::optional<SavedSpace> stored = space->read();
        std::optional<SavedSpace> next = change(stored);
        if (!next)
            return stored;
        // Runs before the backup and the write, so an edit over a limit throws while the stored
        // state is still untouched.
        WireLimits::validateEdits(stored, *next);
        // The backup step takes task-file views of the old and new state, not sync records;
        // `before` is absent on the first save.
        const std::optional<TodoFile> before =
            stored ? std::optional<TodoFile>(SyncSpace::view(stored->state.current)) : std::nullopt;
        DatabaseMigration::rollingBackup(before, SyncSpace::view(next->state.current), m_url);
        space->write(*next);
        if (!stored)
            DatabaseMigration::rememberAbsence(*m_sourceURL, *space);
        return next;
    });
    // Also true when `change` declined but a state was already stored, so such a call repeats the
    // registration too.
    if (result) {
        // The state is committed: reporting a failure now would tell the caller a saved edit was lost.
        // The registration is repeated by the next save and the next opening.
        try {
            DatabaseMigration::registerSpace(*space, *m_root);
        } catch (const std::exception& error) {
            log().record(QStringLiteral("sync"), QStringLiteral("space.register_failed"), LogLevel::error, std::nullopt,
                         std::nullopt, std::nullopt, describe(error));
        } catch (...) {
            log().record(QStringLiteral("sync"), QStringLiteral("space.register_failed"), LogLevel::error);
        }
    }
    return result;
}

std::optional<AccountSpaceStoreCore::PreparedRequest> AccountSpaceStoreCore::prepareRequest()
{
    SQLiteSpace* space = openDatabase();
    if (!space) {
        const std::optional<SavedSpace> saved = readFile();
        if (!saved)
            return std::nullopt;
        PreparedRequest request;
        // File mode keeps no request records, so a fixed id is enough: markSent() and
        // discardRejectedRequest() do nothing there, and finishRequest() ignores the id.
        request.id = QStringLiteral("fixture");
        request.body = SyncRequests::makeBody(saved->state, &request.changes);
        return request;
    }
    return space->transaction([&] {
        checkSource(*space);
        return SyncRequests::prepare(*space, log());
    });
}

void AccountSpaceStoreCore::markSent(const QString& id)
{
    if (SQLiteSpace* space = openDatabase())
        SyncRequests::markSent(*space, id);
}

void AccountSpaceStoreCore::discardRejectedRequest(const QByteArray& body)
{
    if (SQLiteSpace* space = openDatabase())
        SyncRequests::discard(*space, body);
}

std::optional<SavedSpace> AccountSpaceStoreCore::finishRequest(const QString& id, const Change& change)
{
    SQLiteSpace* space = openDatabase();
    if (!space)
        return mutate(change);
    return space->transaction([&] {
        checkSource(*space);
        // Comes before `change`, so if it throws, the reply is not applied and nothing is written.
        SyncRequests::requireOpen(*space, id);
        std::optional<SavedSpace> next = change(space->read());
        // Replies are the service's records: no wire limits, rolling backup or absence record here.
        if (next)
            space->write(*next);
        // The request is finished even when `change` returns nothing. Sharing the transaction with
        // the write keeps a stored reply from being left with its request still open.
        SyncRequests::finish(*space, id);
        return next;
    });
}

void AccountSpaceStoreCore::databaseBackup(const QString& destination)
{
    // Opening may import the older file first, so the backup then contains that data as well.
    SQLiteSpace* space = openDatabase();
    if (!space)
        throw DatabaseError::invalidData();
    space->backup(destination);
}

QString AccountSpaceStoreCore::originalDataURL()
{
    if (!m_identity || !m_legacyURL)
        return m_url;
    // Does not call openDatabase(), so asking for the path never starts an import. Until an
    // opening has set m_sourceURL, the older file's path stands in.
    const QString candidate = m_sourceURL.value_or(*m_legacyURL);
    if (!Files::exists(candidate))
        return m_url;
    // Opening a missing database would create an empty one and defeat the guard against a lost
    // database; a database that does not exist holds no saved state.
    if (!m_database && !Files::exists(m_url))
        return candidate;
    try {
        std::unique_ptr<SQLiteSpace> transient;
        SQLiteSpace* space = m_database.get();
        if (!space) {
            // Used for this one question and closed on return. m_database stays unset, so the next
            // openDatabase() still runs its guard and import.
            transient = std::make_unique<SQLiteSpace>(m_url, *m_identity, m_clock);
            space = transient.get();
        }
        // Without saved state in the database, the older file is still where the data is.
        return space->hasSavedState() ? m_url : candidate;
    } catch (...) {
        return m_url;
    }
}

} // namespace veltrum
