/*
 * Keeps the device database behind one lazily opened connection and answers from it which space is
 * active, what a first binding may merge, and what is cached per origin. Operations get the
 * connection from open() and pass it to the helpers taking a SQLite&, so the same lookups run
 * alone or inside a transaction. The active space is read from the context row first and from the
 * registry second; select() writes both. firstBindingSource() parks a snapshot in the context row,
 * and the next select() clears it. Origins go through SpaceIdentity::account before they are
 * stored or looked up, so both sides use one form.
 */
#include "storage/DeviceStoreCore.h"

#include "storage/DatabaseError.h"
#include "storage/SQLite.h"
#include "support/Uuid.h"

#include <QDir>
#include <QUrl>

namespace veltrum {

namespace {

// A space without an identity_kinds row counts as a member: the LEFT JOIN gives NULL and COALESCE
// turns it into 'member'. identityKindOn() has the same default, and the two must stay in step.
const QString readyMemberSpaces =
    QStringLiteral("SELECT r.space_key FROM space_registry r LEFT JOIN identity_kinds k ON k.space_key=r.space_key "
                   "WHERE r.kind='account' AND r.ready_schema_version>0 AND COALESCE(k.kind,'member')='member'");

// Looks at the first row only. No row, no such column and a stored NULL all come back as null, so
// callers need a single check.
SQLValue column(const QList<SQLRow>& rows, const QString& name)
{
    return rows.isEmpty() ? SQLValue::null() : rows.first().value(name);
}

SQLValue textOrNull(const std::optional<QString>& text)
{
    return text ? SQLValue::text(*text) : SQLValue::null();
}

bool parsesAsURL(const QString& text)
{
    return QUrl(text, QUrl::StrictMode).isValid();
}

// Non-negative, no sign, no leading zero, not empty: the text of the number it reads as.
bool isCanonicalRevision(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Printing the number again catches what toLongLong tolerates: "007" reads as 7 and prints as
    // "7", so it is refused. Digits beyond the qint64 range already leave ok false.
    return ok && value >= 0 && QString::number(value) == text;
}

// Runs on the caller's connection, so firstBindingSource() and select() can ask inside their own
// transaction. An incomplete context row, or one whose origin does not parse, is no error here;
// the registry is asked instead.
std::optional<SpaceIdentity> activeIdentityOn(SQLite& db)
{
    const QList<SQLRow> context = db.rows(QStringLiteral("SELECT * FROM account_context WHERE singleton=1"));
    const std::optional<QString> contextAccount = column(context, QStringLiteral("active_account_id")).asText();
    const std::optional<QString> contextOrigin = column(context, QStringLiteral("active_backend_origin")).asText();
    if (contextAccount && contextOrigin && parsesAsURL(*contextOrigin))
        return SpaceIdentity::account(*contextAccount, *contextOrigin);

    const QList<SQLRow> ready =
        db.rows(QStringLiteral("SELECT * FROM space_registry WHERE kind='account' AND ready_schema_version>0"));
    if (ready.isEmpty())
        return std::nullopt;
    // Points into `ready`, so the loop has to bind its rows by reference; the address of a copy
    // would dangle after the loop.
    const SQLRow* chosen = nullptr;
    for (const SQLRow& row : ready) {
        if (row.value(QStringLiteral("active")).asInteger() == 1) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) {
        // Two ready spaces and nothing says which one: refuse rather than guess.
        if (ready.size() > 1)
            throw DatabaseError::identityMismatch();
        // A single ready space is taken even when its row is not marked active.
        chosen = &ready.first();
    }
    const std::optional<QString> account = chosen->value(QStringLiteral("account_id")).asText();
    const std::optional<QString> origin = chosen->value(QStringLiteral("backend_origin")).asText();
    // Unlike the context row, a chosen registry row has nothing left to fall back on, so a missing
    // id or origin ends the call with an error.
    if (!account || !origin || !parsesAsURL(*origin))
        throw DatabaseError::identityMismatch();
    return SpaceIdentity::account(*account, *origin);
}

// Only the exact text "guest" makes a guest; no row, NULL or any other text reads as member.
CloudIdentityKind identityKindOn(SQLite& db, const SpaceIdentity& identity)
{
    const QList<SQLRow> rows =
        db.rows(QStringLiteral("SELECT kind FROM identity_kinds WHERE space_key=?"), {SQLValue::text(identity.key())});
    return column(rows, QStringLiteral("kind")).asText() == QStringLiteral("guest") ? CloudIdentityKind::guest
                                                                                    : CloudIdentityKind::member;
}

// Builds a throwaway identity just to get the origin in the form SpaceIdentity stores. The
// placeholder account is dropped and never reaches the database.
QString canonicalOrigin(const QString& placeholderAccount, const QString& origin)
{
    return *SpaceIdentity::account(placeholderAccount, origin).origin;
}

} // namespace

DeviceStoreCore::DeviceStoreCore(QString root, std::shared_ptr<const Clock> clock)
    : m_root(std::move(root)), m_clock(std::move(clock))
{
}

// Defined here because the header only forward-declares SQLite, and unique_ptr needs the complete
// type to delete it.
DeviceStoreCore::~DeviceStoreCore() = default;

QString DeviceStoreCore::databasePath() const
{
    return QDir(m_root).filePath(QStringLiteral("data-v3/device.sqlite3"));
}

SQLite& DeviceStoreCore::open()
{
    if (m_connection)
        return *m_connection;
    // Kept only when every step succeeds; a failed opening is retried by the next operation.
    auto connection = std::make_unique<SQLite>(databasePath(), m_clock);
    connection->installSchema(QStringLiteral("device-v1"));
    // Each opening offers a fresh UUID, but OR IGNORE leaves an existing row alone, so the device
    // keeps the identity from its first opening. The schema has to be installed before this, as it
    // brings the table.
    connection->rows(QStringLiteral("INSERT OR IGNORE INTO device_identity VALUES (1,?,?)"),
                     {SQLValue::text(Uuid::generate().lower()), SQLValue::integer(connection->now())});
    m_connection = std::move(connection);
    return *m_connection;
}

DeviceStoreCore::Selection DeviceStoreCore::selection(const std::optional<QString>&)
{
    SQLite& db = open();
    if (const std::optional<SpaceIdentity> active = activeIdentityOn(db))
        return Selection::account(*active->accountID);
    const QList<SQLRow> rows = db.rows(QStringLiteral("SELECT * FROM space_registry WHERE active=1"));
    // Reached only without an active account. A registry row that is active but of kind 'account'
    // and not ready yet, with no usable context row, therefore ends up as legacy, not local.
    if (column(rows, QStringLiteral("kind")).asText() == QStringLiteral("local"))
        return Selection::local();
    return Selection::legacy();
}

std::optional<SpaceIdentity> DeviceStoreCore::activeIdentity()
{
    return activeIdentityOn(open());
}

std::optional<TodoFile> DeviceStoreCore::firstBindingSource(const SpaceIdentity& identity, const TodoFile& file)
{
    SQLite& db = open();
    // The checks and the snapshot write share one transaction, so another store on the same file
    // cannot bind a space between them.
    return db.transaction([&]() -> std::optional<TodoFile> {
        // While a guest space is active, only a binding on the guest's own origin takes the local data.
        if (const std::optional<SpaceIdentity> active = activeIdentityOn(db)) {
            // With a guest active on origin A, binding a space on origin B gets none, while
            // binding one on A goes on to the checks below.
            if (identityKindOn(db, *active) == CloudIdentityKind::guest && active->origin != identity.origin)
                return std::nullopt;
        }
        const QList<SQLRow> context = db.rows(QStringLiteral("SELECT * FROM account_context WHERE singleton=1"));
        // Final once set: select() never replaces a first bound key, so no later call gets past
        // this line.
        if (column(context, QStringLiteral("first_bound_space_key")).asText())
            return std::nullopt;
        // Catches a ready member space that the context row does not name as first bound.
        if (!db.rows(readyMemberSpaces).isEmpty())
            return std::nullopt;

        const QString key = identity.key();
        // A pending binding exists. Only the same space may resume it; another one gets an error
        // instead of none, so the caller can tell a conflict from having nothing to merge.
        if (const std::optional<QString> boundKey = column(context, QStringLiteral("binding_space_key")).asText()) {
            if (*boundKey != key)
                throw DatabaseError::identityMismatch();
            const std::optional<QString> json = column(context, QStringLiteral("binding_source_json")).asText();
            if (!json)
                throw DatabaseError::identityMismatch();
            // The snapshot, not the caller's newer file: the first binding merges what was there first.
            return TodoFile::fromJSON(JSON::parse(json->toUtf8()), QString(), DateCoding::secondsSince2001);
        }

        // Must use the same DateCoding as the fromJSON call above, or the dates would change when
        // the snapshot is read back.
        const QString json = QString::fromUtf8(file.toJSON(DateCoding::secondsSince2001).data());
        // The conflict branch sets just the two binding columns, so the active account, status and
        // revision of an existing row survive.
        db.rows(QStringLiteral("INSERT INTO account_context(singleton,binding_space_key,binding_source_json) "
                               "VALUES(1,?,?) ON CONFLICT(singleton) DO UPDATE SET "
                               "binding_space_key=excluded.binding_space_key,"
                               "binding_source_json=excluded.binding_source_json"),
                {SQLValue::text(key), SQLValue::text(json)});
        return file;
    });
}

// Lasts until the next select(), which puts an existing row back to 'offline'.
void DeviceStoreCore::setAccountStatus(bool authenticated)
{
    open().rows(QStringLiteral("UPDATE account_context SET account_status=? WHERE singleton=1"),
                {SQLValue::text(authenticated ? QStringLiteral("authenticated") : QStringLiteral("offline"))});
}

// Without an origin, `accounts` stays empty and only `origins` is filled. Example: account a is
// ready on X and registered but not ready on Y. Asking for X gives accounts {a}, asking for Y
// gives none, and origins[a] is {X, Y} both times.
DeviceStoreCore::Registry DeviceStoreCore::registry(const std::optional<QString>& origin)
{
    const std::optional<QString> canonical =
        origin ? std::optional(canonicalOrigin(QStringLiteral("registry"), *origin)) : std::nullopt;
    SQLite& db = open();
    Registry registry;
    for (const SQLRow& row : db.rows(QStringLiteral("SELECT * FROM space_registry WHERE kind='account'"))) {
        const std::optional<QString> account = row.value(QStringLiteral("account_id")).asText();
        const std::optional<QString> rowOrigin = row.value(QStringLiteral("backend_origin")).asText();
        // One incomplete account row fails the whole call rather than being left out of the
        // answer.
        if (!account || !rowOrigin)
            throw DatabaseError::identityMismatch();
        registry.origins[*account].insert(*rowOrigin);
        if (canonical && *rowOrigin == *canonical &&
            row.value(QStringLiteral("ready_schema_version")).asInteger().value_or(0) >= 1)
            registry.accounts.insert(*account);
    }
    return registry;
}

CloudIdentityKind DeviceStoreCore::identityKind(const SpaceIdentity& identity)
{
    return identityKindOn(open(), identity);
}

// Has an effect beyond the kind itself: turning a ready guest space into a member makes it match
// readyMemberSpaces, after which hasFormalBinding() is true and firstBindingSource() returns none.
void DeviceStoreCore::setIdentityKind(const SpaceIdentity& identity, CloudIdentityKind kind)
{
    open().rows(QStringLiteral("INSERT INTO identity_kinds VALUES (?,?) ON CONFLICT(space_key) DO UPDATE SET "
                               "kind=excluded.kind"),
                {SQLValue::text(identity.key()), SQLValue::text(CloudIdentityKindRaw::rawValue(kind))});
}

// An origin with nothing saved yields a default-constructed state, not an error.
GuestCloudState DeviceStoreCore::guestCloudState(const QString& origin)
{
    const QString canonical = canonicalOrigin(QStringLiteral("guest-state"), origin);
    const QList<SQLRow> rows =
        open().rows(QStringLiteral("SELECT payload_json FROM guest_cloud_state WHERE backend_origin=?"),
                    {SQLValue::text(canonical)});
    if (const std::optional<QString> payload = column(rows, QStringLiteral("payload_json")).asText())
        return GuestCloudState::fromJSON(JSON::parse(payload->toUtf8()));
    return GuestCloudState();
}

void DeviceStoreCore::saveGuestCloudState(const GuestCloudState& state, const QString& origin)
{
    // Has to be derived as in guestCloudState(), or the saved row would not be found again.
    const QString canonical = canonicalOrigin(QStringLiteral("guest-state"), origin);
    const QString payload = QString::fromUtf8(state.toJSON().data());
    open().rows(QStringLiteral("INSERT INTO guest_cloud_state VALUES (?,?) ON CONFLICT(backend_origin) DO UPDATE "
                               "SET payload_json=excluded.payload_json"),
                {SQLValue::text(canonical), SQLValue::text(payload)});
}

// Asks the same two questions that make firstBindingSource() return none, without the guest check
// and without writing anything.
bool DeviceStoreCore::hasFormalBinding()
{
    SQLite& db = open();
    const QList<SQLRow> context =
        db.rows(QStringLiteral("SELECT first_bound_space_key FROM account_context WHERE singleton=1"));
    if (column(context, QStringLiteral("first_bound_space_key")).asText())
        return true;
    return !db.rows(readyMemberSpaces).isEmpty();
}

void DeviceStoreCore::select(const SpaceIdentity& identity, CloudIdentityKind kind)
{
    SQLite& db = open();
    const QString key = identity.key();
    // Kind, context row and registry change in one transaction, so no other store sees the context
    // name one space and the registry another.
    db.transaction([&] {
        if (identity.accountID) {
            db.rows(QStringLiteral("INSERT INTO identity_kinds VALUES (?,?) ON CONFLICT(space_key) DO UPDATE SET "
                                   "kind=excluded.kind"),
                    {SQLValue::text(key), SQLValue::text(CloudIdentityKindRaw::rawValue(kind))});
        } else if (activeIdentityOn(db)) {
            throw DatabaseError::identityMismatch();
        }

        // Guest spaces and the local space never become the first bound space. A selection drops the
        // pending snapshot whole, its space key with its JSON: a key left without JSON would refuse every
        // later first binding, of any space, for good.
        const bool firstBound = kind == CloudIdentityKind::member && identity.origin.has_value();
        // COALESCE keeps the earliest member key, and each selection raises the revision. Starting
        // without a context row, selecting guest g, then members m1 and m2 gives first bound keys
        // NULL, m1, m1 and revisions 1, 2, 3.
        db.rows(QStringLiteral(
                    "INSERT INTO account_context(singleton,active_account_id,active_backend_origin,"
                    "first_bound_space_key,context_revision) VALUES(1,?,?,?,1) ON CONFLICT(singleton) DO UPDATE SET "
                    "active_account_id=excluded.active_account_id,"
                    "active_backend_origin=excluded.active_backend_origin,"
                    "first_bound_space_key=COALESCE(account_context.first_bound_space_key,"
                    "excluded.first_bound_space_key),"
                    "account_status='offline',context_revision=context_revision+1,"
                    "binding_space_key=NULL,binding_source_json=NULL"),
                {textOrNull(identity.accountID), textOrNull(identity.origin),
                 firstBound ? SQLValue::text(key) : SQLValue::null()});

        // Has to come before the insert: run afterwards, it would also clear the mark of the space
        // just selected.
        db.rows(QStringLiteral("UPDATE space_registry SET active=0 WHERE active=1"));
        const bool account = identity.accountID.has_value();
        // For a space already registered only the active mark and the time change, so its
        // ready_schema_version and stored database location are kept.
        db.rows(QStringLiteral("INSERT INTO space_registry VALUES (?,?,?,?,?,?,1,0,?) ON CONFLICT(space_key) DO "
                               "UPDATE SET active=1,updated_at_ms=excluded.updated_at_ms"),
                {SQLValue::text(key), SQLValue::text(account ? *identity.accountID : QStringLiteral("local")),
                 SQLValue::text(account ? QStringLiteral("account") : QStringLiteral("local")),
                 textOrNull(identity.accountID), textOrNull(identity.origin),
                 SQLValue::text(identity.databaseURL(m_root)), SQLValue::integer(db.now())});
    });
}

void DeviceStoreCore::databaseBackup(const QString& destination)
{
    open().backup(destination);
}

// A missing row is an ordinary miss and returns none; a row that is there but malformed throws
// invalidData, so the two cannot be confused.
std::optional<CachedUserProfile> DeviceStoreCore::cachedProfile(const QString& accountID, const QString& origin)
{
    const SpaceIdentity identity = SpaceIdentity::account(accountID, origin);
    const QList<SQLRow> rows =
        open().rows(QStringLiteral("SELECT * FROM account_profile_cache WHERE backend_origin=? AND account_id=?"),
                    {SQLValue::text(*identity.origin), SQLValue::text(*identity.accountID)});
    if (rows.isEmpty())
        return std::nullopt;
    const SQLRow& row = rows.first();
    const std::optional<QString> revision = row.value(QStringLiteral("profile_revision")).asText();
    const std::optional<qint64> updatedAt = row.value(QStringLiteral("profile_updated_at_ms")).asInteger();
    const std::optional<qint64> fetchedAt = row.value(QStringLiteral("fetched_at_ms")).asInteger();
    if (!revision || !isCanonicalRevision(*revision) || !updatedAt || !fetchedAt)
        throw DatabaseError::invalidData();
    const std::optional<QString> displayName = row.value(QStringLiteral("display_name")).asText();
    // The stored name must already be in normal form. The comparison is between optionals, so a
    // NULL name passes only if normalising leaves it absent.
    if (UserProfile::normalizeName(displayName) != displayName)
        throw DatabaseError::invalidData();
    return CachedUserProfile{*identity.accountID, displayName, *revision, *updatedAt, *fetchedAt};
}

void DeviceStoreCore::cacheProfile(const UserProfile& profile, const QString& origin)
{
    // Comes before open(), so a profile that throws here leaves the database untouched.
    profile.validate(profile.accountId);
    const SpaceIdentity identity = SpaceIdentity::account(profile.accountId, origin);
    SQLite& db = open();
    db.transaction([&] {
        const QList<SQLRow> rows =
            db.rows(QStringLiteral(
                        "SELECT profile_revision FROM account_profile_cache WHERE backend_origin=? AND account_id=?"),
                    {SQLValue::text(*identity.origin), SQLValue::text(*identity.accountID)});
        const std::optional<QString> cached = column(rows, QStringLiteral("profile_revision")).asText();
        // With "7" cached, an incoming "7" leaves the row as it is, fetched_at_ms included, and
        // "8" replaces it. Reading and comparing inside the transaction keeps another store from
        // writing a newer revision in between.
        if (cached && UserProfile::revisionIsAtLeast(*cached, profile.revision))
            return;
        db.rows(QStringLiteral("INSERT INTO account_profile_cache VALUES (?,?,?,?,?,?) ON "
                               "CONFLICT(backend_origin,account_id) DO UPDATE SET display_name=excluded.display_name,"
                               "profile_revision=excluded.profile_revision,"
                               "profile_updated_at_ms=excluded.profile_updated_at_ms,"
                               "fetched_at_ms=excluded.fetched_at_ms"),
                {SQLValue::text(*identity.origin), SQLValue::text(*identity.accountID), textOrNull(profile.displayName),
                 SQLValue::text(profile.revision), SQLValue::milliseconds(UserProfile::instant(profile.updatedAt)),
                 SQLValue::integer(db.now())});
    });
}

} // namespace veltrum
