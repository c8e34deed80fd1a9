/*
 * Runs the move from a JSON task file to a SQLite space against real files in a temporary folder.
 * An import stores the tasks, keeps a copy of the source bytes and records their hash in
 * legacy_imports; later checks compare the source on disk with that record. Further tests cover
 * the rolling JSON backup, the registry in the device database and a data folder that has been
 * moved. Import steps run inside a transaction of the space, so a refused source leaves no record
 * behind.
 */
#include "SpaceFixtures.h"
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/DatabaseMigration.h"
#include "storage/SQLite.h"
#include "storage/SQLiteSpace.h"
#include "support/Files.h"
#include "support/Json.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::modeOf;
using pelmora::test::readFixture;
using pelmora::test::TempDir;

namespace {

class MigrationTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration: root is built from dir, and source from
    // root. Reordering them would use a member before it exists.
    TempDir dir;
    QString root = dir.file(QStringLiteral("Marvolt"));
    QString source = root + QStringLiteral("/tasks.json");

    // Each call makes a new SQLiteSpace on the path that belongs to the identity. The data lives
    // in the file, so a space opened later under the same root and identity sees what an earlier
    // one stored.
    std::unique_ptr<SQLiteSpace> open(const SpaceIdentity& identity = SpaceIdentity::local())
    {
        return std::make_unique<SQLiteSpace>(identity.databaseURL(root), identity, Clock::system());
    }

    // Truncates, so a second call replaces the source and does not append to it. The QFile is
    // closed when the function returns, which puts the bytes on disk before the caller goes on.
    QString writeSource(const QByteArray& bytes) const
    {
        QDir().mkpath(root);
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return source;
    }

    // The copy is named after the hash of its content, so the same bytes lead to the same path
    // whichever database imports them.
    QString copyOf(const QByteArray& bytes) const
    {
        return root + QStringLiteral("/data-v3/backups/legacy-") + SQLite::hash(bytes) + QStringLiteral(".json");
    }

    static QList<SQLRow> imports(SQLiteSpace& space)
    {
        return space.db().rows(QStringLiteral("SELECT * FROM legacy_imports"));
    }

    // The transaction is part of the contract being tested: when the import throws, neither tasks
    // nor an import record may remain.
    void importTaskFile(SQLiteSpace& space, const QByteArray& bytes)
    {
        space.db().transaction([&] { DatabaseMigration::importTaskFile(bytes, source, space, root); });
    }

    void check(SQLiteSpace& space)
    {
        space.db().transaction([&] { DatabaseMigration::checkSource(source, space, root); });
    }
};

TEST_F(MigrationTest, ImportKeepsAVerbatimCopyAndRecordsTheSource)
{
    // Lower-case ids and no "tags": the database holds the upgraded file, the copy the bytes as they were.
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/version1.json"));
    writeSource(bytes);
    auto space = open();
    importTaskFile(*space, bytes);

    const QString copy = copyOf(bytes);
    // Compared byte for byte with the source, not with a re-encoded file, because the upgrade to
    // version 2 would change the text.
    EXPECT_EQ(Files::read(copy), bytes);
    // The copy holds the user's tasks, so only the owner may read it, and only the owner may enter
    // its folder.
    EXPECT_EQ(modeOf(copy), 0600);
    EXPECT_EQ(modeOf(root + QStringLiteral("/data-v3/backups")), 0700);

    const QList<SQLRow> rows = imports(*space);
    ASSERT_EQ(rows.size(), 1);
    const SQLRow& row = rows.first();
    EXPECT_EQ(row.value(QStringLiteral("source_sha256")), SQLValue::text(SQLite::hash(bytes)));
    EXPECT_EQ(row.value(QStringLiteral("source_format")), SQLValue::text(QStringLiteral("TodoFile")));
    EXPECT_EQ(row.value(QStringLiteral("source_label")), SQLValue::text(source));
    EXPECT_EQ(row.value(QStringLiteral("source_text")), SQLValue::text(QString::fromUtf8(bytes)));
    const JSON counts = JSON::parse(row.value(QStringLiteral("counts_json")).asText().value_or(QString()).toUtf8());
    // Parsed JSON is compared, so the order of keys in the stored text does not matter. The zero
    // counts must be present too: a missing key would make the objects differ.
    const JSON expected = JSON(JSON::Object{{QStringLiteral("projects"), JSON(1)},
                                            {QStringLiteral("tasks"), JSON(2)},
                                            {QStringLiteral("subtasks"), JSON(1)},
                                            {QStringLiteral("tags"), JSON(0)},
                                            {QStringLiteral("tag_values"), JSON(0)},
                                            {QStringLiteral("task_tag_values"), JSON(0)}});
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(space->file()->tasks.size(), 2);
}

TEST_F(MigrationTest, AnExistingCopyKeepsItsBytesAndGetsItsModeBack)
{
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/version1.json"));
    writeSource(bytes);
    // The temporary space lives until the end of this statement, so this connection is gone before
    // the copy is altered.
    importTaskFile(*open(), bytes);
    const QString copy = copyOf(bytes);
    // Opens the copy up to other users, so the expected 0600 further down can only come from the
    // second import.
    Files::setMode(copy, 0644);

    // The same legacy file imported again into another database (as a recovery does).
    SQLiteSpace second(root + QStringLiteral("/data-v3/backups/recovery-X/replacement.sqlite3"), SpaceIdentity::local(),
                       Clock::system());
    // Takes the import apart: the upgraded file is written first, then the source is recorded
    // under a format of the caller's choice. Both share one transaction.
    second.db().transaction([&] {
        second.writeFile(DatabaseMigration::legacyFile(bytes));
        DatabaseMigration::importSource(bytes, source, second, root, DatabaseMigration::formatRecoveredSource);
    });
    EXPECT_EQ(Files::read(copy), bytes);
    EXPECT_EQ(modeOf(copy), 0600);

    // A copy that no longer holds its bytes is not trusted, and nothing is recorded.
    SQLiteSpace third(root + QStringLiteral("/data-v3/backups/recovery-Y/replacement.sqlite3"), SpaceIdentity::local(),
                      Clock::system());
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    {
        // The inner block closes the file, so the damaged bytes are on disk before the next import
        // looks at them.
        QFile damaged(copy);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("damaged");
    }
    // The source still holds the right bytes. The failure therefore comes from the copy, whose
    // name promises a hash that its content no longer has.
    EXPECT_EQ(errorOf<DatabaseError>([&] {
                  third.db().transaction([&] {
                      DatabaseMigration::importSource(bytes, source, third, root, DatabaseMigration::formatTodoFile);
                  });
              }),
              DatabaseError::verificationFailed());
    EXPECT_TRUE(imports(third).isEmpty());
}

TEST_F(MigrationTest, ALaterChangeOfTheSourceIsDetected)
{
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/version1.json"));
    writeSource(bytes);
    auto space = open();
    importTaskFile(*space, bytes);

    // The steps run in this order on one space and one source file, so each starts from what the
    // step before left.
    const struct {
        const char* name;
        std::optional<QByteArray> content; // none: the file is removed
        bool passes;
    } steps[] = {
        {"unchanged", bytes, true},
        {"one byte more", bytes + "\n", false},
        {"removed", std::nullopt, false},
        {"the same bytes put back", bytes, true},
    };
    // The last step passes after two refusals, which shows that a failed check leaves no lasting
    // mark: the verdict depends on the bytes now on disk.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.content)
            writeSource(*step.content);
        else
            Files::removeFile(source);
        if (step.passes)
            EXPECT_NO_THROW(check(*space));
        else
            EXPECT_EQ(errorOf<StoreError>([&] { check(*space); }), StoreError::changedOnDisk());
    }

    // A path without a record accepts anything, a missing file included.
    EXPECT_NO_THROW(DatabaseMigration::checkSource(root + QStringLiteral("/other.json"), *space, root));
}

TEST_F(MigrationTest, ASourceThatChangesDuringTheImportIsRefused)
{
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/version1.json"));
    // The disk has one space more than the bytes handed to the import. This stands for a file that
    // was rewritten between being read and being recorded.
    writeSource(bytes + " ");
    auto space = open();
    EXPECT_EQ(errorOf<StoreError>([&] { importTaskFile(*space, bytes); }), StoreError::changedOnDisk());
    EXPECT_TRUE(imports(*space).isEmpty());
    // The space holds no file at all, which is different from holding an empty one; the tasks were
    // not kept without their record.
    EXPECT_FALSE(space->file());
}

TEST_F(MigrationTest, TheAbsenceRecordHoldsUntilTheSourceAppears)
{
    auto space = open();
    // Recording the same absence twice must leave a single row, so a start that repeats this step
    // does no harm.
    for (int i = 0; i < 2; ++i)
        space->db().transaction([&] { DatabaseMigration::rememberAbsence(source, *space); });
    const QList<SQLRow> rows = imports(*space);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("source_format")), SQLValue::text(QStringLiteral("absent")));
    // There is no content to hash, so the digest is taken over "absent:" followed by the path. The
    // same missing file thus gives the same value each time.
    EXPECT_EQ(rows.first().value(QStringLiteral("source_sha256")),
              SQLValue::text(SQLite::hash((QStringLiteral("absent:") + source).toUtf8())));
    EXPECT_EQ(rows.first().value(QStringLiteral("counts_json")), SQLValue::text(QStringLiteral("{}")));
    EXPECT_EQ(rows.first().value(QStringLiteral("source_text")), SQLValue::text(QStringLiteral("{}")));

    // Checked twice, because a passing check must not use up or alter the record.
    EXPECT_NO_THROW(check(*space));
    EXPECT_NO_THROW(check(*space));
    // The content plays no part here: a source that was recorded as absent counts as changed as
    // soon as it exists.
    writeSource("{}");
    EXPECT_EQ(errorOf<StoreError>([&] { check(*space); }), StoreError::changedOnDisk());
    // Recording absence looks at the disk as well, so an existing file cannot be noted as missing.
    EXPECT_EQ(errorOf<StoreError>([&] { DatabaseMigration::rememberAbsence(source, *space); }),
              StoreError::changedOnDisk());
}

TEST_F(MigrationTest, CountsAreLiveRowsOnly)
{
    auto space = open();
    // Fills the tables first. Without these rows the zero counts below would hold even if deleted
    // rows were counted.
    space->db().transaction([&] { space->writeFile(pelmora::test::sampleFile(3, 2, 2)); });
    space->db().transaction([&] { space->writeFile(TodoFile()); }); // everything soft-deleted
    const QByteArray bytes = "{\"version\":2,\"projects\":[],\"tasks\":[],\"tags\":[]}";
    writeSource(bytes);
    space->db().transaction(
        [&] { DatabaseMigration::importSource(bytes, source, *space, root, DatabaseMigration::formatTodoFile); });
    const JSON counts =
        JSON::parse(imports(*space).first().value(QStringLiteral("counts_json")).asText().value_or(QString()).toUtf8());
    // Fixes the number of keys before the loop, since a loop over an empty object would pass
    // without checking anything.
    ASSERT_EQ(counts.object()->size(), 6);
    for (auto it = counts.object()->cbegin(); it != counts.object()->cend(); ++it)
        EXPECT_EQ(it->integer(), 0) << it.key().toStdString();
}

TEST_F(MigrationTest, OldFileWithBlankTitlesAndNamesImportsInsteadOfBlockingStartUp)
{
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/blank-titles-v1.json"));
    writeSource(bytes);
    auto space = open();
    importTaskFile(*space, bytes);

    const TodoFile file = *space->file();
    ASSERT_EQ(file.tasks.size(), 2);
    // Blank titles of tasks and subtasks and blank project names are replaced on import, since
    // refusing them would keep the user out of the whole file.
    EXPECT_EQ(file.tasks[0].title, QStringLiteral("Untitled"));
    EXPECT_EQ(file.tasks[0].subtasks[0].title, QStringLiteral("Untitled"));
    EXPECT_EQ(file.tasks[0].subtasks[1].title, QStringLiteral("Keep me"));
    // Spaces around real text are kept; the repair is for blank text and does not trim.
    EXPECT_EQ(file.tasks[1].title, QStringLiteral("  Spaced but fine  "));
    ASSERT_EQ(file.projects.size(), 2);
    EXPECT_EQ(file.projects[1].name, QStringLiteral("Untitled"));
    // The repair touches the database alone. The copy keeps the blanks, and the check below still
    // passes because it compares source bytes, not the repaired tasks.
    EXPECT_EQ(Files::read(copyOf(bytes)), bytes);
    EXPECT_NO_THROW(check(*space));
}

TEST_F(MigrationTest, OverLongTextsAreCutOnAScalarBoundary)
{
    // 499 letters then emoji: the cut at 500 scalars must not split a surrogate pair.
    const QString emoji = QStringLiteral("\U0001F600");
    TodoFile old = pelmora::test::sampleFile(1, 0, 0);
    // This makes 501 scalars but 503 UTF-16 units, as each emoji takes two. Cutting at 500 scalars
    // keeps the letters and one whole emoji, 501 units; cutting at 500 units would leave half a
    // pair.
    old.tasks[0].title = QString(499, QLatin1Char('a')) + emoji + emoji;
    // Notes are limited by UTF-8 size and not by scalars. Each of these letters is one byte, so
    // 70000 bytes are cut to 65536.
    old.tasks[0].notes = QString(70000, QLatin1Char('n'));
    const QByteArray bytes = old.encode();
    writeSource(bytes);
    auto space = open();
    importTaskFile(*space, bytes);

    const TodoTask task = space->file()->tasks.value(0);
    EXPECT_EQ(task.title, QString(499, QLatin1Char('a')) + emoji);
    EXPECT_EQ(Text::utf8Count(task.notes), 65536);
    EXPECT_EQ(Files::read(copyOf(bytes)), bytes);
}

// The plain backup and the one written in the background behave alike.
TEST_F(MigrationTest, RollingBackupIsWrittenOnlyWhenTheContentDiffers)
{
    const QString database = SpaceIdentity::local().databaseURL(root);
    const QString backup = root + QStringLiteral("/data-v3/spaces/local/tasks.backup.json");
    // No database is opened in this test, so the folder for the backup has to be made by hand. The
    // database path serves only to find that folder.
    QDir().mkpath(QFileInfo(backup).path());
    const TodoFile previous = pelmora::test::sampleFile(2);
    TodoFile next = previous;
    next.tasks[0].title = QStringLiteral("Edited");

    // Declared before the writers because the second one captures it by reference and hands it to
    // the background job.
    TaskFileEncoder encoder;
    using Writer = std::function<void(const std::optional<TodoFile>&, const TodoFile&)>;
    // Both writers share one signature, so the same steps run for each. The background one waits
    // before it returns, which lets the checks read the file at once.
    const std::pair<const char*, Writer> writers[] = {
        {"plain", [&](const auto& from, const auto& to) { DatabaseMigration::rollingBackup(from, to, database); }},
        {"started", [&](const auto& from,
                        const auto& to) { DatabaseMigration::startRollingBackup(from, to, database, encoder).wait(); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // Removes what the previous writer left, so the check for a missing backup means something
        // in the second round.
        Files::removeFile(backup);
        // Without a previous state there is nothing to preserve, so no file may appear.
        write(std::nullopt, next);
        EXPECT_FALSE(Files::exists(backup));
        // A recognisable text that no writer would produce. If it survives the next two calls,
        // neither of them wrote.
        Files::writeAtomically(backup, "older backup", 0600);
        write(std::nullopt, next);
        write(previous, previous);
        EXPECT_EQ(Files::read(backup), "older backup");

        write(previous, next);
        // The backup holds the state before the edit, not the new one, so that the last change can
        // be undone from it.
        EXPECT_EQ(Files::read(backup), previous.encode());
        EXPECT_EQ(modeOf(backup), 0600);
    }
}

TEST_F(MigrationTest, ABackupWrittenInTheBackgroundReportsItsErrorWhenWaitedFor)
{
    const QString database = SpaceIdentity::local().databaseURL(root);
    const QString backup = root + QStringLiteral("/data-v3/spaces/local/tasks.backup.json");
    const TodoFile previous = pelmora::test::sampleFile(2);
    TodoFile next = previous;
    next.tasks[0].title = QStringLiteral("Edited");
    TaskFileEncoder encoder;

    // A folder in the backup's place: nothing can be renamed over it.
    QDir().mkpath(backup + QStringLiteral("/kept"));
    DatabaseMigration::PendingBackup failing = DatabaseMigration::startRollingBackup(previous, next, database, encoder);
    // Starting the job does not throw. The error is kept in the pending object and comes out of
    // wait() on the calling thread.
    EXPECT_THROW(failing.wait(), FileError);
    EXPECT_NO_THROW(failing.wait()); // reported once
    EXPECT_TRUE(QFileInfo(backup).isDir());

    // One dropped without waiting still finishes its file.
    QDir(backup).removeRecursively();
    {
        // Goes out of scope without wait(). The read straight after the block works only if
        // destroying the object lets the write finish first.
        DatabaseMigration::PendingBackup dropped =
            DatabaseMigration::startRollingBackup(previous, next, database, encoder);
    }
    EXPECT_EQ(Files::read(backup), previous.encode());
}

TEST_F(MigrationTest, AReadySpaceWhoseDatabaseVanishedIsNotRecreated)
{
    const SpaceIdentity local = SpaceIdentity::local();
    const QString database = local.databaseURL(root);
    // No device database yet: a first start goes on.
    EXPECT_NO_THROW(DatabaseMigration::protectMissingDatabase(database, local, root, Clock::system()));

    {
        auto space = open();
        // Gives the space an import record before it is registered, as on a start where no old
        // file was found.
        space->db().transaction([&] { DatabaseMigration::rememberAbsence(source, *space); });
        DatabaseMigration::registerSpace(*space, root);
    }
    EXPECT_NO_THROW(DatabaseMigration::protectMissingDatabase(database, local, root, Clock::system()));
    // SQLite keeps the -wal and -shm files next to the database. All three are removed, so nothing
    // of the space is left but its entry in the device database.
    for (const char* suffix : {"", "-wal", "-shm"})
        Files::removeFile(database + QString::fromLatin1(suffix));
    // The registry says this space was ready, so a missing file means lost data. Creating an empty
    // database here would hide the loss from the user.
    EXPECT_EQ(errorOf<DatabaseError>(
                  [&] { DatabaseMigration::protectMissingDatabase(database, local, root, Clock::system()); }),
              DatabaseError::verificationFailed());

    // A row that a selection wrote but no registration made ready does not count.
    SQLite(root + QStringLiteral("/data-v3/device.sqlite3"), Clock::system())
        .rows(QStringLiteral("UPDATE space_registry SET ready_schema_version=0"));
    // With the ready version set back to 0 the same missing file counts as a first start again, so
    // the refusal depends on that column and not on the row alone.
    EXPECT_NO_THROW(DatabaseMigration::protectMissingDatabase(database, local, root, Clock::system()));
}

TEST_F(MigrationTest, RegistrationActivatesTheLocalSpaceOnceAndRecordsEachImportOnce)
{
    const QByteArray bytes = readFixture(QStringLiteral("storage/backup/version1.json"));
    writeSource(bytes);
    auto space = open();
    importTaskFile(*space, bytes);
    DatabaseMigration::registerSpace(*space, root);

    // A separate connection to the device database, used to change and read the registry while the
    // space stays open.
    SQLite device(root + QStringLiteral("/data-v3/device.sqlite3"), Clock::system());
    // Another space becomes active and the local row points elsewhere; registering again keeps both.
    device.rows(QStringLiteral("UPDATE space_registry SET active=0,database_path='/moved' WHERE space_key='local'"));
    DatabaseMigration::registerSpace(*space, root);

    const QList<SQLRow> registry = DatabaseMigration::registeredSpaces(root, Clock::system());
    ASSERT_EQ(registry.size(), 1);
    const SQLRow& row = registry.first();
    EXPECT_EQ(row.value(QStringLiteral("space_key")), SQLValue::text(QStringLiteral("local")));
    EXPECT_EQ(row.value(QStringLiteral("kind")), SQLValue::text(QStringLiteral("local")));
    EXPECT_EQ(row.value(QStringLiteral("account_id")), SQLValue::null());
    EXPECT_EQ(row.value(QStringLiteral("ready_schema_version")), SQLValue::integer(1));
    // The path set by hand survives, so registering a known space again does not reset where it
    // lives.
    EXPECT_EQ(row.value(QStringLiteral("database_path")), SQLValue::text(QStringLiteral("/moved")));
    EXPECT_EQ(row.value(QStringLiteral("active")), SQLValue::integer(1)) << "no space was active, so local is";

    const QList<SQLRow> runs = device.rows(QStringLiteral("SELECT * FROM migration_runs"));
    // Two registrations with one import between them give one run, so repeated starts do not pile
    // up history.
    ASSERT_EQ(runs.size(), 1);
    const SQLRow imported = imports(*space).first();
    // The run takes its hash, counts and start time from the import record, which ties the two
    // databases together for the same source.
    EXPECT_EQ(runs.first().value(QStringLiteral("source_sha256")), imported.value(QStringLiteral("source_sha256")));
    EXPECT_EQ(runs.first().value(QStringLiteral("counts_json")), imported.value(QStringLiteral("counts_json")));
    EXPECT_EQ(runs.first().value(QStringLiteral("started_at_ms")), imported.value(QStringLiteral("imported_at_ms")));
    EXPECT_EQ(runs.first().value(QStringLiteral("state")), SQLValue::text(QStringLiteral("activated")));
    EXPECT_EQ(device.rows(QStringLiteral("SELECT * FROM device_identity")).size(), 1);
}

// The data folder moves (new home, restored backup, another data directory): the recorded absolute path
// no longer exists, but the source at the same place in the new folder is the one recorded.
class MovedDataFolderTest : public MigrationTest {
protected:
    SpaceIdentity account = pelmora::test::accountIdentity();
    // The folder name can be given, so a test can ask for acct-1 in one letter case and record it
    // in another.
    QString syncSource(const QString& base, const QString& id = QStringLiteral("acct-1")) const
    {
        return base + QStringLiteral("/accounts/") + id + QStringLiteral("/sync.json");
    }
    QString moved = dir.file(QStringLiteral("elsewhere/Marvolt"));

    // Close every space under root before calling this, so that no open connection is left on the
    // old path. The parent folder is made first, because rename does not create it. ASSERT_TRUE
    // ends just this helper, so the calling test goes on after a failure.
    void moveRoot()
    {
        QDir().mkpath(dir.file(QStringLiteral("elsewhere")));
        ASSERT_TRUE(QDir().rename(root, moved));
    }
};

TEST_F(MovedDataFolderTest, AnAccountSpaceStillFindsItsImportedSource)
{
    const QByteArray bytes = "{\"version\":1}";
    dir.write(QStringLiteral("Marvolt/accounts/ACCT-1/sync.json"), bytes);
    {
        // The block closes the space before the folder is moved.
        auto space = open(account);
        // Recorded under a folder name in another case, as an older version wrote it.
        space->db().transaction([&] {
            DatabaseMigration::importSource(bytes, syncSource(root, QStringLiteral("ACCT-1")), *space, root,
                                            DatabaseMigration::formatSavedSpace);
        });
        // The question uses acct-1 and the answer is ACCT-1: the record decides the spelling, so
        // the path matches the folder really on disk.
        EXPECT_EQ(DatabaseMigration::legacySource(syncSource(root), *space, root),
                  syncSource(root, QStringLiteral("ACCT-1")));
    }
    moveRoot();

    SQLiteSpace space(account.databaseURL(moved), account, Clock::system());
    const QString found = DatabaseMigration::legacySource(syncSource(moved), space, moved);
    // The recorded path is carried over to the new root with its part below the root unchanged,
    // including the upper-case folder name.
    EXPECT_EQ(found, syncSource(moved, QStringLiteral("ACCT-1")));
    EXPECT_NO_THROW(DatabaseMigration::checkSource(found, space, moved));
    // Shows that the carried-over path is still tied to the recorded hash and is not treated as a
    // source without a record, which would accept any content.
    Files::writeAtomically(found, "{\"version\":2}");
    EXPECT_EQ(errorOf<StoreError>([&] { DatabaseMigration::checkSource(found, space, moved); }),
              StoreError::changedOnDisk());
}

TEST_F(MovedDataFolderTest, TheLocalSourceKeepsItsRecordAfterTheMove)
{
    auto space = open();
    // The old absolute path goes into the label and also into the hash of the absence. The check
    // after the move has to recognise the record although both were made from the old path.
    space->db().transaction([&] { DatabaseMigration::rememberAbsence(source, *space); });
    // Closes the database before its folder is renamed.
    space.reset();
    moveRoot();

    SQLiteSpace reopened(SpaceIdentity::local().databaseURL(moved), SpaceIdentity::local(), Clock::system());
    const QString movedSource = moved + QStringLiteral("/tasks.json");
    EXPECT_NO_THROW(DatabaseMigration::checkSource(movedSource, reopened, moved));
    // The absence still counts under the new root: a file that appears there is a change, just as
    // it was before the move.
    Files::writeAtomically(movedSource, "{}");
    EXPECT_EQ(errorOf<StoreError>([&] { DatabaseMigration::checkSource(movedSource, reopened, moved); }),
              StoreError::changedOnDisk());
}

TEST_F(MovedDataFolderTest, AbsenceLabelsAndForeignSourcesAfterTheMove)
{
    {
        auto space = open(account);
        // For an account space the absence is filed under a label beside its own database and not
        // under the path of sync.json.
        const QString absence =
            QFileInfo(account.databaseURL(root)).path() + QStringLiteral("/") + DatabaseMigration::absenceLabelName;
        space->db().transaction([&] { DatabaseMigration::rememberAbsence(absence, *space); });
    }
    moveRoot();
    SQLiteSpace space(account.databaseURL(moved), account, Clock::system());
    // The question names sync.json but the answer is the label, moved to the new root. The stored
    // record wins over the default path.
    EXPECT_EQ(DatabaseMigration::legacySource(syncSource(moved), space, moved),
              QFileInfo(account.databaseURL(moved)).path() + QStringLiteral("/") + DatabaseMigration::absenceLabelName);

    // A source of another place is still refused.
    SQLiteSpace other(dir.file(QStringLiteral("other/space.sqlite3")), account, Clock::system());
    // The recorded source lies outside the data folder, so it cannot be explained by a move.
    other.db().transaction(
        [&] { DatabaseMigration::rememberAbsence(dir.file(QStringLiteral("somewhere/else.json")), other); });
    // The lookup throws and does not fall back to the default path, which would attach a source
    // this database was not filled from.
    EXPECT_EQ(errorOf<DatabaseError>([&] { DatabaseMigration::legacySource(syncSource(moved), other, moved); }),
              DatabaseError::identityMismatch());
}

TEST_F(MigrationTest, WithoutARecordTheSourceIsTheDefaultUnlessAnotherOriginTookItOver)
{
    const SpaceIdentity first = pelmora::test::accountIdentity();
    // The same account id as in the default source path, but on another server, so both identities
    // point to the same sync.json.
    const SpaceIdentity second =
        SpaceIdentity::account(QStringLiteral("acct-1"), QStringLiteral("https://other.example"));
    const QString defaultSource = root + QStringLiteral("/accounts/acct-1/sync.json");
    {
        auto space = open(first);
        // The file has not been created in this test; without a record the default path is
        // returned all the same.
        EXPECT_EQ(DatabaseMigration::legacySource(defaultSource, *space, root), defaultSource);
        space->db().transaction([&] {
            DatabaseMigration::rememberAbsence(QFileInfo(first.databaseURL(root)).path() + QStringLiteral("/") +
                                                   DatabaseMigration::absenceLabelName,
                                               *space);
        });
        // Registration makes the first space known in the device database, where a space of
        // another origin can find it.
        DatabaseMigration::registerSpace(*space, root);
    }
    auto space = open(second);
    // The old file belongs to one origin only. The second space gets its own absence label, so the
    // tasks of one server are not imported into the space of another.
    EXPECT_EQ(DatabaseMigration::legacySource(defaultSource, *space, root),
              QFileInfo(second.databaseURL(root)).path() + QStringLiteral("/") + DatabaseMigration::absenceLabelName);
}

} // namespace
