/*
 * Checks how installSchema() brings a database to the newest schema version and how it refuses one
 * it cannot vouch for. The fixture copies the schema files into a temporary folder and points the
 * resource override at it, so a test can alter, break or remove a file and put it back. Tests then
 * compare user_version with the rows of schema_migrations, which hold a checksum and a time for
 * each applied version. Most installs use a short-lived connection, so the next step sees only
 * what was committed.
 */
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/DatabaseResources.h"
#include "storage/SQLite.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sqlite3.h>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::readFixture;
using pelmora::test::ScopedEnv;
using pelmora::test::TempDir;

namespace {

// Four device versions and two space versions. The numbers expected below follow from this list,
// as do 5 and 3 as the first unsupported versions; adding a file means updating them.
const QStringList schemaFiles = {
    QStringLiteral("device-v1.sql"), QStringLiteral("device-v2.sql"), QStringLiteral("device-v3.sql"),
    QStringLiteral("device-v4.sql"), QStringLiteral("space-v1.sql"),  QStringLiteral("space-v2.sql"),
};

// A private copy of the test schema files, standing in for the compiled-in resources.
class SchemaInstallerTest : public ::testing::Test {
protected:
    // Runs before each test, so a file changed by one test does not reach the next. The override
    // must be set before a test calls installSchema().
    SchemaInstallerTest()
    {
        for (const QString& name : schemaFiles)
            resources.write(name, readFixture(QStringLiteral("storage/schema/") + name));
        env.set(DatabaseResources::overrideVariable, QFile::encodeName(resources.path()));
    }

    // Changes only the temporary copy. resource() reads the untouched fixture, so
    // writeResource(name, resource(name)) restores a file.
    void writeResource(const QString& name, const QByteArray& bytes) { resources.write(name, bytes); }
    QByteArray resource(const QString& name) const { return readFixture(QStringLiteral("storage/schema/") + name); }

    // Gives a new connection on each call. In open()->installSchema(...) it is closed at the end
    // of the statement.
    std::unique_ptr<SQLite> open() { return std::make_unique<SQLite>(path, clock); }

    // SQLite reports 0 for a database where the version was never set.
    static qint64 userVersion(SQLite& db)
    {
        return *db.rows(QStringLiteral("PRAGMA user_version"))
                    .first()
                    .value(QStringLiteral("user_version"))
                    .asInteger();
    }

    static QList<SQLRow> migrations(SQLite& db)
    {
        return db.rows(
            QStringLiteral("SELECT version, checksum, applied_at_ms FROM schema_migrations ORDER BY version"));
    }

    // Builds the row expected for one version; the checksum covers the file's exact bytes, so a
    // changed space or line end counts.
    static SQLRow migration(qint64 version, const QByteArray& file, qint64 at)
    {
        return {{QStringLiteral("version"), SQLValue::integer(version)},
                {QStringLiteral("checksum"), SQLValue::text(SQLite::hash(file))},
                {QStringLiteral("applied_at_ms"), SQLValue::integer(at)}};
    }

    // Changes whenever another connection commits.
    static SQLValue dataVersion(SQLite& observer)
    {
        // The number has meaning only when compared with an earlier one from the same connection,
        // so a test keeps one observer open across the step it watches.
        return observer.rows(QStringLiteral("PRAGMA data_version")).first().value(QStringLiteral("data_version"));
    }

    TempDir resources;
    TempDir data;
    // Declared after the folders, so it is destroyed before they are.
    ScopedEnv env;
    QString path = data.file(QStringLiteral("device.sqlite3"));
    // A clock that stands still until advanced makes applied_at_ms predictable to the millisecond.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMsSince1970(1'700'000'000'000));
};

TEST_F(SchemaInstallerTest, FreshDeviceDatabaseGetsEveryVersion)
{
    const qint64 at = clock->now().msSince1970();
    auto db = open();
    db->installSchema(QStringLiteral("device-v1"));
    EXPECT_EQ(userVersion(*db), 4);
    EXPECT_EQ(
        migrations(*db),
        (QList<SQLRow>{migration(1, resource("device-v1.sql"), at), migration(2, resource("device-v2.sql"), at),
                       migration(3, resource("device-v3.sql"), at), migration(4, resource("device-v4.sql"), at)}));
    // The test inserts nothing itself, so this row comes from the schema files: their data
    // statements run as well as their CREATE statements.
    EXPECT_EQ(db->rows(QStringLiteral("SELECT id FROM third_table")).size(), 1);
    db->verify();
}

TEST_F(SchemaInstallerTest, AnyOtherFamilyNameIsTheSpaceFamily)
{
    // The given name picks the file for version 1 only. With other-v1, version 1 is read from
    // other-v1.sql and version 2 from space-v2.sql; reading space-v1.sql would fail, as its text
    // is not SQL.
    writeResource(QStringLiteral("space-v1.sql"), "this file is not used");
    writeResource(QStringLiteral("other-v1.sql"), resource("space-v1.sql"));
    auto db = open();
    db->installSchema(QStringLiteral("other-v1"));
    EXPECT_EQ(userVersion(*db), 2);
    const qint64 at = clock->now().msSince1970();
    EXPECT_EQ(migrations(*db),
              (QList<SQLRow>{migration(1, resource("space-v1.sql"), at), migration(2, resource("space-v2.sql"), at)}));
}

TEST_F(SchemaInstallerTest, ReopeningAnInstalledDatabaseWritesNothing)
{
    open()->installSchema(QStringLiteral("device-v1"));
    SQLite observer(path, Clock::system());
    const QList<SQLRow> before = migrations(observer);
    const SQLValue version = dataVersion(observer);

    // Moves the time on so that a record written again would show a different applied_at_ms.
    clock->advance(3600);
    open()->installSchema(QStringLiteral("device-v1"));

    EXPECT_EQ(dataVersion(observer), version);
    EXPECT_EQ(migrations(observer), before);
}

TEST_F(SchemaInstallerTest, ChangedFileFailsVerificationAndChangesNothing)
{
    open()->installSchema(QStringLiteral("device-v1"));
    SQLite observer(path, Clock::system());
    const SQLValue version = dataVersion(observer);

    for (const QString& name : {QStringLiteral("device-v3.sql"), QStringLiteral("device-v1.sql")}) {
        SCOPED_TRACE(name.toStdString());
        QByteArray changed = resource(name);
        // Replaces one byte and keeps the length, so only a comparison of content can notice it.
        changed[changed.size() - 2] = ' ';
        writeResource(name, changed);
        EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("device-v1")); }),
                  DatabaseError::verificationFailed());
        // Restored before the next round, so that each round has exactly one changed file.
        writeResource(name, resource(name));
    }
    EXPECT_EQ(dataVersion(observer), version);
    open()->installSchema(QStringLiteral("device-v1"));
}

TEST_F(SchemaInstallerTest, MissingMigrationRecordFailsVerification)
{
    open()->installSchema(QStringLiteral("device-v1"));
    // Leaves user_version at 4 but a gap in the records, so the version number alone is not enough
    // to pass.
    SQLite(path, Clock::system()).rows(QStringLiteral("DELETE FROM schema_migrations WHERE version = 2"));
    EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("device-v1")); }),
              DatabaseError::verificationFailed());
}

TEST_F(SchemaInstallerTest, NewerDatabaseIsUnsupportedAndUntouched)
{
    const struct {
        const char* family;
        int version;
    } cases[] = {{"device-v1", 5}, {"space-v1", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // Removes the database of the previous round; its connections are closed by then, as db
        // ends with the loop body.
        Files::removeFile(path);
        open()->rows(QStringLiteral("PRAGMA user_version=") + QString::number(c.version));
        const DatabaseError error = errorOf<DatabaseError>([&] { open()->installSchema(QString::fromUtf8(c.family)); });
        EXPECT_EQ(error, DatabaseError::unsupportedSchema(c.version));
        EXPECT_EQ(error.description(), QStringLiteral("This database uses unsupported schema %1. Update Pelmora "
                                                      "before opening it.")
                                           .arg(c.version));
        auto db = open();
        // No tables at all, not even schema_migrations: the version is checked before anything is
        // created.
        EXPECT_TRUE(db->rows(QStringLiteral("SELECT name FROM sqlite_master")).isEmpty());
        EXPECT_EQ(userVersion(*db), c.version);
    }
}

TEST_F(SchemaInstallerTest, FailingVersionRollsBackOnlyItselfAndTheNextOpeningContinues)
{
    // The first statement works and the second fails, so a missing third_table afterwards shows
    // that the whole version was undone and not just its last statement.
    writeResource(QStringLiteral("device-v3.sql"), "CREATE TABLE third_table (id INTEGER PRIMARY KEY);\n"
                                                   "INSERT INTO no_such_table VALUES (1);\n");
    EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("device-v1")); }),
              DatabaseError::operation(SQLITE_ERROR));
    {
        auto db = open();
        EXPECT_EQ(userVersion(*db), 2);
        EXPECT_EQ(migrations(*db).size(), 2);
        EXPECT_TRUE(db->rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name='third_table'")).isEmpty());
    }

    // The broken text left no checksum behind, because its record was rolled back too. The
    // repaired file is therefore applied as new instead of failing verification. Version 4 fails
    // next, which moves the database from 2 to 3.
    writeResource(QStringLiteral("device-v3.sql"), resource("device-v3.sql"));
    writeResource(QStringLiteral("device-v4.sql"), "ALTER TABLE first_table ADD COLUMN id TEXT;\n");
    EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("device-v1")); }),
              DatabaseError::operation(SQLITE_ERROR));
    {
        auto db = open();
        EXPECT_EQ(userVersion(*db), 3);
        EXPECT_EQ(migrations(*db).size(), 3);
    }

    writeResource(QStringLiteral("device-v4.sql"), resource("device-v4.sql"));
    auto db = open();
    db->installSchema(QStringLiteral("device-v1"));
    EXPECT_EQ(userVersion(*db), 4);
    EXPECT_EQ(migrations(*db).size(), 4);
}

TEST_F(SchemaInstallerTest, TablesWithoutAVersionAreRefused)
{
    // The version is still 0, as in a new database, but a table exists. Installing over it would
    // mix two schemas.
    open()->rows(QStringLiteral("CREATE TABLE foreign_data (x)"));
    EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("space-v1")); }),
              DatabaseError::verificationFailed());
    auto db = open();
    EXPECT_EQ(db->rows(QStringLiteral("SELECT name FROM sqlite_master")).size(), 1);
    EXPECT_EQ(userVersion(*db), 0);
}

TEST_F(SchemaInstallerTest, MissingOrUnreadableResources)
{
    Files::removeFile(resources.file(QStringLiteral("space-v2.sql")));
    EXPECT_EQ(errorOf<DatabaseError>([&] { open()->installSchema(QStringLiteral("space-v1")); }),
              DatabaseError::verificationFailed());
    EXPECT_EQ(userVersion(*open()), 1); // version 1 was complete before version 2 was looked for

    // The byte ff is never valid in UTF-8. It sits inside a quoted string, so the error has to
    // come from decoding the file and not from SQLite's parser.
    writeResource(QStringLiteral("space-v2.sql"), "SELECT '\xff';");
    EXPECT_EQ(errorOf<FileError>([&] { open()->installSchema(QStringLiteral("space-v1")); }).errorNumber(), EILSEQ);
    EXPECT_EQ(userVersion(*open()), 1);
}

TEST_F(SchemaInstallerTest, TwoConnectionsInstallOnce)
{
    auto first = open();
    // Opened while the database is still empty, so the second connection must read the version
    // when it installs and not rely on what it saw on opening.
    auto second = open();
    first->installSchema(QStringLiteral("device-v1"));
    clock->advance(60);
    second->installSchema(QStringLiteral("device-v1"));
    EXPECT_EQ(migrations(*second).size(), 4);
    // The first install's time stands although the clock has moved on, so the second call replaced
    // no record.
    EXPECT_EQ(migrations(*second).first().value(QStringLiteral("applied_at_ms")), SQLValue::integer(1'700'000'000'000));
}

} // namespace
