#include "SpaceFixtures.h"
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/DatabaseResources.h"
#include "storage/SQLiteSpace.h"
#include "support/Clock.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <vector>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::TempDir;

namespace veltrum {
// GoogleTest finds this function by argument-dependent lookup, so it has to sit in the namespace
// of SavedSpace. A failed comparison then shows both states as indented JSON instead of raw bytes.
static void PrintTo(const SavedSpace& saved, std::ostream* os)
{
    *os << saved.toJSON().pretty().toStdString();
}
} // namespace veltrum

namespace {

// The ids are in upper case, the form a read gives back, while the rows hold them in lower case.
// Each contains letters, so a missing case conversion shows up in a comparison.
const QString projectA = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
const QString projectB = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000B");
const QString tagT = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000001");
const QString valueL = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000A");
const QString valueH = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B");
const QString taskA = QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000A");
const QString taskB = QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000B");
const QString taskC = QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000C");
const QString subtask1 = QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000A");
const QString subtask2 = QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000B");
const QString opaqueKey = QStringLiteral("EEEEEEEE-0000-4000-8000-00000000000E");

SQLValue text(const QString& t)
{
    return SQLValue::text(t);
}
// Gives a UUID the form in which the rows store it. Keys that are no UUIDs go through text()
// instead, because their case must be kept.
SQLValue lower(const QString& id)
{
    return SQLValue::text(id.toLower());
}
SQLValue integer(qint64 i)
{
    return SQLValue::integer(i);
}
const SQLValue null = SQLValue::null();

// JSON text with the placeholders %1, %2, … filled in.
template <typename... Args> JSON::Object object(const char* json, const Args&... args)
{
    QString filled = QString::fromUtf8(json);
    // QString::arg with several arguments fills the placeholders in one pass, so a value that
    // itself contains "%1" is not filled again. Without arguments the call is left out and the
    // text is parsed as written.
    if constexpr (sizeof...(Args) > 0)
        filled = filled.arg(args...);
    // The text must be a JSON object, since the result of object() is dereferenced directly.
    return *JSON::parse(filled.toUtf8()).object();
}

// GoogleTest builds a new fixture for each test, so no rows carry over from one test to the next.
// The members are initialised in the order written: path is built from dir, so dir has to stay
// above it.
class SQLiteSpaceReadTest : public ::testing::Test {
protected:
    TempDir dir;
    // The start time has odd milliseconds (…123), so a creation time cut to whole seconds would
    // not match what the first test expects.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMsSince1970(1'700'000'000'123));
    QString path = dir.file(QStringLiteral("data-v3/spaces/local/space.sqlite3"));
    SpaceIdentity account =
        SpaceIdentity::account(QStringLiteral("User_1"), QStringLiteral("https://Example.COM:443/"));

    // Each call makes a new connection to the same file. A test about opening closes the earlier
    // space first with reset() or by ending its block.
    std::unique_ptr<SQLiteSpace> open(const SpaceIdentity& identity = SpaceIdentity::local())
    {
        return std::make_unique<SQLiteSpace>(path, identity, clock);
    }

    static QList<SQLRow> run(SQLiteSpace& space, const char* sql, const QList<SQLValue>& parameters = {})
    {
        return space.db().rows(QString::fromUtf8(sql), parameters);
    }

    // The INSERT names no columns, so it depends on the number and order of the columns in the
    // schema. The default owner of null suits the local space; in an account space the account id
    // must be passed, or the next read fails with an identity mismatch.
    static void addProject(SQLiteSpace& s, const QString& id, const QString& name, qint64 position,
                           const SQLValue& deleted = null, const SQLValue& owner = null)
    {
        run(s, "INSERT INTO projects VALUES (?,?,?,'#112233',?,1,?,?)",
            {lower(id), text(name), text(name.toLower()), integer(position), deleted, owner});
    }

    // The columns left out (project, due date, reminder and so on) stay NULL, and a record read
    // from such a row shows them as null.
    static void addTask(SQLiteSpace& s, const QString& id, const QString& title, qint64 createdMs,
                        const SQLValue& deleted = null, const SQLValue& owner = null)
    {
        run(s,
            "INSERT INTO tasks (id,title,notes,priority,done,created_at_ms,updated_at_ms,deleted_at_ms,"
            "owner_account_id) VALUES (?,?,'','medium',0,?,1,?,?)",
            {lower(id), text(title), integer(createdMs), deleted, owner});
    }

    // The parameters are not in column order: extensions comes first because every caller gives
    // it, but it is bound after edited and children. With the defaults the record is live and not
    // waiting for a merge.
    static void addMetadata(SQLiteSpace& s, const QString& kind, const SQLValue& id, const char* extensions,
                            const char* edited = "{}", const char* children = "{}", qint64 tombstone = 0,
                            qint64 mergePending = 0)
    {
        run(s, "INSERT INTO aggregate_metadata VALUES (?,?,1,?,?,?,?,?)",
            {text(kind), id, text(QString::fromUtf8(edited)), text(QString::fromUtf8(children)),
             text(QString::fromUtf8(extensions)), integer(tombstone), integer(mergePending)});
    }

    // The cursor holds the sync position, the clock offset and the JSON envelope. The position is
    // bound as text, so a value such as "0042" can keep its leading zeros.
    static void addCursor(SQLiteSpace& s, const QString& envelope, const SQLValue& offset = SQLValue::real(0),
                          const QString& since = QStringLiteral("0"))
    {
        run(s, "INSERT INTO sync_cursor VALUES (1,?,?,NULL,NULL,?)", {text(since), offset, text(envelope)});
    }

    // Works for any list whose items have an id with upper(), and brings the ids into the
    // upper-case form of the constants above, keeping the order of the list.
    static QStringList ids(const auto& items)
    {
        QStringList out;
        for (const auto& item : items)
            out.append(item.id.upper());
        return out;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Opening

TEST_F(SQLiteSpaceReadTest, FreshSpaceHasTheWholeSchemaAndNoSavedState)
{
    auto space = open();

    QStringList tables;
    // Sorted by name so that the comparison does not depend on the order of creation. The list is
    // exact: a table added to the schema has to be added here too.
    for (const SQLRow& row : run(*space, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
        tables.append(*row.value(QStringLiteral("name")).asText());
    EXPECT_EQ(tables,
              (QStringList{"aggregate_metadata", "legacy_imports", "projects", "recovery_items", "schema_migrations",
                           "space_info", "subtasks", "sync_base", "sync_cursor", "sync_outbox", "sync_request_items",
                           "sync_requests", "tag_values", "tags", "task_tag_values", "tasks"}));
    EXPECT_EQ(run(*space, "PRAGMA user_version").first().value(QStringLiteral("user_version")), integer(2));

    const QList<SQLRow> migrations = run(*space, "SELECT version,checksum FROM schema_migrations ORDER BY version");
    ASSERT_EQ(migrations.size(), 2);
    // Each migration row carries the hash of the SQL resource it came from. Versions start at 1
    // and the rows are sorted by version, so version v is found at index v - 1.
    for (int v = 1; v <= 2; ++v) {
        const QByteArray file =
            DatabaseResources::read(DatabaseResources::url(QStringLiteral("space-v%1").arg(v), QStringLiteral("sql")));
        EXPECT_EQ(migrations[v - 1].value(QStringLiteral("version")), integer(v));
        EXPECT_EQ(migrations[v - 1].value(QStringLiteral("checksum")), text(SQLite::hash(file)));
    }

    const SQLRow info{{QStringLiteral("singleton"), integer(1)},
                      {QStringLiteral("space_id"), text("local")},
                      {QStringLiteral("space_kind"), text("local")},
                      {QStringLiteral("account_id"), null},
                      {QStringLiteral("backend_origin"), null},
                      {QStringLiteral("schema_version"), integer(2)},
                      {QStringLiteral("created_at_ms"), integer(1'700'000'000'123)}};
    EXPECT_EQ(run(*space, "SELECT * FROM space_info"), QList<SQLRow>{info});
    EXPECT_EQ(space->read(), std::nullopt);
    EXPECT_EQ(space->file(), std::nullopt);

    // Opening again writes nothing: the identity row keeps its time.
    space.reset();
    // The clock moves on before the second opening; at the same time, an identity row written anew
    // would look just like the old one.
    clock->advance(60);
    space = open();
    EXPECT_EQ(run(*space, "SELECT * FROM space_info"), QList<SQLRow>{info});
}

TEST_F(SQLiteSpaceReadTest, AccountIdentityRowNamesTheAccount)
{
    struct Case {
        SpaceIdentity identity;
        SQLValue origin;
    };
    // The second case builds its identity without the account() factory, so its id is already
    // given in the normal form, and a missing origin has to be stored as NULL rather than as an
    // empty text.
    const std::vector<Case> cases = {
        {account, text("https://example.com")},
        {SpaceIdentity{QStringLiteral("user_1"), std::nullopt}, null}, // an account without an origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.asText().value_or(QStringLiteral("no origin")).toStdString());
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), c.identity, clock);
        const SQLRow row = run(space, "SELECT * FROM space_info").first();
        EXPECT_EQ(row.value(QStringLiteral("space_id")), text("user_1"));
        EXPECT_EQ(row.value(QStringLiteral("space_kind")), text("account"));
        EXPECT_EQ(row.value(QStringLiteral("account_id")), text("user_1"));
        EXPECT_EQ(row.value(QStringLiteral("backend_origin")), c.origin);
        // Checks that the stored form compares equal to the identity the space was opened with,
        // also when both have no origin.
        EXPECT_NO_THROW(space.checkVersion());
    }
}

// Each case creates a file for one identity and opens it with another. The opening has to fail
// before it writes anything, which is checked by comparing the whole file byte for byte. A missing
// origin counts as a difference in both directions: it is neither filled in nor ignored.
TEST_F(SQLiteSpaceReadTest, IdentityMismatchLeavesTheFileUntouched)
{
    const SpaceIdentity noOrigin{QStringLiteral("user_1"), std::nullopt};
    const SpaceIdentity otherOrigin =
        SpaceIdentity::account(QStringLiteral("user_1"), QStringLiteral("https://other.example"));
    const SpaceIdentity otherAccount =
        SpaceIdentity::account(QStringLiteral("user_2"), QStringLiteral("https://example.com"));
    struct Case {
        const char* name;
        SpaceIdentity stored;
        SpaceIdentity opening;
    };
    const std::vector<Case> cases = {
        {"local opened as account", SpaceIdentity::local(), account},
        {"account opened as local", account, SpaceIdentity::local()},
        {"other account", account, otherAccount},
        {"other origin", account, otherOrigin},
        {"origin where none was stored", noOrigin, account},
        {"no origin where one was stored", account, noOrigin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        const QString file = own.file(QStringLiteral("space.sqlite3"));
        // The space is created and closed at once, so the bytes read next are those of a file no
        // connection holds open.
        std::make_unique<SQLiteSpace>(file, c.stored, clock).reset();
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        // With a later time on the clock, a timestamp written by the refused opening would change
        // the bytes.
        clock->advance(1);
        EXPECT_EQ(errorOf<DatabaseError>([&] {
                      SQLiteSpace{file, c.opening, clock};
                  }),
                  DatabaseError::identityMismatch());

        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes);
        // The refused opening must not lock out the rightful identity. The extra parentheses are
        // needed because the preprocessor would split the macro argument at the commas inside the
        // braces.
        EXPECT_NO_THROW((SQLiteSpace{file, c.stored, clock}));
    }
}

TEST_F(SQLiteSpaceReadTest, IdentityValueOfAnotherKindIsAMismatch)
{
    open(account).reset();
    {
        // A plain SQLite connection makes the change without the checks of a space, and the block
        // closes it before the next opening. The value 5 has to be reported as a mismatch of
        // identity, not as unreadable data.
        SQLite db(path, Clock::system());
        db.rows(QStringLiteral("UPDATE space_info SET backend_origin=5"));
    }
    EXPECT_EQ(errorOf<DatabaseError>([&] { open(account); }), DatabaseError::identityMismatch());
}

TEST_F(SQLiteSpaceReadTest, OpeningRefusesNewerSchemaAndBrokenForeignKeys)
{
    open().reset();
    {
        // The schema is at version 2, so 3 stands for a file written by a newer program. The error
        // carries the version that was found.
        SQLite db(path, Clock::system());
        db.rows(QStringLiteral("PRAGMA user_version=3"));
    }
    EXPECT_EQ(errorOf<DatabaseError>([&] { open(); }), DatabaseError::unsupportedSchema(3));

    TempDir other;
    const QString file = other.file(QStringLiteral("space.sqlite3"));
    {
        SQLiteSpace space(file, SpaceIdentity::local(), clock);
        // Soft-deleted parents are still rows: their live children keep valid keys.
        run(space, "INSERT INTO tags VALUES ('t','Tag','tag','#000000',0,1,5,NULL)");
        run(space, "INSERT INTO tag_values VALUES ('t','v','Value','value',0,1,NULL,NULL)");
    }
    EXPECT_NO_THROW((SQLiteSpace{file, SpaceIdentity::local(), clock}));
    {
        SQLiteSpace space(file, SpaceIdentity::local(), clock);
        // SQLite would refuse the orphaned subtask while it enforces foreign keys. Enforcement is
        // turned off for this connection only, so the row gets in and the check at the next
        // opening has to find it.
        run(space, "PRAGMA foreign_keys = OFF");
        run(space, "INSERT INTO subtasks VALUES ('no-such-task','s','Sub',0,0,1,NULL,NULL)");
    }
    EXPECT_EQ(errorOf<DatabaseError>([&] {
                  SQLiteSpace{file, SpaceIdentity::local(), clock};
              }),
              DatabaseError::verificationFailed());
}

// The check can run beside the first read: then nothing is given, written or copied before it passed,
// whichever entry point comes first, and its failure is what each of them reports, every time.
TEST_F(SQLiteSpaceReadTest, ACheckBesideTheFirstReadHoldsBackEverythingUntilItPasses)
{
    // Large enough to be checked beside the read; a small database is checked at once.
    const TodoFile stored = pelmora::test::sampleFile(1500);
    {
        auto space = open();
        space->transaction([&] { space->writeFile(stored); });
    }
    {
        SQLiteSpace healthy(path, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead);
        // Taken before the first read, so that it is the connection's normal cache size that is
        // compared after the read.
        const qint64 cache = healthy.db().cacheSize();
        EXPECT_EQ(healthy.file(), stored);
        EXPECT_TRUE(healthy.checked());
        // The small cache of the read is given back: the writes after it keep the connection's own.
        EXPECT_EQ(healthy.db().cacheSize(), cache);
        // A second space on the same file, opened with the default check, has to give the same
        // state as the one checked beside its read.
        EXPECT_EQ(healthy.read(), open()->read());
    }
    // A file this large has the check's thread started before the connection opens: an opening that
    // fails after that leaves no check behind to wait for, and nothing written.
    ASSERT_GE(QFileInfo(path).size(), 1 << 20);
    // Each case damages the file with one statement and repairs it with another, so the next case
    // starts from a healthy file again.
    const struct {
        const char* name;
        const char* breaking;
        const char* mending;
        DatabaseError error;
    } failedOpenings[] = {
        {"another space", "UPDATE space_info SET account_id='user_2'", "UPDATE space_info SET account_id=NULL",
         DatabaseError::identityMismatch()},
        {"a newer schema", "PRAGMA user_version=3", "PRAGMA user_version=2", DatabaseError::unsupportedSchema(3)},
    };
    for (const auto& c : failedOpenings) {
        SCOPED_TRACE(c.name);
        // The temporary connection is closed at the end of the statement, before the bytes are
        // taken for the comparison.
        SQLite(path, clock).rows(QString::fromLatin1(c.breaking));
        const std::optional<QByteArray> bytes = Files::readIfExists(path);
        EXPECT_EQ(errorOf<DatabaseError>([&] {
                      SQLiteSpace{path, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead};
                  }),
                  c.error);
        EXPECT_EQ(Files::readIfExists(path), bytes);
        SQLite(path, clock).rows(QString::fromLatin1(c.mending));
    }
    {
        // Nor does a file of that size that is no database, whose connection fails before the thread may
        // open its own.
        const QString garbage = dir.file(QStringLiteral("garbage.sqlite3"));
        // 2 << 20 is 2,097,152 bytes, above the 1 << 20 (1,048,576) asked of the stored file
        // before. Since all bytes are 'x', there is no SQLite header and SQLite reports
        // SQLITE_NOTADB.
        const QByteArray noDatabase(2 << 20, 'x');
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(noDatabase), noDatabase.size());
        file.close();
        EXPECT_EQ(errorOf<DatabaseError>([&] {
                      SQLiteSpace{garbage, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead};
                  }),
                  DatabaseError::operation(SQLITE_NOTADB));
        EXPECT_EQ(Files::readIfExists(garbage), noDatabase);
    }
    {
        auto space = open();
        run(*space, "PRAGMA foreign_keys = OFF");
        run(*space, "INSERT INTO subtasks VALUES ('no-such-task','s','Sub',0,0,1,NULL,NULL)");
    }
    // Counts over a plain connection, because opening a space on this file with the default check
    // would fail on the broken key.
    const auto countOf = [&](const char* table) {
        SQLite db(path, clock);
        return db.rows(QStringLiteral("SELECT count(*) AS n FROM ") + QString::fromLatin1(table))
            .first()
            .value(QStringLiteral("n"))
            .asInteger();
    };
    const std::optional<qint64> tasksBefore = countOf("tasks");
    const QString copy = dir.file(QStringLiteral("copy.sqlite3"));
    // One task fewer than what is stored, so a write that got past the failed check would change
    // the number of tasks compared at the end.
    TodoFile more = stored;
    more.tasks.removeLast();

    // One entry for each way into the space that has to wait for the check. The two writers run
    // inside a transaction, and the error has to come out through it unchanged.
    const std::pair<const char*, std::function<void(SQLiteSpace&)>> entries[] = {
        {"file", [](SQLiteSpace& s) { s.file(); }},
        {"read", [](SQLiteSpace& s) { s.read(); }},
        {"writeFile", [&](SQLiteSpace& s) { s.transaction([&] { s.writeFile(more); }); }},
        {"write", [](SQLiteSpace& s) { s.transaction([&] { s.write(SavedSpace(SyncState{})); }); }},
        {"backup", [&](SQLiteSpace& s) { s.backup(copy); }},
        {"hasSavedState", [](SQLiteSpace& s) { s.hasSavedState(); }},
    };
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        // A new space for each entry, so that the entry really is the first call to meet the
        // unfinished check.
        SQLiteSpace space(path, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead);
        EXPECT_EQ(errorOf<DatabaseError>([&] { entry(space); }), DatabaseError::verificationFailed());
        // The failure has to be remembered: a later call gets the same error rather than data, and
        // checked() stays false.
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.file(); }), DatabaseError::verificationFailed());
        EXPECT_FALSE(space.checked());
    }
    // Neither writer changed the task table, and the backup did not leave a file at its
    // destination.
    EXPECT_EQ(countOf("tasks"), tasksBefore);
    EXPECT_FALSE(QFile::exists(copy));
}

// A broken key that the read itself never meets (a soft-deleted child of no task): the foreign-key check
// finds it, whether the check's own thread runs it or the reading connection does once its read is done.
TEST_F(SQLiteSpaceReadTest, ABrokenKeyOutsideTheReadFailsTheCheckBesideIt)
{
    const TodoFile stored = pelmora::test::sampleFile(1500);
    // Which side runs it depends on which is done first, and every opening must report it. Requests that
    // no read looks at (some 8 MB) keep the integrity check busy long after the read: the reading side
    // comes to the foreign keys first.
    {
        auto space = open();
        space->transaction([&] { space->writeFile(stored); });
        // The recursive query counts i from 1 to 4000 and adds one request for each, "r1" to
        // "r4000". The printf format repeats 'x' 2000 times, which makes 4000 × 2000 = 8,000,000
        // characters.
        run(*space, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4000) "
                    "INSERT INTO sync_requests (id,body_json,body_sha256,state,created_at_ms) "
                    "SELECT 'r'||i, printf('%.2000c','x'), 'x', 'pending', 0 FROM n");
        run(*space, "PRAGMA foreign_keys = OFF");
        // The 5 is the deletion time: as a soft-deleted row the subtask is not part of what is
        // read, so just the foreign-key check can come across it.
        run(*space, "INSERT INTO subtasks VALUES ('no-such-task','s','Sub',0,0,1,5,NULL)");
    }
    // The timing of two threads decides which side runs the check, so one attempt could pass by
    // luck. Each attempt opens a new space and with it starts a new check.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        SQLiteSpace space(path, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead);
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.file(); }), DatabaseError::verificationFailed());
        EXPECT_FALSE(space.checked());
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.read(); }), DatabaseError::verificationFailed());
    }
    // Without the broken key, the same database passes whichever side checks its keys.
    SQLite(path, clock).rows(QStringLiteral("DELETE FROM subtasks WHERE task_id='no-such-task'"));
    SQLiteSpace space(path, SpaceIdentity::local(), clock, SQLiteSpace::Check::alongsideFirstRead);
    EXPECT_EQ(space.file(), stored);
    EXPECT_TRUE(space.checked());
}

// ---------------------------------------------------------------------------------------------------------------
// Checks every read repeats

TEST_F(SQLiteSpaceReadTest, EveryReadChecksVersionAndIdentityRow)
{
    struct Case {
        const char* name;
        const char* change;
        DatabaseError error;
    };
    // All these changes are made while the space is already open, so the check at opening cannot
    // catch them. A lower version is refused as well as a higher one: for a space that is open,
    // anything but the expected version is an error. The deleted row shows that a missing identity
    // counts as a mismatch.
    const std::vector<Case> cases = {
        {"newer user version", "PRAGMA user_version=3", DatabaseError::unsupportedSchema(3)},
        {"older user version", "PRAGMA user_version=1", DatabaseError::unsupportedSchema(1)},
        {"no user version", "PRAGMA user_version=0", DatabaseError::unsupportedSchema(0)},
        {"identity row deleted", "DELETE FROM space_info", DatabaseError::identityMismatch()},
        {"identity row of version 1", "UPDATE space_info SET schema_version=1", DatabaseError::identityMismatch()},
        {"identity row of another account", "UPDATE space_info SET account_id='user_2'",
         DatabaseError::identityMismatch()},
        {"identity row of another origin", "UPDATE space_info SET backend_origin='https://example.org'",
         DatabaseError::identityMismatch()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), account, clock);
        // Gives the space a saved state, so that a missing cursor cannot be the reason why a read
        // ends early.
        addCursor(space, QStringLiteral("{}"));
        run(space, c.change);
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.read(); }), c.error);
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.file(); }), c.error);
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.checkVersion(); }), c.error);
    }

    // The kind is only compared when opening.
    auto space = open(account);
    addCursor(*space, QStringLiteral("{}"));
    run(*space, "UPDATE space_info SET space_kind='local'");
    EXPECT_NO_THROW(space->read());
}

// In the local space each row must have a NULL owner, and in an account space the owner must be
// that account. One row that breaks this fails the whole read; it is not left out of the result.
TEST_F(SQLiteSpaceReadTest, EveryReadChecksTheOwnerOfEveryBusinessRow)
{
    const SQLValue accountOwner = text("user_1");
    struct Case {
        const char* table;
        bool accountSpace;
        SQLValue owner;
        SQLValue deleted;
    };
    std::vector<Case> cases;
    // Six cases, one for each business table, put an account's row into the local space. The three
    // after the loop add a soft-deleted row, a row without owner in an account space, and a row of
    // another account.
    for (const char* table : {"projects", "tasks", "subtasks", "tags", "tag_values", "task_tag_values"})
        cases.push_back({table, false, text("user_1"), null});
    cases.push_back({"tasks", false, text("user_1"), integer(5)}); // soft-deleted rows count too
    cases.push_back({"projects", true, null, null});
    cases.push_back({"tag_values", true, text("user_2"), null});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.accountSpace ? " in an account space" : " in the local space"));
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), c.accountSpace ? account : SpaceIdentity::local(),
                          clock);
        addCursor(space, QStringLiteral("{}"));
        const SQLValue good = c.accountSpace ? accountOwner : null;
        // Parents of the child rows, owned as they should be.
        addTask(space, taskA, QStringLiteral("Parent"), 0, null, good);
        run(space, "INSERT INTO tags VALUES (?,'Tag','tag','#000000',0,1,NULL,?)", {lower(tagT), good});
        // Shows that the parents alone can be read, so the error expected below comes from the one
        // row added after this.
        ASSERT_NO_THROW(space.read());

        const QString table = QString::fromUtf8(c.table);
        // The child rows point to the task and tag added above. Otherwise a foreign key could
        // refuse the insert before the owner is looked at.
        if (table == QLatin1String("projects"))
            addProject(space, projectA, QStringLiteral("P"), 0, c.deleted, c.owner);
        else if (table == QLatin1String("tasks"))
            addTask(space, taskB, QStringLiteral("T"), 0, c.deleted, c.owner);
        else if (table == QLatin1String("subtasks"))
            run(space, "INSERT INTO subtasks VALUES (?,'s','S',0,0,1,?,?)", {lower(taskA), c.deleted, c.owner});
        else if (table == QLatin1String("tags"))
            run(space, "INSERT INTO tags VALUES ('t2','Tag','tag','#000000',0,1,?,?)", {c.deleted, c.owner});
        else if (table == QLatin1String("tag_values"))
            run(space, "INSERT INTO tag_values VALUES (?,'v','V','v',0,1,?,?)", {lower(tagT), c.deleted, c.owner});
        else
            run(space, "INSERT INTO task_tag_values VALUES (?,?,'v',0,1,?,?)",
                {lower(taskA), lower(tagT), c.deleted, c.owner});

        EXPECT_EQ(errorOf<DatabaseError>([&] { space.read(); }), DatabaseError::identityMismatch());
    }
}

// A space holding just a written task file is read without the checks' own scans of the large tables;
// the owner of each of their rows, live or soft-deleted, is still checked. Each row is read as changed
// by this connection before it commits, and as committed, inside a write transaction that changed nothing
// (as a load reads: the task table is then read on a connection of its own).
TEST_F(SQLiteSpaceReadTest, ReadingAWrittenFileChecksTheOwnerOfEveryBusinessRow)
{
    const TodoFile stored = pelmora::test::sampleFile(6);
    {
        auto space = open();
        space->transaction([&] { space->writeFile(stored); });
        // A database large enough for the task table to be read beside, in a table no read looks at.
        run(*space, "CREATE TABLE padding AS SELECT zeroblob(1200000) AS bytes");
    }
    // The starting point for all that follows: the file reads back equal before any row is
    // changed.
    ASSERT_EQ(open()->file(), stored);
    {
        auto space = open();
        ASSERT_EQ(space->transaction([&] { return space->file(); }), stored);
    }
    // What this connection changed in its write transaction, not committed yet, is what it reads.
    {
        auto space = open();
        // A local type that no other code throws. It makes transaction() roll the change back, and
        // EXPECT_THROW shows that it came out unchanged.
        struct Undo {};
        EXPECT_THROW(space->transaction([&] {
            // The row with the highest rowid exists whatever the sample holds. The new title is
            // not committed, so a read of the task table over another connection would miss it;
            // the test needs it to be seen.
            run(*space, "UPDATE tasks SET title='Changed here' WHERE rowid=(SELECT max(rowid) FROM tasks)");
            const std::optional<TodoFile> read = space->file();
            EXPECT_TRUE(read && std::any_of(read->tasks.cbegin(), read->tasks.cend(), [](const TodoTask& task) {
                            return task.title == QStringLiteral("Changed here");
                        }));
            throw Undo{};
        }),
                     Undo);
    }
    // A change committed, read in a write transaction, then undone: the file read, or the read's error.
    const auto readCommitted = [&](const QString& change, const QString& undo) {
        // The change commits by itself, since no transaction is open when it runs. The read then
        // happens inside a transaction that has changed nothing, which is the case the uncommitted
        // reads of this test do not cover.
        auto space = open();
        run(*space, change.toUtf8().constData());
        std::optional<TodoFile> read;
        std::optional<DatabaseError> error;
        // The error is kept and not passed on, because the undo below has to run in either case;
        // otherwise the committed change would spoil the next rounds.
        try {
            read = space->transaction([&] { return space->file(); });
        } catch (const DatabaseError& thrown) {
            error = thrown;
        }
        run(*space, undo.toUtf8().constData());
        return std::pair(read, error);
    };
    for (const char* table : {"projects", "tasks", "subtasks", "tags", "tag_values", "task_tag_values"}) {
        // The first change leaves the row live, the second also marks it as deleted. Both have to
        // fail, so the owner check may not skip deleted rows.
        for (const char* change : {"owner_account_id='user_1'", "owner_account_id='user_1',deleted_at_ms=5"}) {
            SCOPED_TRACE(std::string(table) + ": " + change);
            auto space = open();
            run(*space, "BEGIN");
            // Both uses of %1 are filled with the table name, for example "UPDATE tags SET
            // owner_account_id='user_1' WHERE rowid=(SELECT max(rowid) FROM tags)".
            const QString row = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=(SELECT max(rowid) FROM %1)")
                                    .arg(QString::fromLatin1(table), QString::fromLatin1(change));
            run(*space, row.toUtf8().constData());
            EXPECT_EQ(errorOf<DatabaseError>([&] { space->file(); }), DatabaseError::identityMismatch());
            run(*space, "ROLLBACK");

            // Clears both columns whichever change was made. That restores the row, because in the
            // local space a live row has neither an owner nor a deletion time.
            const QString undo = QStringLiteral("UPDATE %1 SET owner_account_id=NULL,deleted_at_ms=NULL WHERE "
                                                "rowid=(SELECT max(rowid) FROM %1)")
                                     .arg(QString::fromLatin1(table));
            EXPECT_EQ(readCommitted(row, undo).second, DatabaseError::identityMismatch());
        }
    }
    // Soft-deleted rows the file does not hold: another owner's fails the read, one without an owner does not.
    const QList<std::pair<QString, QString>> extraRows = {
        {QStringLiteral("tasks"),
         QStringLiteral("INSERT INTO tasks VALUES ('00000000-0000-4000-8000-000000000001','x','',NULL,NULL,NULL,"
                        "NULL,'low',0,NULL,1,1,5,%1)")},
        {QStringLiteral("subtasks"),
         QStringLiteral("INSERT INTO subtasks SELECT id,'00000000-0000-4000-8000-000000000002','x',0,9,1,5,%1 "
                        "FROM tasks LIMIT 1")},
        {QStringLiteral("task_tag_values"),
         QStringLiteral("INSERT INTO task_tag_values SELECT id,'00000000-0000-4000-8000-000000000003',"
                        "'00000000-0000-4000-8000-000000000004',9,1,5,%1 FROM tasks LIMIT 1")},
    };
    for (const auto& [table, extra] : extraRows) {
        for (const bool foreign : {true, false}) {
            SCOPED_TRACE(extra.toStdString() + (foreign ? " of another owner" : " without an owner"));
            auto space = open();
            run(*space, "BEGIN");
            run(*space, extra.arg(foreign ? QStringLiteral("'user_1'") : QStringLiteral("NULL")).toUtf8().constData());
            // An INSERT from a SELECT succeeds even if it finds no task and adds nothing. Without
            // this line the cases without an owner would then pass without testing anything.
            ASSERT_EQ(run(*space, "SELECT changes() AS n").first().value(QStringLiteral("n")), integer(1));
            if (foreign)
                EXPECT_EQ(errorOf<DatabaseError>([&] { space->file(); }), DatabaseError::identityMismatch());
            else
                EXPECT_EQ(space->file(), stored);
            run(*space, "ROLLBACK");

            // SQLite gives a new row a rowid above the highest one in the table, so deleting the
            // row with max(rowid) removes exactly the one just added.
            const auto [read, error] =
                readCommitted(extra.arg(foreign ? QStringLiteral("'user_1'") : QStringLiteral("NULL")),
                              QStringLiteral("DELETE FROM %1 WHERE rowid=(SELECT max(rowid) FROM %1)").arg(table));
            if (foreign)
                EXPECT_EQ(error, DatabaseError::identityMismatch());
            else
                EXPECT_EQ(read, stored);
        }
    }
    // All changes were rolled back or undone, so the database must hold the sample unchanged.
    EXPECT_EQ(open()->file(), stored);
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the saved state

TEST_F(SQLiteSpaceReadTest, ReadsTypedOpaqueAndTombstonedRecordsWithTheirBookkeeping)
{
    // One state that combines the kinds of rows a read has to tell apart. Where a column, the list
    // of keys and the extras disagree, the values are chosen so that the result shows which one
    // won.
    auto space = open(account);
    const SQLValue owner = text("user_1");

    // The row gives the values, and the metadata below decides which of them the record shows.
    // "edited" is in the list of keys too, but its content comes from the metadata's own edited
    // column.
    run(*space, "INSERT INTO projects VALUES (?,'Work','work','#112233',2,1,NULL,?)", {lower(projectA), owner});
    addMetadata(*space, "project", lower(projectA), R"({"keys":["color","edited","id","name","order"],"extras":{}})",
                R"({"name":"2024-01-01T00:00:00Z"})");

    // Values stored out of order: positions decide.
    run(*space, "INSERT INTO tags VALUES (?,'Energy','energy','#445566',0,1,NULL,?)", {lower(tagT), owner});
    run(*space, "INSERT INTO tag_values VALUES (?,?,'High','high',1,1,NULL,?)", {lower(tagT), lower(valueH), owner});
    run(*space, "INSERT INTO tag_values VALUES (?,?,'Low','low',0,1,NULL,?)", {lower(tagT), lower(valueL), owner});
    // This value has a deletion time (7) and must not appear in the tag, although its position
    // follows on from the others.
    run(*space, "INSERT INTO tag_values VALUES (?,'gone','Gone','gone',2,1,7,?)", {lower(tagT), owner});
    // The child entries are found by the stored lower-case id. The first value keeps its name and
    // gains "note". The second lists just "id", so the name "High" disappears, and its id comes
    // from the extras, which is why it is expected in lower case.
    addMetadata(*space, "tag", lower(tagT),
                R"({"keys":["color","id","name","order","service","values"],"extras":{"service":{"x":[1,2]}}})", "{}",
                QStringLiteral(R"({"%1":{"keys":["id","name","note"],"extras":{"note":"kept"}},
                                  "%2":{"keys":["id"],"extras":{"id":"%2"}}})")
                    .arg(valueL.toLower(), valueH.toLower())
                    .toUtf8()
                    .constData());

    // Times in milliseconds come out as whole seconds, rounded down: 1999 gives 00:00:01, -1 gives
    // 23:59:59 on the last day of 1969, and 1700000000999 gives 22:13:20 with the 999 dropped.
    // Cutting towards zero would turn -1 into 1970.
    run(*space,
        "INSERT INTO tasks VALUES (?,'Write report','hidden notes',?,'2024-03-01','09:30',1999,'high',1,-1,"
        "1700000000999,1,NULL,?)",
        {lower(taskA), lower(projectA), owner});
    // "Second" has done 0 at position 1, and "First" has done 1 at position 0. Positions put
    // "First" in front. Its child entry lists just id and title, so its done flag is left out,
    // while "Second" has no entry and shows all its columns.
    run(*space, "INSERT INTO subtasks VALUES (?,?,'Second',0,1,1,NULL,?)", {lower(taskA), lower(subtask2), owner});
    run(*space, "INSERT INTO subtasks VALUES (?,?,'First',1,0,1,NULL,?)", {lower(taskA), lower(subtask1), owner});
    run(*space, "INSERT INTO task_tag_values VALUES (?,?,?,0,1,NULL,?)",
        {lower(taskA), lower(tagT), lower(valueL), owner});
    // "notes" is not a key of the record; "projectId" and "x-origin" come from the extras.
    addMetadata(
        *space, "task", lower(taskA),
        R"({"keys":["createdAt","done","doneAt","due","dueTime","edited","id","priority","projectId",
                            "remindAt","subtasks","tags","title","x-origin"],
                    "extras":{"x-origin":"web","projectId":"AAAAAAAA-0000-4000-8000-0000000000FF"}})",
        R"({"title":"2024-01-02T00:00:00Z"})",
        QStringLiteral(R"({"%1":{"keys":["id","title"],"extras":{}}})").arg(subtask1.toLower()).toUtf8().constData());

    // Opaque: no business row, the object as stored, its edited column ignored.
    addMetadata(*space, "task", lower(opaqueKey),
                R"({"opaque":{"id":"EEEEEEEE-0000-4000-8000-00000000000E","title":7,"edited":{"a":"b"}}})",
                R"({"ignored":"x"})");
    // Tombstoned, but still merge-pending.
    addMetadata(*space, "project", lower(projectB), "{}", "{}", "{}", 1, 1);

    // Three forms of a base entry. The first has its payload. The second is a tombstone, so its
    // payload is ignored and no data is expected. The third is live with a NULL payload and
    // becomes an empty object, which is not the same as no data.
    run(*space, "INSERT INTO sync_base VALUES ('task',?,'r7',0,?)",
        {lower(taskA), text(R"({"id":"CCCCCCCC-0000-4000-8000-00000000000A","title":"old"})")});
    run(*space, "INSERT INTO sync_base VALUES ('project',?,'r3',1,'{\"name\":\"ignored\"}')", {lower(projectB)});
    run(*space, "INSERT INTO sync_base VALUES ('tag','server-key','r9',0,NULL)");

    // The rejected changes are stored in the wrong order on purpose: their ids, 00000000 before
    // 00000001, decide the order in the result.
    const QString rejected0 = QStringLiteral(R"({"id":"X","kind":"task","reason":"too big"})");
    const QString rejected1 = QStringLiteral(R"({"id":"Y","kind":"tag","reason":"stale","data":{"n":1}})");
    run(*space,
        "INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) VALUES "
        "('00000001','tag','y','server_rejected',?,1)",
        {text(rejected1)});
    run(*space,
        "INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) VALUES "
        "('00000000','task','x','server_rejected',?,0)",
        {text(rejected0)});
    // Two rows that must be left out: this one has a resolution time (5), the next one another
    // reason. Their payload 'bad' is no JSON, so parsing either of them would make the read fail.
    run(*space, "INSERT INTO recovery_items VALUES ('00000002','task','z','server_rejected','bad',2,5)");
    run(*space, "INSERT INTO recovery_items VALUES ('00000000','task','z','user_note','bad',0,NULL)");

    addCursor(*space, QStringLiteral(R"({"version":1,"lastServerTime":"2024-05-01T10:00:00Z",
                                 "lastSyncedAt":"2024-05-01T10:00:05Z"})"),
              SQLValue::real(12.5), QStringLiteral("0042"));

    SavedSpace expected{SyncState{}};
    expected.state.since = QStringLiteral("0042");
    expected.clock = SyncClock{12.5, QStringLiteral("2024-05-01T10:00:00Z")};
    expected.lastSyncedAt = QStringLiteral("2024-05-01T10:00:05Z");
    expected.state.merged = {projectB};
    // The UUID keys come back in upper case, while "server-key" is no UUID and stays as stored.
    expected.state.base = {
        {taskA, BaseEntry{RecordKind::task, QStringLiteral("r7"), object(R"({"id":"%1","title":"old"})", taskA)}},
        {projectB, BaseEntry{RecordKind::project, QStringLiteral("r3"), std::nullopt}},
        {QStringLiteral("server-key"), BaseEntry{RecordKind::tag, QStringLiteral("r9"), JSON::Object{}}},
    };
    // The tombstoned project is in the merged list but not here, and the opaque record is here
    // although it has no row in the task table.
    expected.state.current = {
        {projectA, SyncEntry{RecordKind::project, object(R"({"id":"%1","name":"Work","color":"#112233","order":2,
                                        "edited":{"name":"2024-01-01T00:00:00Z"}})",
                                                         projectA)}},
        {tagT, SyncEntry{RecordKind::tag,
                         object(R"({"id":"%1","name":"Energy","color":"#445566","order":0,"service":{"x":[1,2]},
                                    "values":[{"id":"%2","name":"Low","note":"kept"},{"id":"%3"}]})",
                                tagT, valueL, valueH.toLower())}},
        {taskA,
         SyncEntry{RecordKind::task,
                   object(R"({"id":"%1","title":"Write report","projectId":"AAAAAAAA-0000-4000-8000-0000000000FF",
                                     "due":"2024-03-01","dueTime":"09:30","remindAt":"1970-01-01T00:00:01Z",
                                     "priority":"high","done":true,"doneAt":"1969-12-31T23:59:59Z",
                                     "createdAt":"2023-11-14T22:13:20Z","x-origin":"web",
                                     "edited":{"title":"2024-01-02T00:00:00Z"},
                                     "subtasks":[{"id":"%2","title":"First"},{"id":"%3","title":"Second","done":false}],
                                     "tags":[{"tagId":"%4","valueId":"%5"}]})",
                          taskA, subtask1, subtask2, tagT, valueL)}},
        {opaqueKey, SyncEntry{RecordKind::task, object(R"({"id":"%1","title":7,"edited":{"a":"b"}})", opaqueKey)}},
    };
    expected.rejected = {RejectedChange::fromJSON(JSON::parse(rejected0.toUtf8())),
                         RejectedChange::fromJSON(JSON::parse(rejected1.toUtf8()))};

    EXPECT_EQ(space->read(), expected);
}

TEST_F(SQLiteSpaceReadTest, RecordWithoutKeysListGetsEveryColumnAndNonUUIDKeysStayAsTheyAre)
{
    auto space = open();
    // Metadata without a list of keys means that every column is shown, also those that are null
    // and the empty lists. The creation time 5000 ms becomes 00:00:05.
    addTask(*space, taskA, QStringLiteral("Plain"), 5000);
    addMetadata(*space, "task", lower(taskA), "{}");
    // A key the server chose: stored, looked up and read back exactly.
    run(*space, "INSERT INTO projects VALUES ('Server-Key.1','Srv','srv','#000000',0,1,NULL,NULL)");
    // Here text() takes the place of lower(): in lower case the key would no longer match its
    // project row.
    addMetadata(*space, "project", text("Server-Key.1"), R"({"keys":["id","name"]})");
    addCursor(*space, QStringLiteral("{}"));

    const SavedSpace saved = *space->read();
    EXPECT_EQ(saved.state.current.value(taskA).data,
              object(R"({"id":"%1","title":"Plain","notes":"","projectId":null,"due":null,"dueTime":null,
                         "remindAt":null,"priority":"medium","done":false,"doneAt":null,
                         "createdAt":"1970-01-01T00:00:05Z","subtasks":[],"tags":[]})",
                     taskA));
    EXPECT_EQ(saved.state.current.value(QStringLiteral("Server-Key.1")).data,
              object(R"({"id":"Server-Key.1","name":"Srv"})"));
    EXPECT_EQ(saved.state.current.size(), 2);
}

// Metadata that calls a record live promises a live row. Without one the read reports a damaged
// database instead of quietly dropping the record. Opaque and tombstoned records are exempt, as
// the tests above show.
TEST_F(SQLiteSpaceReadTest, LiveRecordWithoutALiveRowFailsVerification)
{
    // The value 9 stores the project as soft-deleted; null stores no row at all. Both have to give
    // the same error.
    for (const SQLValue& deleted : {integer(9), null}) {
        SCOPED_TRACE(deleted.isNull() ? "no row" : "soft-deleted row");
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), SpaceIdentity::local(), clock);
        if (!deleted.isNull())
            addProject(space, projectA, QStringLiteral("Gone"), 0, deleted);
        addMetadata(space, "project", lower(projectA), "{}");
        addCursor(space, QStringLiteral("{}"));
        EXPECT_EQ(errorOf<DatabaseError>([&] { space.read(); }), DatabaseError::verificationFailed());
    }
}

// Covers what stands in for envelope values that are missing or of the wrong type. The version
// falls back to 1 for the text "2", and -2.9 becomes -2. In the list ["K2",5,"K1"] the number is
// skipped and the order kept. An offset that is text counts as 0.
TEST_F(SQLiteSpaceReadTest, CursorEnvelopeGivesVersionMergedListAndClock)
{
    struct Case {
        const char* name;
        const char* envelope;
        SQLValue offset;
        qint64 version;
        QStringList merged;
        double offsetMs;
    };
    // Metadata flags both keys merge-pending; an envelope list replaces them.
    const std::vector<Case> cases = {
        {"flags stand in", R"({})", SQLValue::real(-3.25), 1, {projectA, projectB}, -3.25},
        {"envelope list wins", R"({"version":1,"merged":["K2",5,"K1"]})", SQLValue::real(0), 1, {"K2", "K1"}, 0},
        {"empty list wins", R"({"merged":[]})", SQLValue::real(0), 1, {}, 0},
        {"version cut towards zero", R"({"version":-2.9})", SQLValue::real(0), -2, {projectA, projectB}, 0},
        {"version not a number", R"({"version":"2"})", SQLValue::real(0), 1, {projectA, projectB}, 0},
        {"offset that is not a number", R"({"version":2})", text("soon"), 2, {projectA, projectB}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), SpaceIdentity::local(), clock);
        // The second project goes in first, yet the merged list is expected with the first in
        // front, so the order does not follow the inserts. Both are tombstones, which is why the
        // current records stay empty.
        addMetadata(space, "project", lower(projectB), "{}", "{}", "{}", 1, 1);
        addMetadata(space, "project", lower(projectA), "{}", "{}", "{}", 1, 1);
        addCursor(space, QString::fromUtf8(c.envelope), c.offset);
        const SavedSpace saved = *space.read();
        EXPECT_EQ(saved.version, c.version);
        EXPECT_EQ(saved.state.merged, c.merged);
        EXPECT_EQ(saved.clock.offsetMs, c.offsetMs);
        EXPECT_EQ(saved.clock.lastServerTime, std::nullopt);
        EXPECT_EQ(saved.lastSyncedAt, std::nullopt);
        EXPECT_TRUE(saved.state.current.isEmpty());
    }
}

// Unknown kinds and malformed JSON have to stop the read. Kinds must match exactly, so "Task" with
// a capital fails, and the two kind cases use tombstoned rows, so a tombstone does not excuse a
// wrong kind. The rejected change is valid JSON but has no reason.
TEST_F(SQLiteSpaceReadTest, CorruptBookkeepingFailsTheRead)
{
    struct Case {
        const char* name;
        const char* statement;
        std::optional<DatabaseError> error; // none: a JSON error
    };
    const std::vector<Case> cases = {
        {"base kind", "INSERT INTO sync_base VALUES ('Task','k','r',1,NULL)", DatabaseError::invalidData()},
        {"metadata kind", "INSERT INTO aggregate_metadata VALUES ('projects','k',1,'{}','{}','{}',1,0)",
         DatabaseError::invalidData()},
        {"base payload", "INSERT INTO sync_base VALUES ('task','k','r',0,'{')", std::nullopt},
        {"extensions that are no object", "INSERT INTO aggregate_metadata VALUES ('task','k',1,'{}','{}','[]',0,0)",
         std::nullopt},
        {"rejected change",
         "INSERT INTO recovery_items VALUES ('00000000','task','k','server_rejected',"
         "'{\"id\":\"k\",\"kind\":\"task\"}',0,NULL)",
         std::nullopt},
        {"envelope", "UPDATE sync_cursor SET envelope_json='not json'", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        SQLiteSpace space(own.file(QStringLiteral("space.sqlite3")), SpaceIdentity::local(), clock);
        addCursor(space, QStringLiteral("{}"));
        run(space, c.statement);
        // For JSON the type of the error is what counts; its kind is not compared.
        if (c.error)
            EXPECT_EQ(errorOf<DatabaseError>([&] { space.read(); }), *c.error);
        else
            errorOf<JSONError>([&] { space.read(); });
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the task file

TEST_F(SQLiteSpaceReadTest, FileFollowsTheSavedOrder)
{
    // The first project has position 1 and the second position 0, so without a saved order they
    // come out swapped. The subtasks are also put in against their positions.
    auto space = open();
    addProject(*space, projectA, QStringLiteral("A"), 1);
    addProject(*space, projectB, QStringLiteral("B"), 0);
    for (const QString& id : {projectA, projectB})
        addMetadata(*space, "project", lower(id), "{}");
    addTask(*space, taskA, QStringLiteral("A"), 1000);
    addTask(*space, taskB, QStringLiteral("B"), 2000);
    addTask(*space, taskC, QStringLiteral("C"), 3000);
    run(*space, "INSERT INTO subtasks VALUES (?,?,'Second',0,1,1,NULL,NULL)", {lower(taskC), lower(subtask2)});
    run(*space, "INSERT INTO subtasks VALUES (?,?,'First',0,0,1,NULL,NULL)", {lower(taskC), lower(subtask1)});
    for (const QString& id : {taskA, taskB, taskC})
        addMetadata(*space, "task", lower(id), "{}");

    struct Case {
        const char* name;
        QString fileOrder;
        QStringList projects;
        QStringList tasks;
    };
    // Listed ids come first, and the records not listed follow in their usual order. For tasks,
    // the list [B, 7, A] gives B, A, C, and [C, B, C] gives C, B, A. Ids are compared with their
    // case, and "tags" holding a text instead of a list is accepted as no order.
    const std::vector<Case> cases = {
        {"no order: the view's", QString(), {projectB, projectA}, {taskA, taskB, taskC}},
        // A number in the list is skipped and does not shift the strings after it.
        {"listed first, then the rest",
         QStringLiteral(R"({"projects":["%1"],"tasks":["%2",7,"%3"],"tags":"none"})").arg(projectA, taskB, taskA),
         {projectA, projectB},
         {taskB, taskA, taskC}},
        {"lower-case ids are not listed ids",
         QStringLiteral(R"({"tasks":["%1"]})").arg(taskC.toLower()),
         {projectB, projectA},
         {taskA, taskB, taskC}},
        {"a repeated id keeps its first place",
         QStringLiteral(R"({"tasks":["%1","%2","%1"]})").arg(taskC, taskB),
         {projectB, projectA},
         {taskC, taskB, taskA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records stay the same for all cases; just the cursor row is replaced, so a different
        // result can only come from the saved order.
        run(*space, "DELETE FROM sync_cursor");
        addCursor(*space, c.fileOrder.isNull() ? QStringLiteral("{}")
                                               : QStringLiteral(R"({"version":1,"fileOrder":%1})").arg(c.fileOrder));
        const std::optional<TodoFile> file = space->file();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->version, 2);
        EXPECT_EQ(ids(file->projects), c.projects);
        EXPECT_EQ(ids(file->tasks), c.tasks);
        EXPECT_TRUE(file->tags.isEmpty());
        // The third task is in the expected list of every case, so the search has something to
        // find.
        const TodoTask& withSubtasks = *std::find_if(file->tasks.cbegin(), file->tasks.cend(),
                                                     [](const TodoTask& t) { return t.id.upper() == taskC; });
        EXPECT_EQ(ids(withSubtasks.subtasks), (QStringList{subtask1, subtask2}));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The statements the schema must take from its other users

TEST_F(SQLiteSpaceReadTest, SchemaTakesTheBookkeepingStatements)
{
    // Runs statements that other code relies on, to show that the constraints and defaults of the
    // schema accept them. A change to the schema that breaks one of them fails here.
    auto space = open(account);

    // A repeated absence record is ignored; texts of digits stay texts.
    for (int i = 0; i < 2; ++i)
        run(*space, "INSERT OR IGNORE INTO legacy_imports VALUES (?,'absent',?,?, '{}','{}')",
            {text("0123"), text("/data/tasks.json"), integer(i)});
    // Another hash and path, so this is a separate import. The query below asks for the first path
    // and must find one row, although that insert ran twice with different times.
    run(*space, "INSERT INTO legacy_imports VALUES (?,?,?,?,?,?)",
        {text("abc"), text("TodoFile"), text("/data/other.json"), integer(3), text("{}"), text("[]")});
    EXPECT_EQ(run(*space, "SELECT source_sha256,source_format FROM legacy_imports WHERE source_label=?",
                  {text("/data/tasks.json")}),
              (QList<SQLRow>{{{QStringLiteral("source_sha256"), text("0123")},
                              {QStringLiteral("source_format"), text("absent")}}}));

    // Requests: attempts start at 0; items leave with their applied request.
    run(*space, "INSERT INTO sync_requests (id,body_json,body_sha256,state,created_at_ms) VALUES (?,?,?,'prepared',?)",
        {text("r1"), text("{}"), text("h"), integer(1)});
    // The item belongs to request "r1". No statement here deletes it, so the schema itself has to
    // remove it when its request goes.
    run(*space, "INSERT INTO sync_request_items VALUES (?,?,?,?)", {text("r1"), text("task"), text("k"), integer(0)});
    EXPECT_EQ(run(*space, "SELECT attempts,last_attempt_at_ms FROM sync_requests").first(),
              (SQLRow{{QStringLiteral("attempts"), integer(0)}, {QStringLiteral("last_attempt_at_ms"), null}}));
    run(*space,
        "UPDATE sync_requests SET state='sent', attempts=attempts+1,last_attempt_at_ms=? WHERE id=? AND state IN "
        "('prepared','sent')",
        {integer(2), text("r1")});
    run(*space, "UPDATE sync_requests SET state='applied' WHERE id=?", {text("r1")});
    // Deletes the request that has just gone from prepared to sent to applied. The empty result
    // below depends on the connection enforcing the schema's rules.
    run(*space, "DELETE FROM sync_requests WHERE state='applied'");
    EXPECT_TRUE(run(*space, "SELECT * FROM sync_request_items").isEmpty());

    // Rejections of the writer and rows of other reasons share position ids.
    for (const char* reason : {"server_rejected", "user_kept"})
        run(*space,
            "INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) VALUES (?,?,?,?,?,?)",
            {text("00000000"), text("task"), text("k"), text(reason), text("{}"), integer(0)});
    // Both rows have the id 00000000 and differ in their reason, so the id alone must not be
    // unique. It also has to stay a text: as a number it would be read back as 0.
    EXPECT_EQ(run(*space, "SELECT id FROM recovery_items WHERE resolved_at_ms IS NULL").size(), 2);
    EXPECT_EQ(run(*space, "SELECT id FROM recovery_items").first().value(QStringLiteral("id")), text("00000000"));

    // The leading zeros show that the revision is stored as text; as a number it would come back
    // as 12.
    run(*space, "INSERT INTO sync_base VALUES (?,?,?,?,?)", {text("task"), text("k"), text("0012"), integer(1), null});
    EXPECT_EQ(run(*space, "SELECT server_revision FROM sync_base").first().value(QStringLiteral("server_revision")),
              text("0012"));
    // After all these statements the database must still pass its own verification.
    EXPECT_NO_THROW(space->db().verify());
}

// A missing value, NULL and a number all count as an empty object, so an unset column needs no
// special case. Text is held to more: it must parse, and an array such as "[1]" is an error of
// type.
TEST_F(SQLiteSpaceReadTest, JSONColumnHelpers)
{
    EXPECT_EQ(SQLiteSpace::object(std::nullopt), JSON::Object{});
    EXPECT_EQ(SQLiteSpace::object(null), JSON::Object{});
    EXPECT_EQ(SQLiteSpace::object(integer(1)), JSON::Object{});
    EXPECT_EQ(SQLiteSpace::object(text(R"({"a":[1]})")), object(R"({"a":[1]})"));
    EXPECT_EQ(errorOf<JSONError>([] { SQLiteSpace::object(text("[1]")); }).kind(), JSONError::Kind::typeMismatch);
    // The slash is written as "\/", which is valid JSON for the same text. Code that compares or
    // hashes stored JSON depends on this exact form.
    EXPECT_EQ(SQLiteSpace::json(JSON(object(R"({"u":"a/b"})"))), QStringLiteral(R"({"u":"a\/b"})"));
    // JSON has no way to write NaN, so the conversion has to throw instead of storing text that
    // could not be read back.
    errorOf<JSONError>([] { SQLiteSpace::json(JSON(std::nan(""))); });

    // The two key helpers undo each other for an upper-case UUID: it is stored in lower case and
    // read back in upper case. Any other key passes through both unchanged, so "Key" keeps its
    // capital.
    EXPECT_EQ(SQLiteSpace::keyOnReading(taskA.toLower()), taskA);
    EXPECT_EQ(SQLiteSpace::keyOnReading(QStringLiteral("not-a-uuid")), QStringLiteral("not-a-uuid"));
    EXPECT_EQ(SQLiteSpace::keyForStoring(taskA), taskA.toLower());
    EXPECT_EQ(SQLiteSpace::keyForStoring(QStringLiteral("Key")), QStringLiteral("Key"));
}

} // namespace
