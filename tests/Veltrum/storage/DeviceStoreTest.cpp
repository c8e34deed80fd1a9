/*
 * Exercises the synchronous store of device-wide state: the active space, the registry of spaces,
 * the first-binding snapshot, guest and member kinds, guest cloud state, cached profiles and
 * backups. Tests act through the store and then read the rows over a second connection to the same
 * file, which also plants states that the store's own calls would not write. The store opens its
 * file on the first call that needs it, so that connection is made only after a store call. A
 * manual clock shared with the store makes written times exact.
 */
#include "DeviceStoreTestSupport.h"
#include "StorageTestSupport.h"

#include "storage/DeviceStoreCore.h"
#include "storage/SQLite.h"
#include "support/Files.h"
#include "support/Uuid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace veltrum;
using pelmora::test::account;
using pelmora::test::errorOf;
using pelmora::test::origin;
using pelmora::test::otherOrigin;
using pelmora::test::profile;
using pelmora::test::sampleFile;
using pelmora::test::TempDir;

namespace {

using Selection = DeviceStoreCore::Selection;
using Kind = DatabaseError::Kind;

// Milliseconds, while ManualClock::advance takes seconds: after advance(5) the store writes
// startMs + 5000.
constexpr qint64 startMs = 1'765'000'000'000;

// Member order matters: the folder and the clock must exist before the store that is built from
// them. Destruction runs backwards, so the raw connection closes first, then the store, and the
// folder goes last.
class DeviceStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMsSince1970(startMs));
    DeviceStoreCore store{dir.path(), clock};
    SpaceIdentity alice = account(QStringLiteral("alice"));
    SpaceIdentity bob = account(QStringLiteral("bob"));

    // A second connection to the same file, to look at rows and plant what other writers leave.
    SQLite& raw()
    {
        // Opened on first use and then kept. Opening it with the fixture would create the file too
        // early for the tests that check that none exists yet.
        if (!m_raw) {
            store.hasFormalBinding(); // the store creates the file and the schema
            m_raw = std::make_unique<SQLite>(store.databasePath(), Clock::system());
        }
        return *m_raw;
    }
    // Takes changes as well as queries; for changes the callers ignore the result. Parameters fill
    // the question marks in order.
    QList<SQLRow> sql(const QString& statement, const QList<SQLValue>& parameters = {})
    {
        return raw().rows(statement, parameters);
    }
    // QList::value gives a default row when the table is empty instead of asserting, so a test
    // that expects no context row must check the list itself with isEmpty().
    SQLRow context() { return sql(QStringLiteral("SELECT * FROM account_context")).value(0); }
    QList<SQLRow> activeRows() { return sql(QStringLiteral("SELECT * FROM space_registry WHERE active=1")); }

    // The row that the legacy import's registration writes for a space it made ready.
    void registerReady(const SpaceIdentity& identity, int active = 0)
    {
        // The local space has neither account nor origin. Its row takes "local" as id and kind,
        // and the two missing texts are stored as NULL, not as empty text.
        const bool isAccount = identity.accountID.has_value();
        auto orNull = [](const std::optional<QString>& t) { return t ? SQLValue::text(*t) : SQLValue::null(); };
        // Values go in by position, so they must follow the table's nine columns: eight are bound
        // and readiness is the literal 1. If the space is already registered, only its readiness
        // changes, and the active argument has no effect.
        sql(QStringLiteral("INSERT INTO space_registry VALUES (?,?,?,?,?,?,?,1,?) ON CONFLICT(space_key) DO UPDATE "
                           "SET ready_schema_version=1"),
            {SQLValue::text(identity.key()), SQLValue::text(isAccount ? *identity.accountID : QStringLiteral("local")),
             SQLValue::text(isAccount ? QStringLiteral("account") : QStringLiteral("local")),
             orNull(identity.accountID), orNull(identity.origin), SQLValue::text(identity.databaseURL(dir.path())),
             SQLValue::integer(active), SQLValue::integer(1)});
    }

private:
    std::unique_ptr<SQLite> m_raw;
};

TEST_F(DeviceStoreTest, FreshFolderGetsTheWholeSchemaAndOneDeviceIdentity)
{
    EXPECT_FALSE(QFileInfo::exists(store.databasePath())) << "creating a store touches no file";
    // This is the first call that needs the database, so it creates the folder, the file and the
    // schema. With nothing registered the answer is the legacy selection.
    EXPECT_EQ(store.selection(origin), Selection::legacy());
    EXPECT_EQ(store.databasePath(), dir.file(QStringLiteral("data-v3/device.sqlite3")));
    EXPECT_TRUE(QFileInfo::exists(store.databasePath()));
    EXPECT_EQ(store.activeIdentity(), std::nullopt);
    EXPECT_FALSE(store.hasFormalBinding());
    EXPECT_EQ(store.registry(origin), DeviceStoreCore::Registry{});
    EXPECT_EQ(store.registry(), DeviceStoreCore::Registry{});

    // The schema number is kept twice, in user_version and as one row per migration, and both have
    // to say 4.
    EXPECT_EQ(sql(QStringLiteral("PRAGMA user_version")).value(0).value(QStringLiteral("user_version")),
              SQLValue::integer(4));
    EXPECT_EQ(sql(QStringLiteral("SELECT version FROM schema_migrations")).size(), 4);
    const QList<SQLRow> identity = sql(QStringLiteral("SELECT * FROM device_identity"));
    ASSERT_EQ(identity.size(), 1);
    const QString deviceID = *identity[0].value(QStringLiteral("device_id")).asText();
    EXPECT_TRUE(Uuid::isValid(deviceID));
    EXPECT_EQ(deviceID, deviceID.toLower());
    EXPECT_EQ(identity[0].value(QStringLiteral("created_at_ms")), SQLValue::integer(startMs));

    // A later store on the same folder keeps the first identity.
    clock->advance(60);
    // The clock is now a minute on and the rows are compared whole, so a replaced id or a creation
    // time of startMs + 60000 would show.
    DeviceStoreCore later(dir.path(), clock);
    EXPECT_EQ(later.selection(), Selection::legacy());
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM device_identity")), identity);
}

TEST_F(DeviceStoreTest, FailedOpeningIsRetriedByTheNextCall)
{
    // A file where the data folder's "data-v3" should be: the folder cannot be made.
    const QString blocker = dir.write(QStringLiteral("data-v3"), "not a folder");
    // The store must not remember this failure: once the blocking file is gone, the same object
    // opens normally. RulesCache does the opposite and keeps its first failure.
    EXPECT_ANY_THROW(store.selection());
    QFile::remove(blocker);
    EXPECT_EQ(store.selection(), Selection::legacy());
}

TEST_F(DeviceStoreTest, NewerDeviceDatabaseIsRefused)
{
    {
        // This connection closes at the end of the block, before the store opens the file. Version
        // 5 is one above the 4 that the store writes itself, and the error carries the number
        // found.
        SQLite db(store.databasePath(), Clock::system());
        db.rows(QStringLiteral("PRAGMA user_version=5"));
    }
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.activeIdentity(); }), DatabaseError::unsupportedSchema(5));
}

TEST_F(DeviceStoreTest, RegisteredLocalSpaceIsTheSelection)
{
    registerReady(SpaceIdentity::local(), 1);
    EXPECT_EQ(store.selection(), Selection::local());
    // The local space is a valid selection but not an account, so there is no identity to report.
    EXPECT_EQ(store.activeIdentity(), std::nullopt);
}

TEST_F(DeviceStoreTest, SelectingAMemberSpaceOnAFreshDevice)
{
    store.select(alice, CloudIdentityKind::member);

    const QList<SQLRow> active = activeRows();
    ASSERT_EQ(active.size(), 1);
    // The whole row is compared, so a column too many fails as well. Readiness is 0 because
    // selecting a space does not say that its own database has been prepared.
    const SQLRow expectedRow{
        {QStringLiteral("space_key"), SQLValue::text(alice.key())},
        {QStringLiteral("space_id"), SQLValue::text(QStringLiteral("alice"))},
        {QStringLiteral("kind"), SQLValue::text(QStringLiteral("account"))},
        {QStringLiteral("account_id"), SQLValue::text(QStringLiteral("alice"))},
        {QStringLiteral("backend_origin"), SQLValue::text(origin)},
        {QStringLiteral("database_path"), SQLValue::text(alice.databaseURL(dir.path()))},
        {QStringLiteral("active"), SQLValue::integer(1)},
        {QStringLiteral("ready_schema_version"), SQLValue::integer(0)},
        {QStringLiteral("updated_at_ms"), SQLValue::integer(startMs)},
    };
    EXPECT_EQ(active[0], expectedRow);

    const SQLRow ctx = context();
    EXPECT_EQ(ctx.value(QStringLiteral("context_revision")), SQLValue::integer(1));
    // Selecting leaves the status unset on a new context row; setAccountStatus has to fill it.
    EXPECT_EQ(ctx.value(QStringLiteral("account_status")), SQLValue::null());
    // The first member selection is recorded here, and later ones must not overwrite it.
    EXPECT_EQ(ctx.value(QStringLiteral("first_bound_space_key")), SQLValue::text(alice.key()));
    EXPECT_EQ(ctx.value(QStringLiteral("active_account_id")), SQLValue::text(QStringLiteral("alice")));
    EXPECT_EQ(ctx.value(QStringLiteral("active_backend_origin")), SQLValue::text(origin));

    EXPECT_TRUE(store.hasFormalBinding());
    EXPECT_EQ(store.activeIdentity(), alice);
    EXPECT_EQ(store.identityKind(alice), CloudIdentityKind::member);
    // The active account wins over the origin asked for: alice belongs to origin, yet a question
    // about otherOrigin still names her.
    EXPECT_EQ(store.selection(otherOrigin), Selection::account(QStringLiteral("alice")));
    EXPECT_EQ(store.selection(), Selection::account(QStringLiteral("alice")));
}

TEST_F(DeviceStoreTest, LaterSelectionsKeepTheFirstBoundSpaceAndOneActiveRow)
{
    store.select(alice, CloudIdentityKind::member);
    // Sets the status to "authenticated", so that the reset by the next selection becomes visible.
    store.setAccountStatus(true);
    registerReady(bob); // bob's space is ready before it is selected
    clock->advance(5);
    store.select(bob, CloudIdentityKind::member);

    SQLRow ctx = context();
    EXPECT_EQ(ctx.value(QStringLiteral("context_revision")), SQLValue::integer(2));
    // The status described alice's session. Keeping it would show bob as authenticated before
    // anything has confirmed that.
    EXPECT_EQ(ctx.value(QStringLiteral("account_status")), SQLValue::text(QStringLiteral("offline")));
    EXPECT_EQ(ctx.value(QStringLiteral("first_bound_space_key")), SQLValue::text(alice.key()));
    QList<SQLRow> active = activeRows();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].value(QStringLiteral("space_key")), SQLValue::text(bob.key()));
    EXPECT_EQ(active[0].value(QStringLiteral("ready_schema_version")), SQLValue::integer(1)) << "readiness kept";
    EXPECT_EQ(active[0].value(QStringLiteral("updated_at_ms")), SQLValue::integer(startMs + 5000));
    EXPECT_EQ(store.activeIdentity(), bob);

    // Selecting a known space again updates its row and its kind. The revision goes from 2 to 3,
    // while the registry stays at two rows with one active.
    store.select(alice, CloudIdentityKind::guest);
    EXPECT_EQ(context().value(QStringLiteral("context_revision")), SQLValue::integer(3));
    EXPECT_EQ(store.identityKind(alice), CloudIdentityKind::guest);
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM space_registry")).size(), 2);
    EXPECT_EQ(activeRows().size(), 1);
}

TEST_F(DeviceStoreTest, GuestAndLocalSelectionsNeverBecomeTheFirstBoundSpace)
{
    // The kind is passed because the signature asks for it; for the local space select stores
    // none.
    store.select(SpaceIdentity::local(), CloudIdentityKind::member);
    EXPECT_EQ(store.selection(), Selection::local());
    const SQLRow local = activeRows().value(0);
    EXPECT_EQ(local.value(QStringLiteral("space_key")), SQLValue::text(QStringLiteral("local")));
    EXPECT_EQ(local.value(QStringLiteral("space_id")), SQLValue::text(QStringLiteral("local")));
    EXPECT_EQ(local.value(QStringLiteral("kind")), SQLValue::text(QStringLiteral("local")));
    EXPECT_EQ(local.value(QStringLiteral("account_id")), SQLValue::null());
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM identity_kinds")).isEmpty()) << "no kind for the local space";

    // Moving from the local space to an account is allowed, while the way back is refused as long
    // as the account is active.
    store.select(alice, CloudIdentityKind::guest);
    // A guest selection leaves this empty, and so hasFormalBinding stays false although an account
    // is active.
    EXPECT_EQ(context().value(QStringLiteral("first_bound_space_key")), SQLValue::null());
    EXPECT_FALSE(store.hasFormalBinding());
    EXPECT_EQ(store.selection(), Selection::account(QStringLiteral("alice")));
}

TEST_F(DeviceStoreTest, LocalSpaceCannotBeSelectedWhileAnAccountIsActive)
{
    store.select(alice, CloudIdentityKind::member);
    // Both tables are copied before the refused call and compared after it, since a refusal must
    // leave no partial change such as a cleared active flag or a raised revision.
    const QList<SQLRow> registryBefore = sql(QStringLiteral("SELECT * FROM space_registry"));
    const SQLRow contextBefore = context();

    EXPECT_EQ(errorOf<DatabaseError>([&] { store.select(SpaceIdentity::local(), CloudIdentityKind::member); }),
              DatabaseError::identityMismatch());
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM space_registry")), registryBefore);
    EXPECT_EQ(context(), contextBefore);
}

TEST_F(DeviceStoreTest, ActiveIdentityFromTheRegistry)
{
    const SpaceIdentity carol = account(QStringLiteral("carol"), otherOrigin);
    registerReady(alice);
    EXPECT_EQ(store.activeIdentity(), alice) << "the only ready space counts even when not marked active";

    registerReady(carol);
    // Two ready spaces with none marked active leave no ground for a choice, so the store reports
    // an error instead of picking one. The selection passes that error on and does not fall back
    // to legacy.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.activeIdentity(); }), DatabaseError::identityMismatch());
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.selection(); }), DatabaseError::identityMismatch());

    // One active mark settles it, even though alice's row is still ready.
    sql(QStringLiteral("UPDATE space_registry SET active=1 WHERE space_key=?"), {SQLValue::text(carol.key())});
    EXPECT_EQ(store.activeIdentity(), carol);
    EXPECT_EQ(store.registry(otherOrigin).accounts, QSet<QString>{QStringLiteral("carol")});

    // A ready account row without its origin is not a space anyone can open.
    sql(QStringLiteral("UPDATE space_registry SET backend_origin=NULL WHERE space_key=?"),
        {SQLValue::text(carol.key())});
    // The broken active row is an error. The store does not pass over it and take alice, who is
    // ready too.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.activeIdentity(); }), DatabaseError::identityMismatch());
}

TEST_F(DeviceStoreTest, AccountContextOutranksTheRegistry)
{
    // The registry says bob, ready and active, while the context row planted next names alice. The
    // context is asked first.
    registerReady(bob, 1);
    sql(QStringLiteral("INSERT INTO account_context(singleton,active_account_id,active_backend_origin) "
                       "VALUES(1,'Alice','HTTPS://SYNC.example.com:443')"));
    // "Alice" is lower-cased; in the origin, scheme and host are lower-cased and the default port
    // 443 is dropped, which gives the same identity as the fixture's alice.
    EXPECT_EQ(store.activeIdentity(), alice) << "the context's texts are brought into canonical form";

    // An origin that is present but not acceptable is an error and must not lead quietly to bob.
    // Only a missing one, as in the next step, hands the question to the registry.
    sql(QStringLiteral("UPDATE account_context SET active_backend_origin='ftp://sync.example.com'"));
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.activeIdentity(); }), DatabaseError::identityMismatch());

    sql(QStringLiteral("UPDATE account_context SET active_backend_origin=NULL"));
    EXPECT_EQ(store.activeIdentity(), bob);
}

TEST_F(DeviceStoreTest, AccountStatusNeedsAContextRow)
{
    // Without a context row there is nothing to update. The call succeeds and must not create a
    // row, which would look like a context without any selection.
    store.setAccountStatus(true);
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM account_context")).isEmpty());

    store.select(alice, CloudIdentityKind::member);
    store.setAccountStatus(true);
    EXPECT_EQ(context().value(QStringLiteral("account_status")), SQLValue::text(QStringLiteral("authenticated")));
    store.setAccountStatus(false);
    EXPECT_EQ(context().value(QStringLiteral("account_status")), SQLValue::text(QStringLiteral("offline")));
}

TEST_F(DeviceStoreTest, FirstBindingKeepsOneSnapshotForOneSpace)
{
    const TodoFile first = sampleFile();
    // The first call stores the file it is given and returns it; later calls for the same space
    // return the stored one, whatever file they bring.
    EXPECT_EQ(store.firstBindingSource(alice, first), first);
    const SQLRow ctx = context();
    EXPECT_EQ(ctx.value(QStringLiteral("binding_space_key")), SQLValue::text(alice.key()));
    // A row made by the snapshot takes its defaults; the revision must count from 0, not stay NULL.
    EXPECT_EQ(ctx.value(QStringLiteral("context_revision")), SQLValue::integer(0));
    // Taking a snapshot is not a selection: alice is noted as the space to bind but does not
    // become the active account.
    EXPECT_EQ(ctx.value(QStringLiteral("active_account_id")), SQLValue::null());
    EXPECT_EQ(ctx.value(QStringLiteral("account_status")), SQLValue::null());

    // The local data changed since: the snapshot is handed out again, unchanged.
    EXPECT_EQ(store.firstBindingSource(alice, sampleFile(QStringLiteral("Edited since"))), first);
    // The snapshot belongs to alice until a selection drops it, so bob is refused even with the
    // very same file.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.firstBindingSource(bob, first); }), DatabaseError::identityMismatch());

    store.select(alice, CloudIdentityKind::member);
    // Counts on from the 0 that the snapshot's row began with; had it been NULL, adding one would
    // have left it NULL.
    EXPECT_EQ(context().value(QStringLiteral("context_revision")), SQLValue::integer(1));
    EXPECT_EQ(store.firstBindingSource(alice, first), std::nullopt) << "a member space was bound";
    // Bob was refused a moment ago and now gets an empty answer: with a member space bound there
    // is no snapshot left to compete for.
    EXPECT_EQ(store.firstBindingSource(bob, first), std::nullopt);
}

TEST_F(DeviceStoreTest, FirstBindingSnapshotRoundTripsFractionalDatesInCompactJSON)
{
    const TodoFile file = sampleFile();
    store.firstBindingSource(alice, file);
    const QString stored = *context().value(QStringLiteral("binding_source_json")).asText();
    EXPECT_FALSE(stored.contains(QLatin1Char('\n'))) << "compact, not pretty";
    const JSON json = JSON::parse(stored.toUtf8());
    const JSON tasks = json.object()->value(QStringLiteral("tasks"));
    const JSON task = tasks.array()->at(0);
    EXPECT_EQ(task[QStringLiteral("createdAt")]->number(), 787'000'000.000001);
    // Exact comparison is meant. Near this value neighbouring doubles lie about 0.00000012 apart,
    // so a text rounded to 787654321.123457 would already read back as another number.
    EXPECT_EQ(task[QStringLiteral("remindAt")]->number(), 787'654'321.123456789);
    // A negative value is a date before the reference point and must keep its sign and fraction.
    EXPECT_EQ(task[QStringLiteral("doneAt")]->number(), -12.75);

    // A fresh store reads it back from the file, equal to the last bit.
    DeviceStoreCore other(dir.path(), clock);
    // The file offered here is empty, so an equal result can have come only from the stored JSON.
    const std::optional<TodoFile> back = other.firstBindingSource(alice, TodoFile{});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, file);
    EXPECT_EQ(back->tasks[0].remindAt->secondsSince2001, 787'654'321.123456789);
}

TEST_F(DeviceStoreTest, FirstBindingRefusesABrokenSnapshot)
{
    store.firstBindingSource(alice, sampleFile());
    // The text ends before its closing brace. The error must reach the caller, because putting the
    // offered file in its place would silently swap the data chosen for the binding.
    sql(QStringLiteral("UPDATE account_context SET binding_source_json='{\"version\":2'"));
    EXPECT_THROW(store.firstBindingSource(alice, sampleFile()), JSONError);

    // The key still names alice but the content is gone. Such a half snapshot is refused as a
    // mismatch, even for alice herself.
    sql(QStringLiteral("UPDATE account_context SET binding_source_json=NULL"));
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.firstBindingSource(alice, sampleFile()); }),
              DatabaseError::identityMismatch());
}

TEST_F(DeviceStoreTest, FirstBindingGivesNothingWhenAReadyMemberSpaceExists)
{
    // Planted by hand, so no selection has recorded a first bound space; readiness and kind alone
    // decide here.
    registerReady(bob);
    // The guest kind has to be written out, because identityKind reads a missing row as member.
    sql(QStringLiteral("INSERT INTO identity_kinds VALUES (?,'guest')"), {SQLValue::text(bob.key())});
    EXPECT_FALSE(store.hasFormalBinding()) << "a ready guest space is no binding";

    sql(QStringLiteral("UPDATE identity_kinds SET kind='member'"));
    // The same ready row now counts as a binding, though it is neither active nor named in a
    // context row.
    EXPECT_TRUE(store.hasFormalBinding());
    EXPECT_EQ(store.firstBindingSource(alice, sampleFile()), std::nullopt);
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM account_context")).isEmpty()) << "no snapshot taken";
}

TEST_F(DeviceStoreTest, FirstBindingWhileAGuestSpaceIsActive)
{
    const SpaceIdentity guest = account(QStringLiteral("guest-1"));
    store.select(guest, CloudIdentityKind::guest);
    const TodoFile file = sampleFile();

    // The active guest belongs to origin, so a binding at another origin gets nothing, and that is
    // not an error.
    EXPECT_EQ(store.firstBindingSource(account(QStringLiteral("alice"), otherOrigin), file), std::nullopt);
    // The order of the two calls matters: had the first one stored a snapshot for the other alice,
    // this one would be refused.
    EXPECT_EQ(store.firstBindingSource(alice, file), file) << "same origin as the guest";
}

// The snapshot's key used to outlive a selection without its JSON: every later first binding then failed.
TEST_F(DeviceStoreTest, SelectionDropsTheWholeSnapshot)
{
    // bindAfterwards is the space that must be able to take a new snapshot once selectSomething
    // has run: the same guest in one case, another account in the other.
    struct Case {
        const char* name;
        std::function<void(DeviceStoreCore&, const SpaceIdentity&)> selectSomething;
        SpaceIdentity bindAfterwards;
    };
    const SpaceIdentity guest = account(QStringLiteral("guest-7"));
    const QList<Case> cases{
        {"guest selection of the same space",
         [](DeviceStoreCore& s, const SpaceIdentity& id) { s.select(id, CloudIdentityKind::guest); }, guest},
        {"local selection, then another account",
         [](DeviceStoreCore& s, const SpaceIdentity&) { s.select(SpaceIdentity::local(), CloudIdentityKind::member); },
         account(QStringLiteral("dora"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and store, so neither a snapshot nor an active space
        // carries over to the next.
        TempDir folder;
        DeviceStoreCore s(folder.path(), clock);
        // A snapshot must exist first, or the checks for NULL below would prove nothing.
        ASSERT_TRUE(s.firstBindingSource(guest, sampleFile(QStringLiteral("Interrupted"))));
        c.selectSomething(s, guest);

        SQLite look(s.databasePath(), Clock::system());
        const SQLRow ctx = look.rows(QStringLiteral("SELECT * FROM account_context")).value(0);
        // Key and JSON must go together. A key left alone is the half snapshot that
        // firstBindingSource refuses with identityMismatch.
        EXPECT_EQ(ctx.value(QStringLiteral("binding_space_key")), SQLValue::null());
        EXPECT_EQ(ctx.value(QStringLiteral("binding_source_json")), SQLValue::null());

        const TodoFile now = sampleFile(QStringLiteral("Current"));
        // Getting "Current" back and not "Interrupted" shows that a new snapshot was taken from
        // the file offered now.
        EXPECT_EQ(s.firstBindingSource(c.bindAfterwards, now), now);
    }
}

TEST_F(DeviceStoreTest, RegistryListsOriginsOfEveryRowAndReadyAccountsOfOneOrigin)
{
    // The same account id at two origins makes two spaces, since an id means something only
    // together with its origin.
    registerReady(alice);
    registerReady(account(QStringLiteral("alice"), otherOrigin));
    store.select(bob, CloudIdentityKind::member); // not ready
    registerReady(SpaceIdentity::local());

    // accounts holds the ready accounts of the origin asked for, which leaves bob out. origins
    // covers account rows whether ready or not, so bob appears there; the local space has no
    // origin and appears in neither.
    DeviceStoreCore::Registry expected;
    expected.accounts = {QStringLiteral("alice")};
    expected.origins = {{QStringLiteral("alice"), {origin, otherOrigin}}, {QStringLiteral("bob"), {origin}}};
    // Upper case, the default port and the trailing slash all fall away, so this asks about the
    // same origin as the rows.
    EXPECT_EQ(store.registry(QStringLiteral("HTTPS://Sync.Example.COM:443/")), expected);

    // With no origin given there is nothing to match accounts against, so that set is empty while
    // the origins stay the same.
    expected.accounts.clear();
    EXPECT_EQ(store.registry(), expected);
    EXPECT_EQ(store.registry(QStringLiteral("https://third.example.org")).accounts, QSet<QString>{});

    // An unknown https origin gives an empty set, but plain http is not an acceptable origin and
    // is refused.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.registry(QStringLiteral("http://sync.example.com")); }),
              DatabaseError::identityMismatch());

    sql(QStringLiteral("UPDATE space_registry SET account_id=NULL WHERE space_key=?"), {SQLValue::text(bob.key())});
    // One account row without its id fails the whole listing; leaving the row out would hide a
    // damaged registry.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.registry(); }), DatabaseError::identityMismatch());
}

TEST_F(DeviceStoreTest, IdentityKinds)
{
    // Nothing is stored yet, and a space without a row counts as member.
    EXPECT_EQ(store.identityKind(alice), CloudIdentityKind::member);
    store.setIdentityKind(alice, CloudIdentityKind::guest);
    EXPECT_EQ(store.identityKind(alice), CloudIdentityKind::guest);
    store.setIdentityKind(alice, CloudIdentityKind::member);
    EXPECT_EQ(store.identityKind(alice), CloudIdentityKind::member);

    // Unlike select, this setter writes a row for the local space too.
    store.setIdentityKind(SpaceIdentity::local(), CloudIdentityKind::guest);
    EXPECT_EQ(sql(QStringLiteral("SELECT kind FROM identity_kinds WHERE space_key='local'")).size(), 1);

    // The comparison respects case, so "Guest" is read as member.
    sql(QStringLiteral("UPDATE identity_kinds SET kind='Guest' WHERE space_key='local'"));
    EXPECT_EQ(store.identityKind(SpaceIdentity::local()), CloudIdentityKind::member) << "only \"guest\" is guest";
}

TEST_F(DeviceStoreTest, GuestCloudStatePerCanonicalOrigin)
{
    // An origin without a row yields the default state, not an error.
    EXPECT_EQ(store.guestCloudState(origin), GuestCloudState());

    GuestCloudState state;
    state.enabled = true;
    state.guestID = QStringLiteral("guest-123");
    state.transition = GuestCloudTransition(
        QStringLiteral("3f1b0c8e-5a7d-4c2e-9b6f-1d2e3f4a5b6c"), QStringLiteral("guest-123"), QStringLiteral("alice"),
        QStringLiteral("17"), GuestCloudTransition::Phase::committed, {{QStringLiteral("a"), QStringLiteral("b")}});
    // Saving and reading both bring the origin into canonical form, so a state saved under this
    // spelling is found under the plain one and the row holds the plain one.
    store.saveGuestCloudState(state, QStringLiteral("HTTPS://SYNC.EXAMPLE.COM:443"));
    EXPECT_EQ(store.guestCloudState(origin), state);
    EXPECT_EQ(store.guestCloudState(otherOrigin), GuestCloudState());

    const QList<SQLRow> rows = sql(QStringLiteral("SELECT * FROM guest_cloud_state"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("backend_origin")), SQLValue::text(origin));
    EXPECT_FALSE(rows[0].value(QStringLiteral("payload_json")).asText()->contains(QLatin1Char('\n')));

    state.expired = true;
    // The second save replaces the row of that origin, which keeps the table at one row.
    store.saveGuestCloudState(state, origin);
    EXPECT_EQ(store.guestCloudState(origin), state);
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM guest_cloud_state")).size(), 1);

    // Valid JSON, but with the other keys missing. The store throws and does not fill the gaps
    // with defaults.
    sql(QStringLiteral("UPDATE guest_cloud_state SET payload_json='{\"enabled\":true}'"));
    EXPECT_THROW(store.guestCloudState(origin), JSONError);
}

TEST_F(DeviceStoreTest, RefusedOriginsFailBeforeTheDatabaseIsOpened)
{
    // User information has no place in an origin. Five calls must refuse it, and the missing file
    // at the end shows that each checked its argument before opening the database.
    const QString bad = QStringLiteral("https://user@sync.example.com");
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.guestCloudState(bad); }), DatabaseError::identityMismatch());
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.saveGuestCloudState(GuestCloudState(), bad); }),
              DatabaseError::identityMismatch());
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.registry(bad); }), DatabaseError::identityMismatch());
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.cachedProfile(QStringLiteral("alice"), bad); }),
              DatabaseError::identityMismatch());
    EXPECT_EQ(errorOf<DatabaseError>([&] { store.cacheProfile(pelmora::test::profile(QStringLiteral("1")), bad); }),
              DatabaseError::identityMismatch());
    EXPECT_FALSE(QFileInfo::exists(store.databasePath()));
}

TEST_F(DeviceStoreTest, DatabaseBackupWritesAVerifiedCopyAndNeverReplaces)
{
    store.select(alice, CloudIdentityKind::member);
    const QString copy = dir.file(QStringLiteral("export/device-copy.sqlite3"));
    store.databaseBackup(copy);
    SQLite db(copy, Clock::system());
    EXPECT_EQ(
        db.rows(QStringLiteral("SELECT space_key FROM space_registry")).value(0).value(QStringLiteral("space_key")),
        SQLValue::text(alice.key()));

    // An existing file is refused as a target even if it is the store's own earlier copy, and so
    // is the live database, which a backup onto itself could destroy.
    EXPECT_EQ(errorOf<BackupError>([&] { store.databaseBackup(copy); }), BackupError::protectedDestination());
    EXPECT_EQ(errorOf<BackupError>([&] { store.databaseBackup(store.databasePath()); }),
              BackupError::protectedDestination());
}

TEST_F(DeviceStoreTest, CachingAProfileKeepsTheNewestRevision)
{
    // Revisions are digit strings compared as numbers. In plain text order "9" would beat "10" and
    // "100" would lose to "11", so the steps cover both cases.
    struct Step {
        const char* revision;
        const char* name;
        const char* expectRevision;
        const char* expectName;
    };
    // Each step caches a profile, then reads the cache back.
    const QList<Step> steps{
        {"10", "Ada", "10", "Ada"},       {"9", "Older", "10", "Ada"}, // older: nothing written
        {"10", "Renamed", "10", "Ada"}, // same revision: nothing written, even with a new name
        {"11", "Ada L.", "11", "Ada L."}, {"100", "Ada Lovelace", "100", "Ada Lovelace"}, // longer text is newer
    };
    // The account id that the profile helper puts into its profiles, in the lower-case form in
    // which the cache stores it.
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // Moves only on steps that write, since a profile turned down must not refresh the fetch time
    // of the stored one.
    qint64 writtenAt = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.revision);
        // Gives each step its own time; otherwise an unwanted write would leave the same fetch
        // time and go unnoticed.
        clock->advance(1);
        // A step writes when the cache is expected to hold just what it offers. Both parts are
        // needed: "10" with "Renamed" matches in revision but expects "Ada", so writtenAt stays
        // where it was.
        const bool writes = QLatin1String(step.revision) == QLatin1String(step.expectRevision) &&
                            QLatin1String(step.name) == QLatin1String(step.expectName);
        if (writes)
            writtenAt = clock->now().msSince1970();
        store.cacheProfile(profile(QString::fromLatin1(step.revision), QString::fromLatin1(step.name)), origin);
        // The update time is kept in whole milliseconds: 1714647600.25 seconds become
        // 1714647600250.
        const CachedUserProfile expected{id, QString::fromLatin1(step.expectName),
                                         QString::fromLatin1(step.expectRevision),
                                         Instant::fromSecondsSince1970(1714647600.25).msSince1970(), writtenAt};
        // Id and host are given in another case than stored, so the lookup must bring both into
        // canonical form.
        EXPECT_EQ(store.cachedProfile(id.toUpper(), QStringLiteral("https://SYNC.example.com")), expected);
    }
    EXPECT_EQ(store.cachedProfile(id, otherOrigin), std::nullopt);
    EXPECT_EQ(sql(QStringLiteral("SELECT account_id FROM account_profile_cache"))
                  .value(0)
                  .value(QStringLiteral("account_id")),
              SQLValue::text(id));

    // A missing name is a valid value, so the newer revision replaces "Ada Lovelace" by nothing
    // and does not keep the old name.
    store.cacheProfile(profile(QStringLiteral("200"), std::nullopt), origin);
    EXPECT_EQ(store.cachedProfile(id, origin)->displayName, std::nullopt);
}

TEST_F(DeviceStoreTest, ProfilesThatBreakTheRulesAreNotCached)
{
    // A leading blank in the name, leading zeros in the revision and then an unsuitable account id
    // are each refused before anything is written.
    EXPECT_THROW(store.cacheProfile(profile(QStringLiteral("1"), QStringLiteral(" Ada")), origin), UserProfileError);
    EXPECT_THROW(store.cacheProfile(profile(QStringLiteral("007")), origin), UserProfileError);
    UserProfile notMine = profile(QStringLiteral("1"));
    // Spaces accept "alice" as an account id, but a profile does not.
    notMine.accountId = QStringLiteral("alice");
    EXPECT_THROW(store.cacheProfile(notMine, origin), UserProfileError);
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM account_profile_cache")).isEmpty());
}

TEST_F(DeviceStoreTest, CachedRowsThatBreakTheColumnRulesAreRefused)
{
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    struct Case {
        const char* column;
        SQLValue value;
        std::optional<DatabaseError> error; // none: accepted
    };
    // A revision has digits only, with no sign, blank or leading zero, and runs from 0 to
    // 9223372036854775807, the largest signed 64-bit number; one more is refused. The times must
    // be integers and present. The name may be NULL, but not empty or ending in a blank.
    const QList<Case> cases{
        {"profile_revision", SQLValue::text(QStringLiteral("0")), std::nullopt},
        {"profile_revision", SQLValue::text(QStringLiteral("9223372036854775807")), std::nullopt},
        {"profile_revision", SQLValue::text(QStringLiteral("007")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral("+7")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral("-1")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral(" 7")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral("")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral("abc")), DatabaseError::invalidData()},
        {"profile_revision", SQLValue::text(QStringLiteral("9223372036854775808")), DatabaseError::invalidData()},
        {"profile_updated_at_ms", SQLValue::null(), DatabaseError::invalidData()},
        {"fetched_at_ms", SQLValue::real(1.5), DatabaseError::invalidData()},
        {"fetched_at_ms", SQLValue::text(QStringLiteral("soon")), DatabaseError::invalidData()},
        {"display_name", SQLValue::null(), std::nullopt},
        {"display_name", SQLValue::text(QStringLiteral("Ada ")), DatabaseError::invalidData()},
        {"display_name", SQLValue::text(QStringLiteral("")), DatabaseError::invalidData()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Each case starts from an empty table. Caching revision 5 over a row with the same or a
        // higher one writes nothing, so the value planted by the case before would stay.
        sql(QStringLiteral("DELETE FROM account_profile_cache"));
        store.cacheProfile(profile(QStringLiteral("5")), origin);
        // A column name cannot be bound as a parameter, so it goes into the text while the value
        // is bound. Writing directly gets round the checks that cacheProfile makes.
        sql(QStringLiteral("UPDATE account_profile_cache SET %1=?").arg(QLatin1String(c.column)), {c.value});
        if (c.error)
            EXPECT_EQ(errorOf<DatabaseError>([&] { store.cachedProfile(id, origin); }), *c.error);
        else
            EXPECT_TRUE(store.cachedProfile(id, origin).has_value());
    }

    // A tab inside the name comes out as UserProfileError, whereas the trailing blank and the
    // empty name above give invalidData, so a caller of cachedProfile has to expect both types.
    sql(QStringLiteral("UPDATE account_profile_cache SET display_name=?"), {SQLValue::text(QStringLiteral("A\tB"))});
    EXPECT_THROW(store.cachedProfile(id, origin), UserProfileError);
}

} // namespace
