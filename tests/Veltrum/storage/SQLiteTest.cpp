/*
 * Exercises the SQLite wrapper against real database files: statements and typed values,
 * transactions, verification, private file modes, backups and waiting for locks. Fixture tests
 * work inside a temporary folder and mostly open connections on one shared path; a second
 * connection on that path is how a test sees what was really committed. Failures are checked by
 * catching the error and comparing it with an expected value. The two lock tests put a replacement
 * VFS in front of SQLite's default one, and it has to be installed before the connections it
 * watches are opened and must outlive them.
 */
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/SQLite.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <latch>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::modeOf;
using pelmora::test::TempDir;

namespace {

// Unrelated to DatabaseError, so a test can tell that transaction() lets a foreign exception
// through with its type intact.
struct TestFailure {};

class SQLiteTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so dir has to stay declared above it.
    QString path = dir.file(QStringLiteral("db/test.sqlite3"));
};

TEST_F(SQLiteTest, ReadsColumnsByTheirStoredType)
{
    SQLite db(path, Clock::system());
    // One column for each SQLite storage class, plus text that is not valid UTF-8: the bytes 61 ff
    // 62 are 'a', a byte that UTF-8 never uses, and 'b'.
    const auto rows = db.rows(QStringLiteral("SELECT 7 AS i, 1.5 AS r, 'x' AS t, NULL AS n, x'0102' AS b, "
                                             "CAST(x'61ff62' AS TEXT) AS bad"));
    ASSERT_EQ(rows.size(), 1);
    // A blob reads as null, so the value alone does not tell a blob from a real NULL. The invalid
    // byte in the last column becomes one U+FFFD, and the characters around it survive.
    const SQLRow expected{{QStringLiteral("i"), SQLValue::integer(7)},
                          {QStringLiteral("r"), SQLValue::real(1.5)},
                          {QStringLiteral("t"), SQLValue::text(QStringLiteral("x"))},
                          {QStringLiteral("n"), SQLValue::null()},
                          {QStringLiteral("b"), SQLValue::null()},
                          {QStringLiteral("bad"), SQLValue::text(QStringLiteral("a\uFFFDb"))}};
    EXPECT_EQ(rows.first(), expected);
}

TEST_F(SQLiteTest, LaterColumnOfTheSameNameWins)
{
    SQLite db(path, Clock::system());
    const auto rows = db.rows(QStringLiteral("SELECT 1 AS a, 2 AS a"));
    ASSERT_EQ(rows.size(), 1);
    // The row holds one entry for each name: the 1 is overwritten by the 2, and the size of the
    // row is one, not two. Queries that join tables need aliases to keep both values.
    EXPECT_EQ(rows.first(), (SQLRow{{QStringLiteral("a"), SQLValue::integer(2)}}));
}

TEST_F(SQLiteTest, ParametersRoundTripInOrder)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (a, b, c, d)"));
    // Covers two-byte characters, one outside the basic plane (a surrogate pair in QString) and an
    // embedded zero. Binding or reading this as a zero-terminated string would drop "after zero".
    const QString text = QStringLiteral("Grüße \U0001F600 ") + QChar(0) + QStringLiteral("after zero");
    db.rows(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?)"),
            {SQLValue::text(text), SQLValue::integer(std::numeric_limits<qint64>::min()), SQLValue::real(-0.25),
             SQLValue::null()});
    // The length is taken from the blob because length() on text stops counting at the first zero
    // character. Here the full count is 24 bytes: 13 before the zero, the zero itself and 10 after
    // it.
    const auto rows = db.rows(QStringLiteral("SELECT a, b, c, d, length(CAST(a AS BLOB)) AS bytes FROM t"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("a")), SQLValue::text(text));
    EXPECT_EQ(rows.first().value(QStringLiteral("b")), SQLValue::integer(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(rows.first().value(QStringLiteral("c")), SQLValue::real(-0.25));
    EXPECT_EQ(rows.first().value(QStringLiteral("d")), SQLValue::null());
    EXPECT_EQ(rows.first().value(QStringLiteral("bytes")), SQLValue::integer(text.toUtf8().size()));
}

TEST_F(SQLiteTest, NaNRealsAreUnequal)
{
    // Equality follows the stored type first and the number second: integer 1 differs from real
    // 1.0. NaN keeps its floating-point meaning and differs from itself, while null equals null,
    // unlike in SQL, which is what lets whole rows be compared in these tests.
    EXPECT_NE(SQLValue::real(std::nan("")), SQLValue::real(std::nan("")));
    EXPECT_NE(SQLValue::integer(1), SQLValue::real(1.0));
    EXPECT_EQ(SQLValue::null(), SQLValue::null());
}

TEST_F(SQLiteTest, RefusesStatementsItCannotRun)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    // SQLite itself treats an unbound parameter as NULL, so without the wrapper's count check the
    // INSERT with no values would add a row, and the SELECT after the loop would find it. Text
    // without any statement compiles to nothing while SQLite reports success, hence the code 0 for
    // the comment and for the empty string.
    const struct {
        const char* sql;
        QList<SQLValue> parameters;
        DatabaseError error;
    } cases[] = {
        {"SELECT ?, ?", {SQLValue::integer(1)}, DatabaseError::invalidData()},
        {"SELECT 1", {SQLValue::integer(1)}, DatabaseError::invalidData()},
        {"INSERT INTO t VALUES (?)", {}, DatabaseError::invalidData()},
        {"  -- only a comment", {}, DatabaseError::operation(0)},
        {"", {}, DatabaseError::operation(0)},
        {"SELEC 1", {}, DatabaseError::operation(SQLITE_ERROR)},
        {"SELECT * FROM missing", {}, DatabaseError::operation(SQLITE_ERROR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(errorOf<DatabaseError>([&] { db.rows(QString::fromUtf8(c.sql), c.parameters); }), c.error);
    }
    // A count mismatch is caught before anything runs.
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT * FROM t")).isEmpty());
}

TEST_F(SQLiteTest, RunsOnlyTheFirstStatement)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    // Whatever follows the first semicolon is dropped without an error, so 2 is never inserted.
    // Several statements need several calls to rows().
    db.rows(QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"));
    // A zero character ends the SQL text, so the statement after it is ignored too and 4 never
    // arrives.
    db.rows(QStringLiteral("INSERT INTO t VALUES (3)") + QChar(0) + QStringLiteral("INSERT INTO t VALUES (4)"));
    const auto rows = db.rows(QStringLiteral("SELECT x FROM t ORDER BY x"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("x")), SQLValue::integer(1));
    EXPECT_EQ(rows[1].value(QStringLiteral("x")), SQLValue::integer(3));
}

TEST_F(SQLiteTest, ConstraintFailureCarriesTheExtendedCode)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x UNIQUE)"));
    db.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
    // The extended code keeps the kind of constraint: SQLITE_CONSTRAINT_UNIQUE is 2067, which is
    // the primary code 19 plus 8 times 256. Comparing an error with plain SQLITE_CONSTRAINT would
    // not match.
    EXPECT_EQ(errorOf<DatabaseError>([&] { db.rows(QStringLiteral("INSERT INTO t VALUES (1)")); }),
              DatabaseError::operation(SQLITE_CONSTRAINT_UNIQUE));
}

TEST_F(SQLiteTest, TransactionCommitsAndGivesTheBodysResult)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    // The count is read inside the body, where the connection already sees its own uncommitted
    // rows, and transaction() hands the returned value on to the caller.
    const qint64 count = db.transaction([&] {
        db.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
        db.rows(QStringLiteral("INSERT INTO t VALUES (2)"));
        return *db.rows(QStringLiteral("SELECT count(*) AS n FROM t")).first().value(QStringLiteral("n")).asInteger();
    });
    EXPECT_EQ(count, 2);
    // A separate connection sees committed rows only, so finding both here proves that the commit
    // took place.
    SQLite other(path, Clock::system());
    EXPECT_EQ(other.rows(QStringLiteral("SELECT x FROM t")).size(), 2);
}

// What another connection reads is what this one reads only while this one holds the write lock and has
// changed nothing.
TEST_F(SQLiteTest, WritingUnchangedHoldsFromBeginUntilTheFirstChange)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    db.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.writingUnchanged()); // no transaction

    // The answer is true before the body has run any statement, so transaction() must take the
    // write lock when it begins and not at the first write.
    db.transaction([&] {
        EXPECT_TRUE(db.writingUnchanged());
        // Neither a read nor an UPDATE that matches nothing counts as a change; what matters is
        // rows touched, not the kind of statement.
        db.rows(QStringLiteral("SELECT x FROM t"));
        db.rows(QStringLiteral("UPDATE t SET x=2 WHERE x=99")); // matches no row
        EXPECT_TRUE(db.writingUnchanged());
        db.rows(QStringLiteral("UPDATE t SET x=2"));
        EXPECT_FALSE(db.writingUnchanged());
    });
    EXPECT_FALSE(db.writingUnchanged());

    // A change undone by a savepoint still counts: what this connection reads may differ for a while.
    db.transaction([&] {
        // ROLLBACK TO restores the row but leaves the savepoint open; the commit at the end of
        // transaction() closes it together with the rest.
        db.rows(QStringLiteral("SAVEPOINT s"));
        db.rows(QStringLiteral("DELETE FROM t"));
        db.rows(QStringLiteral("ROLLBACK TO s"));
        EXPECT_FALSE(db.writingUnchanged());
    });

    // A deferred transaction holds no write lock: another connection could commit beside it.
    db.rows(QStringLiteral("BEGIN"));
    // Reading gives this deferred transaction a snapshot but no write lock.
    db.rows(QStringLiteral("SELECT x FROM t"));
    EXPECT_FALSE(db.writingUnchanged());
    db.rows(QStringLiteral("COMMIT"));

    // An immediate one begun outside transaction(), after changes made outside any: they were committed
    // before it began.
    db.rows(QStringLiteral("INSERT INTO t VALUES (3)"));
    // This transaction does hold the write lock and has changed nothing, yet the answer is false.
    // The method may err towards "changed", which costs a caller only an opportunity; a wrong
    // "unchanged" would make it trust another connection's view.
    db.rows(QStringLiteral("BEGIN IMMEDIATE"));
    EXPECT_FALSE(db.writingUnchanged()); // not counted from its beginning: taken as changed
    db.rows(QStringLiteral("ROLLBACK"));
}

TEST_F(SQLiteTest, FailingBodyRollsBackAndKeepsItsError)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    // The INSERT succeeds before the throw, so the empty table afterwards comes from the rollback
    // and not from a statement that never ran.
    EXPECT_THROW(db.transaction([&] {
        db.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
        throw TestFailure{};
    }),
                 TestFailure);
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT x FROM t")).isEmpty());

    // A body whose own statement failed: SQLite may already have ended the transaction, and the failing
    // rollback must not hide the body's error.
    EXPECT_EQ(errorOf<DatabaseError>([&] {
                  db.transaction([&] {
                      db.rows(QStringLiteral("INSERT INTO t VALUES (2)"));
                      // Puts the connection in the state SQLite leaves behind when it ends a
                      // transaction by itself: no transaction is open, so a further ROLLBACK would
                      // fail.
                      db.rows(QStringLiteral("ROLLBACK"));
                      db.rows(QStringLiteral("INSERT INTO missing VALUES (3)"));
                  });
              }),
              DatabaseError::operation(SQLITE_ERROR));
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT x FROM t")).isEmpty());
    // The connection is usable for the next transaction.
    db.transaction([&] { db.rows(QStringLiteral("INSERT INTO t VALUES (4)")); });
    // Only the 4 is there: 1 was undone by transaction() and 2 by the body's own ROLLBACK.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT x FROM t")).size(), 1);
}

TEST_F(SQLiteTest, FailingCommitRollsBack)
{
    SQLite db(path, Clock::system());
    // With a deferred reference the INSERT of 42 succeeds although no such parent exists; SQLite
    // checks it at COMMIT, so the error arises after the body has finished.
    db.rows(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    db.rows(QStringLiteral("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY "
                           "DEFERRED)"));
    EXPECT_EQ(errorOf<DatabaseError>(
                  [&] { db.transaction([&] { db.rows(QStringLiteral("INSERT INTO child VALUES (42)")); }); }),
              DatabaseError::operation(SQLITE_CONSTRAINT_FOREIGNKEY));
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT * FROM child")).isEmpty());
    // SQLite keeps a transaction open when its COMMIT fails on a deferred key. Unless
    // transaction() rolls back in that case, this next one could not begin.
    db.transaction([&] { db.rows(QStringLiteral("INSERT INTO parent VALUES (1)")); });
}

TEST_F(SQLiteTest, VerifyFindsDanglingForeignKeys)
{
    SQLite db(path, Clock::system());
    // A database without any tables passes.
    db.verify();
    db.rows(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    db.rows(QStringLiteral("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))"));
    db.rows(QStringLiteral("INSERT INTO parent VALUES (1)"));
    db.rows(QStringLiteral("INSERT INTO child VALUES (1)"));
    db.verify();
    db.rows(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db.rows(QStringLiteral("INSERT INTO child VALUES (2)"));
    // Switching enforcement back on does not look at rows already stored, so the dangling row
    // stays unnoticed until verify() searches for it.
    db.rows(QStringLiteral("PRAGMA foreign_keys = ON"));
    EXPECT_EQ(errorOf<DatabaseError>([&] { db.verify(); }), DatabaseError::verificationFailed());
}

TEST_F(SQLiteTest, OpeningCreatesPrivateFoldersAndFile)
{
    const QString nested = dir.file(QStringLiteral("a/b/space.sqlite3"));
    {
        SQLite db(nested, Clock::system());
        db.rows(QStringLiteral("CREATE TABLE t (x)"));
        db.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
        // Checked while the connection is open, because SQLite normally deletes the log when the
        // last connection closes.
        EXPECT_EQ(modeOf(dir.file(QStringLiteral("a/b/space.sqlite3-wal"))), mode_t(0600));
        EXPECT_EQ(db.rows(QStringLiteral("PRAGMA journal_mode")).first().value(QStringLiteral("journal_mode")),
                  SQLValue::text(QStringLiteral("wal")));
        // Foreign key enforcement and the synchronous level belong to the connection and not to
        // the file, so they are read through the connection that was just opened. Level 2 is
        // SQLite's FULL.
        EXPECT_EQ(db.rows(QStringLiteral("PRAGMA foreign_keys")).first().value(QStringLiteral("foreign_keys")),
                  SQLValue::integer(1));
        EXPECT_EQ(db.rows(QStringLiteral("PRAGMA synchronous")).first().value(QStringLiteral("synchronous")),
                  SQLValue::integer(2));
    }
    // Both new folders are checked, since a recursive create could easily make only the innermost
    // one private.
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("a"))), mode_t(0700));
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("a/b"))), mode_t(0700));
    EXPECT_EQ(modeOf(nested), mode_t(0600));

    // An existing folder keeps its mode; an existing file is made private.
    const QString shared = dir.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    // An empty file is a valid empty database to SQLite, so opening it succeeds and only its mode
    // changes, from 0644 to 0600.
    const QString loose = dir.write(QStringLiteral("shared/loose.sqlite3"), QByteArray());
    ::chmod(QFile::encodeName(loose).constData(), 0644);
    SQLite db(loose, Clock::system());
    EXPECT_EQ(modeOf(shared), mode_t(0755));
    EXPECT_EQ(modeOf(loose), mode_t(0600));
}

// The open call reports a primary code: extended codes are switched on only once it succeeded.
TEST_F(SQLiteTest, OpeningAFolderFails)
{
    // Creates a folder at the very place where the database file would be.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(errorOf<DatabaseError>([&] { SQLite db(path, Clock::system()); }),
              DatabaseError::operation(SQLITE_CANTOPEN));
}

TEST_F(SQLiteTest, BackupWritesAVerifiedPrivateCopy)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    db.rows(QStringLiteral("INSERT INTO t VALUES ('kept')"));
    // Neither exports nor deeper exists yet; backup() has to create them, and privately.
    const QString copyPath = dir.file(QStringLiteral("exports/deeper/copy.sqlite3"));
    db.backup(copyPath);

    // The modes are checked before the copy is opened below, because opening a database makes its
    // file private and would hide a wrong mode left by backup().
    EXPECT_EQ(modeOf(copyPath), mode_t(0600));
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("exports"))), mode_t(0700));
    // The content lies in the main file: the copy's log was emptied.
    EXPECT_LE(QFileInfo(copyPath + QStringLiteral("-wal")).size(), 0);
    SQLite copy(copyPath, Clock::system());
    EXPECT_EQ(copy.rows(QStringLiteral("SELECT x FROM t")),
              (QList<SQLRow>{{{QStringLiteral("x"), SQLValue::text(QStringLiteral("kept"))}}}));
    copy.verify();
}

TEST_F(SQLiteTest, BackupNeverReplacesAFile)
{
    SQLite db(path, Clock::system());
    db.rows(QStringLiteral("CREATE TABLE t (x)"));
    // Empty on purpose: a file of size zero still counts as existing and must be refused, and any
    // write to it would show as a size above zero.
    const QString existing = dir.write(QStringLiteral("existing.sqlite3"), QByteArray());
    const QString target = dir.file(QStringLiteral("elsewhere.sqlite3"));
    const QString dangling = dir.file(QStringLiteral("dangling.sqlite3"));
    // The target does not exist, so a check that follows the link finds nothing there. The link
    // itself has to be noticed.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dangling).constData()), 0);

    // The first three entries are spellings of the open database's own path, and the last is a
    // folder.
    const QString refused[] = {
        path,       dir.file(QStringLiteral("db/./test.sqlite3")), dir.file(QStringLiteral("db/../db/test.sqlite3")),
        existing,
        dangling, // SQLite would create the link's target
        dir.path(),
    };
    for (const QString& destination : refused) {
        SCOPED_TRACE(destination.toStdString());
        EXPECT_EQ(errorOf<BackupError>([&] { db.backup(destination); }), BackupError::protectedDestination());
    }
    // A refusal must come before any side effect: nothing written to the existing file, no link
    // target created, no log beside it, and the source still holding its one table.
    EXPECT_EQ(QFileInfo(existing).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(existing + QStringLiteral("-wal")));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT name FROM sqlite_master")).size(), 1);
}

TEST(SQLiteValues, MillisecondsFloorTowardsTheEarlierMillisecond)
{
    // The sign matters for times before 1970: -0.0005 s is -0.5 ms, which floors to -1, while
    // cutting off the fraction would give 0. For positive times both agree: 0.0009 s is 0.9 ms and
    // gives 0. A missing instant becomes null and not zero.
    const struct {
        std::optional<double> secondsSince1970;
        SQLValue expected;
    } cases[] = {
        {std::nullopt, SQLValue::null()},
        {0.0009, SQLValue::integer(0)},
        {-0.0005, SQLValue::integer(-1)},
        {1700000000.25, SQLValue::integer(1700000000250)},
    };
    for (const auto& c : cases) {
        std::optional<Instant> instant;
        if (c.secondsSince1970)
            instant = Instant::fromSecondsSince1970(*c.secondsSince1970);
        EXPECT_EQ(SQLValue::milliseconds(instant), c.expected);
    }
}

TEST(SQLiteValues, HashIsLowerCaseHex)
{
    // Empty input gives a full digest, not an empty string. The letter case is part of the
    // contract, because digests are compared as text.
    EXPECT_EQ(SQLite::hash(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(SQLite::hash(QByteArray("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Stands in for the default VFS with one that reports every busy-handler sleep, so tests know when a
// connection is waiting for a lock, and can make the wait take no real time.
class SleepObserver {
public:
    using OnSleep = std::function<void()>;

    // Affects connections opened after this point; those already open keep the VFS they started
    // with.
    explicit SleepObserver(OnSleep onSleep, bool reallySleep)
        : m_onSleep(std::move(onSleep)), m_reallySleep(reallySleep)
    {
        m_original = sqlite3_vfs_find(nullptr);
        // Copying the whole structure keeps the original's file functions, so only sleeping is
        // replaced.
        m_shim = *m_original;
        m_shim.zName = "pelmora-test-sleep";
        m_shim.xSleep = &SleepObserver::sleep;
        // Set before registering, so that a sleep through the new VFS finds an observer.
        s_current = this;
        sqlite3_vfs_register(&m_shim, 1);
    }
    // Connections keep a pointer to m_shim, so they must be closed first. The tests ensure this by
    // declaring the observer above its connections, as locals are destroyed in reverse order. The
    // original becomes the default again before the replacement is removed.
    ~SleepObserver()
    {
        sqlite3_vfs_register(m_original, 1);
        sqlite3_vfs_unregister(&m_shim);
        s_current = nullptr;
    }
    SleepObserver(const SleepObserver&) = delete;
    SleepObserver& operator=(const SleepObserver&) = delete;

    qint64 requestedMicroseconds() const { return m_requested.load(); }

private:
    // Runs on whichever thread is waiting for the lock, which is why the total is atomic. Without
    // a real sleep it returns the requested time as if it had passed.
    static int sleep(sqlite3_vfs*, int microseconds)
    {
        SleepObserver* self = s_current;
        self->m_requested += microseconds;
        if (self->m_onSleep)
            self->m_onSleep();
        return self->m_reallySleep ? self->m_original->xSleep(self->m_original, microseconds) : microseconds;
    }

    // The callback is a plain function without a pointer to an observer, so it finds it here. Only
    // one observer may exist at a time.
    static inline SleepObserver* s_current = nullptr;
    OnSleep m_onSleep;
    bool m_reallySleep;
    sqlite3_vfs* m_original = nullptr;
    sqlite3_vfs m_shim{};
    std::atomic<qint64> m_requested{0};
};

TEST_F(SQLiteTest, WriterWaitsForTheLockThroughTheBusyTimeout)
{
    // A temporary connection that closes at the end of this statement, before the observer takes
    // over the default VFS.
    SQLite(path, Clock::system()).rows(QStringLiteral("CREATE TABLE t (x)"));
    // The latches pass control back and forth: the waiter counts down waiting once it sleeps, and
    // the main thread counts down released once it has committed.
    std::latch waiting(1);
    std::latch released(1);
    std::atomic<bool> first{true};
    SleepObserver observer(
        [&] {
            // Only the first sleep signals and blocks. A latch of one must not be counted down
            // twice, and later sleeps just return.
            if (first.exchange(false)) {
                waiting.count_down();
                released.wait();
            }
        },
        false);
    SQLite holder(path, Clock::system());
    SQLite waiter(path, Clock::system());

    holder.rows(QStringLiteral("BEGIN IMMEDIATE"));
    holder.rows(QStringLiteral("INSERT INTO t VALUES (1)"));
    // An exception leaving the thread's function would end the process, so it is carried out here
    // and read only after join().
    std::exception_ptr waiterError;
    std::thread thread([&] {
        try {
            waiter.transaction([&] { waiter.rows(QStringLiteral("INSERT INTO t VALUES (2)")); });
        } catch (...) {
            waiterError = std::current_exception();
        }
        // A waiter that never waited must not leave the test hanging on the latch.
        if (first.exchange(false))
            waiting.count_down();
    });
    waiting.wait(); // the waiter is inside the busy handler
    // The commit has to come before the release. The sleeps take no real time, so a waiter let go
    // earlier could use up its whole timeout before the lock is free.
    holder.rows(QStringLiteral("COMMIT"));
    released.count_down();
    thread.join();

    EXPECT_FALSE(waiterError);
    EXPECT_EQ(
        holder.rows(QStringLiteral("SELECT x FROM t ORDER BY rowid")),
        (QList<SQLRow>{{{QStringLiteral("x"), SQLValue::integer(1)}}, {{QStringLiteral("x"), SQLValue::integer(2)}}}));
}

TEST_F(SQLiteTest, BusyTimeoutEndsWithTheBusyCodeAfterFiveSeconds)
{
    SQLite(path, Clock::system()).rows(QStringLiteral("CREATE TABLE t (x)"));
    // The sleeps are only counted, so the five seconds pass at once.
    SleepObserver observer(nullptr, false);
    SQLite holder(path, Clock::system());
    SQLite waiter(path, Clock::system());
    holder.rows(QStringLiteral("BEGIN IMMEDIATE"));

    // No second thread is needed: the sleeps return at once and the holder never lets go, so the
    // call runs through its whole timeout and comes back with SQLITE_BUSY.
    EXPECT_EQ(errorOf<DatabaseError>([&] { waiter.rows(QStringLiteral("BEGIN IMMEDIATE")); }),
              DatabaseError::operation(SQLITE_BUSY));
    // The lower bound shows that the waiter did not give up early, the upper one that it asked for
    // no more than five seconds in total.
    EXPECT_GE(observer.requestedMicroseconds(), qint64(4'900'000));
    EXPECT_LE(observer.requestedMicroseconds(), qint64(5'000'000));
    holder.rows(QStringLiteral("ROLLBACK"));
}

} // namespace
