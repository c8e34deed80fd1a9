// The signed-out local space store: first start, the changed-outside checks, the revision rule, the
// rolling backup, the fingerprint and recovery, all on a fresh data folder per test.

#include "storage/SQLiteLocalStore.h"
#include "InterceptingVfs.h"
#include "SpaceFixtures.h"
#include "StoreTestSupport.h"
#include "storage/DatabaseMigration.h"
#include "storage/SQLite.h"
#include "storage/SQLiteLocalStoreCore.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceIdentity.h"
#include "storage/StoreError.h"
#include "support/Digest.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace veltrum;
using namespace pelmora::test;

namespace {

// Each test gets its own fixture object, and with it an empty data folder. Tests imitate a restart
// by building a second store over the same folder, and imitate another program by opening the
// database through a separate connection.
class LocalStore : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the three paths below are built from its path.
    TempDir root;
    QString database = root.path() + QStringLiteral("/data-v3/spaces/local/space.sqlite3");
    QString source = root.path() + QStringLiteral("/tasks.json");
    QString rolling = root.path() + QStringLiteral("/data-v3/spaces/local/tasks.backup.json");

    // Builds a new store over the same folder on each call, so calling it again stands for the
    // next start of the application. The store is not loaded yet; tests that save must call load()
    // on it first.
    std::unique_ptr<SQLiteLocalStoreCore> makeStore()
    {
        return std::make_unique<SQLiteLocalStoreCore>(root.path(), Clock::system());
    }

    // What another program sees: a connection of its own.
    std::optional<TodoFile> fileInDatabase(const QString& path)
    {
        // Being separate from the store under test, this connection sees only what was committed.
        // The result is empty when the database holds no file yet, which is how tests prove that a
        // refused first start stored nothing.
        SQLiteSpace other(path, SpaceIdentity::local(), Clock::system());
        return other.file();
    }

    QList<SQLRow> legacyImports(const QString& path)
    {
        // Goes through a plain connection and raw SQL, so the record of the legacy file is read as
        // stored and not as the store interprets it.
        SQLite db(path, Clock::system());
        return db.rows(QStringLiteral("SELECT source_format, source_label FROM legacy_imports"));
    }

    QStringList recoveryFolders() const
    {
        // The name filter keeps out the verbatim legacy copies, which lie in the same backups
        // folder under names starting with "legacy-". A backups folder that does not exist gives
        // an empty list, so this also works when no recovery ran.
        return QDir(root.path() + QStringLiteral("/data-v3/backups"))
            .entryList({QStringLiteral("recovery-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString recoveryFolder() const
    {
        const QStringList folders = recoveryFolders();
        // This check does not end the function, so the empty case must still be handled before the
        // first entry is taken.
        EXPECT_EQ(folders.size(), 1);
        return folders.isEmpty() ? QString() : root.path() + QStringLiteral("/data-v3/backups/") + folders[0];
    }
};

TEST_F(LocalStore, PathsLieInTheDataFolderAndNothingIsTouchedOnCreation)
{
    auto store = makeStore();
    EXPECT_EQ(store->sourceURL(), source);
    EXPECT_EQ(store->databaseURL(), database);
    EXPECT_EQ(store->backupURL(), rolling);
    // Constructing the store only works out paths. Creating folders and the database is left to
    // load(), so a store that is built and dropped leaves no trace.
    EXPECT_TRUE(entries(root.path()).isEmpty());
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(LocalStore, FirstStartWithoutLegacyFileWritesTheStarterAndRecordsTheAbsence)
{
    auto store = makeStore();
    const TodoFile loaded = store->load();
    // The starter content has three projects; stopping here when the count differs keeps the index
    // 2 below within range.
    ASSERT_EQ(loaded.projects.size(), 3);
    EXPECT_EQ(loaded.projects[2].name, QStringLiteral("Home"));
    EXPECT_EQ(fileInDatabase(database), loaded);
    EXPECT_EQ(modeOf(database), mode_t(0600));

    const QList<SQLRow> imports = legacyImports(database);
    ASSERT_EQ(imports.size(), 1);
    // Absence is recorded as a row of its own, with the path that was looked at as its label. That
    // row is what lets a later start tell "there was no legacy file" from "a legacy file has
    // appeared since".
    EXPECT_EQ(imports[0].value(QStringLiteral("source_format")), SQLValue(QStringLiteral("absent")));
    EXPECT_EQ(imports[0].value(QStringLiteral("source_label")), SQLValue(source));

    const QList<SQLRow> spaces = DatabaseMigration::registeredSpaces(root.path(), Clock::system());
    // The space is listed in the device database as well, apart from its own file. A later start
    // relies on this entry to know that the space already existed, even if its database file is
    // gone.
    ASSERT_EQ(spaces.size(), 1);
    EXPECT_EQ(spaces[0].value(QStringLiteral("space_key")), SQLValue(QStringLiteral("local")));
    EXPECT_EQ(spaces[0].value(QStringLiteral("ready_schema_version")), SQLValue(qint64(1)));
    EXPECT_EQ(spaces[0].value(QStringLiteral("active")), SQLValue(qint64(1)));

    // A second start reads the same data back; the starter is not made again.
    EXPECT_EQ(makeStore()->load(), loaded);
}

// A space large enough to be checked beside its read: the device database is opened on a thread of its
// own while the space is read, and the registration still comes after the commit, with its failure failing
// the load.
TEST_F(LocalStore, ALoadBesideItsCheckRegistersAfterTheCommitAndFailsWithTheRegistration)
{
    const TodoFile large = sampleFile(1500);
    {
        auto store = makeStore();
        store->load();
        store->save(large, 1);
    }
    {
        auto store = makeStore();
        EXPECT_EQ(store->load(), large);
        const QList<SQLRow> spaces = DatabaseMigration::registeredSpaces(root.path(), Clock::system());
        ASSERT_EQ(spaces.size(), 1);
        EXPECT_EQ(spaces[0].value(QStringLiteral("ready_schema_version")), SQLValue(qint64(1)));
        store->prepareSave();
        // The edit gives the database content that differs from the large file. The last check of
        // this test depends on it: had the refused save of the large file been written, the
        // database would no longer hold "Edited".
        store->save(renamedFirstTask(large, QStringLiteral("Edited")), 1);
    }

    // A device database this version cannot register in opens ahead, and fails the registration.
    SQLite(root.path() + QStringLiteral("/data-v3/device.sqlite3"), Clock::system())
        .rows(QStringLiteral("PRAGMA user_version=99"));
    // The space's own database is still sound here; only the device database carries version 99.
    // The load must fail all the same, and must leave the store unloaded so that the save after it
    // is refused.
    auto store = makeStore();
    EXPECT_EQ(errorOf<DatabaseError>([&] { store->load(); }), DatabaseError::unsupportedSchema(99));
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(large, 1); }), StoreError::notLoaded());
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(large, QStringLiteral("Edited")));
}

TEST_F(LocalStore, FirstStartImportsTheLegacyFileOnceWithAVerbatimCopy)
{
    const QByteArray legacy = sampleFile().encode();
    root.write(QStringLiteral("tasks.json"), legacy);
    auto store = makeStore();
    EXPECT_EQ(store->load(), sampleFile());

    // The copy is named after the SHA-256 of the legacy file's bytes, so the name itself says
    // which content it holds and can be checked against it.
    const QString copy =
        root.path() + QStringLiteral("/data-v3/backups/legacy-") + sha256Hex(legacy) + QStringLiteral(".json");
    EXPECT_EQ(bytesAt(copy), legacy);
    const QList<SQLRow> imports = legacyImports(database);
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].value(QStringLiteral("source_format")), SQLValue(QStringLiteral("TodoFile")));

    // Later starts take the database's content; the legacy file is only compared.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("Edited")), 1);
    // After the save the two sources differ: the database says "Edited", the legacy file still has
    // the original title. The loaded title therefore shows which of them was read.
    EXPECT_EQ(makeStore()->load(), renamedFirstTask(sampleFile(), QStringLiteral("Edited")));
    EXPECT_EQ(bytesAt(source), legacy);
    EXPECT_EQ(legacyImports(database).size(), 1);
}

TEST_F(LocalStore, AnOldLegacyFileIsUpgradedAndRepairedRatherThanBlockingStartUp)
{
    // The title is replaced by three spaces, which counts as blank. Import turns it into
    // "Untitled" and raises the file to version 2, where a normal save of a blank title would be
    // refused.
    QByteArray legacy = version1Bytes();
    legacy.replace("\"title\":\"Old\"", "\"title\":\"   \"");
    root.write(QStringLiteral("tasks.json"), legacy);
    const TodoFile loaded = makeStore()->load();
    ASSERT_EQ(loaded.tasks.size(), 1);
    EXPECT_EQ(loaded.tasks[0].title, QStringLiteral("Untitled"));
    EXPECT_EQ(loaded.version, 2);
}

TEST_F(LocalStore, FirstStartRefusesToStartEmptyBesideALegacyBackup)
{
    // Only the backup is there, without tasks.json. Writing the starter now would hide that real
    // data was lost, so the load fails instead of treating the folder as new.
    root.write(QStringLiteral("tasks.backup.json"), sampleFile().encode());
    auto store = makeStore();
    EXPECT_EQ(errorOf<StoreError>([&] { store->load(); }), StoreError::missingPrimaryWithBackup());
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    // The refusal leaves no content, no import row and no registration. Had the absence been
    // recorded, putting tasks.json back afterwards would count as a change made outside.
    EXPECT_EQ(fileInDatabase(database), std::nullopt);
    EXPECT_TRUE(legacyImports(database).isEmpty());
    EXPECT_TRUE(DatabaseMigration::registeredSpaces(root.path(), Clock::system()).isEmpty());
}

TEST_F(LocalStore, AnInvalidLegacyFileFailsWithTheBackupReadersErrorAndWritesNothing)
{
    TodoFile broken = sampleFile();
    // 2023 is not a leap year, so its February ends on the 28th. The date is well formed but does
    // not exist, and encode() writes it out unchanged, so the reader is the one to find it.
    broken.tasks[0].due = QStringLiteral("2023-02-29");
    root.write(QStringLiteral("tasks.json"), broken.encode());
    auto store = makeStore();
    EXPECT_EQ(errorOf<BackupError>([&] { store->load(); }), BackupError::invalidDueDate());
    EXPECT_EQ(fileInDatabase(database), std::nullopt);
    // The file is checked before its verbatim copy is made, so a rejected import does not even
    // create the backups folder.
    EXPECT_FALSE(QDir(root.path() + QStringLiteral("/data-v3/backups")).exists());
}

TEST_F(LocalStore, ALegacyFileThatChangesAfterItsRecordStopsLoadsAndSaves)
{
    // The first value is the legacy file before the first load, the second the one found after it;
    // an empty value means that no file exists at that moment.
    struct Case {
        const char* name;
        std::optional<QByteArray> initial;
        std::optional<QByteArray> later;
    };
    const QByteArray legacy = sampleFile().encode();
    const QList<Case> cases = {
        {"created after its absence was recorded", std::nullopt, legacy},
        {"changed after its import", legacy, renamedFirstTask(sampleFile(), QStringLiteral("x")).encode()},
        {"removed after its import", legacy, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a folder of its own, because the three cases run inside one test and
        // share the fixture's folder, where the first case's record would decide the others.
        TempDir folder;
        const QString path = folder.file(QStringLiteral("tasks.json"));
        if (c.initial)
            folder.write(QStringLiteral("tasks.json"), *c.initial);
        SQLiteLocalStoreCore store(folder.path(), Clock::system());
        const TodoFile loaded = store.load();
        // The edit makes the refused content differ from the loaded one, so the comparison below
        // would notice if the save had been written before it was refused.
        TodoFile edited = loaded;
        edited.projects[0].name = QStringLiteral("Edited");

        if (c.later)
            folder.write(QStringLiteral("tasks.json"), *c.later);
        else
            QFile::remove(path);
        // Both the running store and a freshly started one must refuse: the running one compares
        // the legacy file again at each save, the new one compares it with the record during its
        // load.
        EXPECT_EQ(errorOf<StoreError>([&] { store.save(edited, 1); }), StoreError::changedOnDisk());
        EXPECT_EQ(errorOf<StoreError>([&] { SQLiteLocalStoreCore(folder.path(), Clock::system()).load(); }),
                  StoreError::changedOnDisk());
        EXPECT_EQ(fileInDatabase(SpaceIdentity::local().databaseURL(folder.path())), loaded);

        // Putting the recorded state back lets both through again.
        if (c.initial)
            folder.write(QStringLiteral("tasks.json"), *c.initial);
        else
            QFile::remove(path);
        // The legacy file was written or removed anew, yet it passes, so its content counts and
        // not when it was written. Unlike a change made in the database by another connection,
        // this refusal ends without a new load.
        EXPECT_NO_THROW(store.save(edited, 1));
    }
}

TEST_F(LocalStore, SavesBeforeALoadAreRefused)
{
    auto store = makeStore();
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    // The check for a load comes before the database is opened, since opening it could already
    // have created the file.
    EXPECT_FALSE(QFile::exists(database));
}

TEST_F(LocalStore, RevisionsThatAreNotNewerAreIgnored)
{
    auto store = makeStore();
    store->load();
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("five")), 5);
    const auto backupAfterFive = bytesAt(rolling);
    // With 5 stored, 4 is older and a second 5 is not newer, so both calls return without an error
    // and without writing. The backup must stay as well, since a save that is skipped must not
    // push the previous content out of it.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("four")), 4);
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("five again")), 5);
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("five")));
    EXPECT_EQ(bytesAt(rolling), backupAfterFive);

    // A new load starts the count again.
    store->load();
    // Revision 1 would be ignored after 5 if the count had been kept; it is stored because load()
    // forgot the earlier revisions.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("one")), 1);
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("one")));
}

TEST_F(LocalStore, TheRollingBackupHoldsThePreviousContent)
{
    auto store = makeStore();
    const TodoFile starter = store->load();
    // Loading writes no backup, even when it has just written the starter: there was no earlier
    // content to keep.
    EXPECT_FALSE(bytesAt(rolling));

    store->save(sampleFile(), 1);
    // The backup trails the database by one save. After revision 1 it holds the starter, after
    // revision 2 it holds what revision 1 stored.
    EXPECT_EQ(bytesAt(rolling), starter.encode());
    EXPECT_EQ(modeOf(rolling), mode_t(0600));

    store->save(renamedFirstTask(sampleFile(), QStringLiteral("B")), 2);
    EXPECT_EQ(bytesAt(rolling), sampleFile().encode());

    // Saving what is already there writes no backup and changes nothing.
    const ino_t before = inodeOf(rolling);
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("B")), 3);
    // Comparing the inode as well as the bytes shows that the file was not replaced, since a new
    // file renamed into place would have an inode of its own.
    EXPECT_EQ(inodeOf(rolling), before);
    EXPECT_EQ(bytesAt(rolling), sampleFile().encode());
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("B")));
}

// Whichever of the backup and the write fails, nothing commits; a backup that cannot be written is the
// error reported.
TEST_F(LocalStore, AFailingBackupOrWriteLeavesTheDatabaseAsItWas)
{
    // The two flags are independent so that the middle case can have both steps fail at once and
    // show which of the two errors reaches the caller.
    struct Case {
        const char* name;
        bool backupFails;
        bool fileInvalid;
    };
    const Case cases[] = {
        {"backup fails", true, false},
        {"backup fails and the file breaks a rule", true, true},
        {"the file breaks a rule", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const QString backupPath = folder.path() + QStringLiteral("/data-v3/spaces/local/tasks.backup.json");
        SQLiteLocalStoreCore store(folder.path(), Clock::system());
        store.load();
        // Two saves are needed: the first leaves the starter in the backup, the second replaces it
        // with the sample. From then on the database holds "before" while the backup holds
        // something else, so a change to either can be seen.
        store.save(sampleFile(), 1);
        const TodoFile before = renamedFirstTask(sampleFile(), QStringLiteral("before"));
        store.save(before, 2);
        if (c.backupFails) {
            // A folder in the backup's place: no file can be renamed over it.
            ASSERT_TRUE(QFile::remove(backupPath));
            // The folder inside it matters too, since it keeps the blocking folder from being
            // empty and so from being removed as an empty one could be.
            ASSERT_TRUE(QDir().mkpath(backupPath + QStringLiteral("/kept")));
        }
        TodoFile next = renamedFirstTask(sampleFile(), QStringLiteral("next"));
        if (c.fileInvalid)
            next.tasks[1].title.clear();

        if (c.backupFails) {
            // This covers the first two cases. Where the file is invalid as well, the database's
            // error is dropped in favour of the backup's.
            EXPECT_THROW(store.save(next, 3), FileError);
        } else {
            EXPECT_EQ(errorOf<DatabaseError>([&] { store.save(next, 3); }), DatabaseError::invalidData());
        }
        // In all three cases the database must still hold the second save, whichever step failed.
        EXPECT_EQ(fileInDatabase(folder.path() + QStringLiteral("/data-v3/spaces/local/space.sqlite3")), before);
        // In the other two cases a folder stands in the backup's place, so there are no bytes to
        // compare.
        if (!c.backupFails) {
            EXPECT_EQ(bytesAt(backupPath), before.encode()); // the backup holds what the database still holds
        }
    }
}

// A store prepares its first save right after loading: the save then stores, and backs up, exactly what
// it would have without; a change by another connection after the preparation still stops it.
TEST_F(LocalStore, AFirstSavePreparedAfterTheLoadIsTheSameSave)
{
    const TodoFile stored = pelmora::test::sampleFile(40);
    {
        auto first = makeStore();
        first->load();
        first->save(stored, 1);
    }
    // The unprepared run goes first as the reference. It ends by saving the loaded content again,
    // so that the prepared run starts from the same database; the assertion after the load makes
    // sure of this.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        auto store = makeStore();
        const TodoFile loaded = store->load();
        ASSERT_EQ(loaded, stored);
        if (prepared)
            store->prepareSave();
        // The runs use different titles, so what the first run left in the database or the backup
        // cannot pass for the result of the second.
        const TodoFile edited = renamedFirstTask(loaded, prepared ? QStringLiteral("B") : QStringLiteral("A"));
        store->save(edited, 1);
        EXPECT_EQ(bytesAt(rolling), loaded.encode());
        EXPECT_EQ(fileInDatabase(database), edited);
        // This second save has no preparation in either run. It must back up the edited content,
        // so nothing prepared for the first save may be used again here.
        store->save(loaded, 2);
        EXPECT_EQ(bytesAt(rolling), edited.encode());
        EXPECT_EQ(fileInDatabase(database), loaded);
    }

    auto store = makeStore();
    store->load();
    store->prepareSave();
    const TodoFile theirs = renamedFirstTask(stored, QStringLiteral("theirs"));
    {
        SQLiteSpace other(database, SpaceIdentity::local(), Clock::system());
        other.db().transaction([&] { other.writeFile(theirs); });
    }
    // Taken after the other connection's commit and before the refused save, so that the last line
    // can show the refusal comes before the backup would be written.
    const auto backup = bytesAt(rolling);
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(renamedFirstTask(stored, QStringLiteral("mine")), 1); }),
              StoreError::changedOnDisk());
    EXPECT_EQ(fileInDatabase(database), theirs);
    EXPECT_EQ(bytesAt(rolling), backup);
}

TEST_F(LocalStore, AChangeByAnotherConnectionStopsTheNextSave)
{
    auto store = makeStore();
    store->load();
    store->save(sampleFile(), 1);

    const TodoFile theirs = renamedFirstTask(sampleFile(), QStringLiteral("theirs"));
    {
        SQLiteSpace other(database, SpaceIdentity::local(), Clock::system());
        other.db().transaction([&] { other.writeFile(theirs); });
    }
    // The refused save must not touch the backup: writing it now would mix this store's idea of
    // the previous content with a database that has moved on.
    const auto backup = bytesAt(rolling);
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(renamedFirstTask(sampleFile(), QStringLiteral("mine")), 2); }),
              StoreError::changedOnDisk());
    EXPECT_EQ(fileInDatabase(database), theirs);
    EXPECT_EQ(bytesAt(rolling), backup);

    // The refusal stands until the store loads again; then the other program's content is the basis.
    EXPECT_THROW(store->save(renamedFirstTask(sampleFile(), QStringLiteral("mine")), 3), StoreError);
    // Loading takes over the other program's content and also starts the revisions again, so the
    // save below can use 1 although 2 and 3 were tried before.
    EXPECT_EQ(store->load(), theirs);
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("mine")), 1);
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("mine")));
}

TEST_F(LocalStore, AnInvalidFileIsRefusedAndTheDatabaseKept)
{
    auto store = makeStore();
    store->load();
    store->save(sampleFile(), 1);
    TodoFile invalid = sampleFile();
    // A name of one space counts as blank. Saving refuses such a value, while importing a legacy
    // file or recovering repairs it, so an editing mistake is reported and old data still gets in.
    invalid.projects[0].name = QStringLiteral(" ");
    EXPECT_EQ(errorOf<DatabaseError>([&] { store->save(invalid, 2); }), DatabaseError::invalidData());
    EXPECT_EQ(fileInDatabase(database), sampleFile());
    // Still loaded and with its old basis: the next good save goes through.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("fine")), 3);
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("fine")));
}

TEST_F(LocalStore, AReadySpaceWhoseDatabaseVanishedIsNotRecreatedEmpty)
{
    // This load registers the space as ready. The temporary store is gone at the end of the line,
    // so the files can be removed below without a connection still holding them.
    makeStore()->load();
    QFile::remove(database);
    QFile::remove(database + QStringLiteral("-wal"));
    QFile::remove(database + QStringLiteral("-shm"));
    auto store = makeStore();
    // The registration says that the space was ready, so a missing file means lost data and not a
    // first start. Without that entry the load would write the starter and make the loss look like
    // an empty space.
    EXPECT_EQ(errorOf<DatabaseError>([&] { store->load(); }), DatabaseError::verificationFailed());
    // Even an empty database must not be left behind, or the next start would find a file where
    // there is none.
    EXPECT_FALSE(QFile::exists(database));
}

// Loading checks the whole database beside its read: a database that fails is neither loaded nor kept
// open, and once mended by other means the next load checks it again and goes on.
TEST_F(LocalStore, ADatabaseThatFailsItsCheckIsNotLoadedUntilItPasses)
{
    TodoFile first;
    {
        // Large enough to be checked beside the read.
        auto store = makeStore();
        store->load();
        first = sampleFile(1500);
        store->save(first, 1);
    }
    {
        SQLite db(database, Clock::system());
        // The row added next names a task that does not exist. With foreign keys enforced SQLite
        // would reject it, and the database would stay sound.
        db.rows(QStringLiteral("PRAGMA foreign_keys = OFF"));
        db.rows(QStringLiteral("INSERT INTO subtasks VALUES ('no-such-task','s','Sub',0,0,1,NULL,NULL)"));
    }
    // A legacy file appearing meanwhile fails the load as well; the database's failure is what is said.
    root.write(QStringLiteral("tasks.json"), sampleFile().encode());
    auto store = makeStore();
    // The second attempt must fail like the first: a failed check may neither count as done nor
    // leave an open connection that the next load would simply go on using.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(errorOf<DatabaseError>([&] { store->load(); }), DatabaseError::verificationFailed());
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    {
        SQLite db(database, Clock::system());
        db.rows(QStringLiteral("DELETE FROM subtasks WHERE task_id='no-such-task'"));
    }
    // With the database mended, the other fault shows: tasks.json appeared although its absence
    // had been recorded. Removing it brings back the recorded state, and the next load succeeds.
    EXPECT_EQ(errorOf<StoreError>([&] { store->load(); }), StoreError::changedOnDisk());
    QFile::remove(source);
    EXPECT_EQ(store->load(), first);
    store->save(sampleFile(), 1);
    EXPECT_EQ(fileInDatabase(database), sampleFile());
}

TEST_F(LocalStore, OriginalDataIsTheLegacyFileOnlyWhileTheDatabaseWasNeverWritten)
{
    EXPECT_EQ(makeStore()->originalDataURL(), database);

    root.write(QStringLiteral("tasks.json"), sampleFile().encode());
    auto store = makeStore();
    // Two conditions meet here: a legacy file exists and the database holds nothing yet. Without
    // the file, as above, the answer is the database even before it has been created; after the
    // load the legacy file no longer counts.
    EXPECT_EQ(store->originalDataURL(), source);
    store->load();
    EXPECT_EQ(store->originalDataURL(), database);
}

TEST_F(LocalStore, TheFingerprintCoversTheDatabaseAndItsWriteAheadLog)
{
    makeStore()->load(); // the last connection to close folds the log into the file and removes it
    ASSERT_FALSE(QFile::exists(database + QStringLiteral("-wal")));
    // The fingerprint is the SHA-256 of the database's bytes, the text "-wal" and the log's bytes,
    // in that order. With no log the last part is empty, but the text is still hashed.
    EXPECT_EQ(makeStore()->fingerprint(), sha256Hex(*bytesAt(database) + "-wal"));

    auto store = makeStore();
    store->load();
    store->save(sampleFile(), 1);
    const auto wal = bytesAt(database + QStringLiteral("-wal"));
    // The log must hold something here, otherwise the next comparison would pass even if the
    // fingerprint left the log out.
    ASSERT_TRUE(wal && !wal->isEmpty());
    const QString withLog = store->fingerprint();
    EXPECT_EQ(withLog, sha256Hex(*bytesAt(database) + "-wal" + *wal));
    // A SHA-256 digest has 32 bytes, written as two hexadecimal digits each, which gives 64
    // characters.
    EXPECT_EQ(withLog.size(), 64);

    store->save(renamedFirstTask(sampleFile(), QStringLiteral("again")), 2);
    // A save first reaches only the log, so a fingerprint over the main file alone could miss it.
    EXPECT_NE(store->fingerprint(), withLog);
}

// Adds a ready-made store and a replacement file to the base fixture. Base members are initialised
// first, so the store can already use the folder, and it is destroyed before that folder is
// removed.
class LocalRecovery : public LocalStore {
protected:
    std::unique_ptr<SQLiteLocalStoreCore> store = makeStore();
    TodoFile replacement = renamedFirstTask(sampleFile(), QStringLiteral("Recovered"));

    // A store whose last save lives only in the write-ahead log, as it does while the application runs.
    void loadAndSave(const TodoFile& file)
    {
        store->load();
        store->save(file, 1);
        // An assertion that fails here ends only this helper; the test that called it runs on. It
        // guards the premise of the recovery tests, namely that the log still holds frames.
        ASSERT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0);
    }
};

TEST_F(LocalRecovery, WithoutLegacyFileReplacesTheDatabaseAndKeepsTheOldOne)
{
    const TodoFile old = renamedFirstTask(sampleFile(), QStringLiteral("Committed"));
    loadAndSave(old);

    // The fingerprint stands for the state the user confirmed. It is worked out before recover()
    // starts, and recover() compares it with the live files before it changes anything.
    EXPECT_EQ(store->recover(replacement, store->fingerprint()), replacement);
    EXPECT_EQ(fileInDatabase(database), replacement);
    EXPECT_TRUE(legacyImports(database).isEmpty()) << "no legacy source is recorded";

    const QString folder = recoveryFolder();
    // The folder name ends in an upper-case UUID: 8 digits, three groups of 4 and one of 12, so
    // repeated recoveries each get a folder of their own.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/recovery-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(folder)
                    .hasMatch());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/tasks.original.json")));
    // The new database is built inside the recovery folder and then renamed over the live one, so
    // after a success it is no longer there.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/replacement.sqlite3")));
    // The copies hold the last save although it had not reached the main file yet.
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/space.sqlite3")));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/space.sqlite3")), mode_t(0600));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/space.sqlite3-wal")), mode_t(0600));
    // Both files are copied under a common name because SQLite finds a log by adding "-wal" to the
    // database's name. Opening a copy also keeps the recovery folder itself unchanged, as closing
    // the connection may fold the log away.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        QFile::copy(folder + QStringLiteral("/space.sqlite3") + suffix,
                    root.file(QStringLiteral("inspect.sqlite3") + suffix));
    EXPECT_EQ(fileInDatabase(root.file(QStringLiteral("inspect.sqlite3"))), old);

    // Loaded afresh: saves go on from the replacement, with the replacement as the rolling backup.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("after")), 0);
    // Revision 0 was accepted although this store had already saved 1, so recovery resets the
    // revisions just as a load does.
    EXPECT_EQ(bytesAt(rolling), replacement.encode());
}

TEST_F(LocalRecovery, WithLegacyFileKeepsItAndRecordsItInTheNewDatabase)
{
    const QByteArray legacy = sampleFile().encode();
    root.write(QStringLiteral("tasks.json"), legacy);
    loadAndSave(renamedFirstTask(sampleFile(), QStringLiteral("Edited")));

    EXPECT_EQ(store->recover(replacement, store->fingerprint()), replacement);
    EXPECT_EQ(bytesAt(recoveryFolder() + QStringLiteral("/tasks.original.json")), legacy);
    const QList<SQLRow> imports = legacyImports(database);
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].value(QStringLiteral("source_format")), SQLValue(QStringLiteral("recovered-source")));
    EXPECT_EQ(bytesAt(source), legacy);

    // The recorded legacy file guards the new database as it did the old one.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("next")), 1);
    root.write(QStringLiteral("tasks.json"), "{}");
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 2); }), StoreError::changedOnDisk());
}

TEST_F(LocalRecovery, RepairsValuesTheDatabaseWouldRefuse)
{
    loadAndSave(sampleFile());
    TodoFile blank = sampleFile();
    // An empty title would make save() fail with invalidData. Recovery repairs it the way a legacy
    // import does, so a damaged backup can still be put in place.
    blank.tasks[1].title = QString();
    EXPECT_EQ(store->recover(blank, store->fingerprint()).tasks[1].title, QStringLiteral("Untitled"));
}

TEST_F(LocalRecovery, ADatabaseChangedSincePreparingIsNotTouched)
{
    loadAndSave(sampleFile());
    // The save that follows makes this fingerprint out of date, as if the user had confirmed a
    // state that has since changed.
    const QString prepared = store->fingerprint();
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("later")), 2);

    EXPECT_EQ(errorOf<StoreError>([&] { store->recover(replacement, prepared); }), StoreError::changedOnDisk());
    // The comparison comes before the recovery folder is made and before the store closes its
    // connection, so a mismatch leaves nothing behind and the store can go on saving.
    EXPECT_TRUE(recoveryFolders().isEmpty());
    // Still open and loaded.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("still")), 3);
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("still")));
}

TEST_F(LocalRecovery, ALegacyFileChangedDuringTheRecoveryStopsItBeforeTheDatabaseIsReplaced)
{
    root.write(QStringLiteral("tasks.json"), sampleFile().encode());
    loadAndSave(renamedFirstTask(sampleFile(), QStringLiteral("Edited")));
    // recover() reports its stages to this function by name. At "built" the copies and the
    // replacement exist but the live database is still in place, the last moment at which stopping
    // costs nothing.
    store->setRecoveryProbe([&](const QString& stage) {
        if (stage == QStringLiteral("built"))
            root.write(QStringLiteral("tasks.json"), "changed meanwhile");
    });

    EXPECT_EQ(errorOf<StoreError>([&] { store->recover(replacement, store->fingerprint()); }),
              StoreError::changedOnDisk());
    const QString folder = recoveryFolder();
    // The folder stays after the failure, with the copies and the unused replacement in it; only a
    // successful rename takes the replacement away.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/space.sqlite3")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tasks.original.json")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/replacement.sqlite3")));
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("Edited")));

    // The database was dropped: no save until the next load.
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 5); }), StoreError::notLoaded());
    // The recorded bytes must be back first, since the load would otherwise be refused for the
    // same changed file.
    root.write(QStringLiteral("tasks.json"), sampleFile().encode());
    EXPECT_EQ(store->load(), renamedFirstTask(sampleFile(), QStringLiteral("Edited")));
}

TEST_F(LocalRecovery, AFailedRenameLosesNoCommittedTransactionAndIsAFileError)
{
    const TodoFile old = renamedFirstTask(sampleFile(), QStringLiteral("Committed"));
    loadAndSave(old);
    // With another connection open, closing the store's own leaves the log and its frames in place.
    auto idle = std::make_unique<SQLite>(database, Clock::system());
    QString folder;
    // Deleting the replacement at "replacing", just before the rename, makes that rename fail with
    // ENOENT. The folder is noted here because its name is only known once recover() has made it.
    store->setRecoveryProbe([&](const QString& stage) {
        if (stage == QStringLiteral("replacing")) {
            folder = recoveryFolder();
            QFile::remove(folder + QStringLiteral("/replacement.sqlite3"));
        }
    });

    const FileError error = errorOf<FileError>([&] { store->recover(replacement, store->fingerprint()); });
    EXPECT_EQ(error.errorNumber(), ENOENT);
    EXPECT_EQ(error.operation(), QStringLiteral("rename"));

    // The companions were moved aside, not deleted, and only after the log was folded into the file.
    EXPECT_FALSE(QFile::exists(database + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(database + QStringLiteral("-shm")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/replaced-space.sqlite3-wal")));
    // Size 0 shows that the frames had been moved into the main file before the log was put aside.
    // A log moved away with frames in it would have taken the last save with it.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/replaced-space.sqlite3-wal")).size(), 0);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/replaced-space.sqlite3-shm")));
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 5); }), StoreError::notLoaded());

    // The idle connection still refers to the companions that were moved aside, so it is closed
    // before the store opens the database again.
    idle.reset();
    EXPECT_EQ(store->load(), old);
}

TEST_F(LocalRecovery, AWriteAheadLogThatStillHoldsTransactionsIsNeverLeftBehind)
{
    loadAndSave(sampleFile());
    const TodoFile theirs = renamedFirstTask(sampleFile(), QStringLiteral("written meanwhile"));
    std::unique_ptr<SQLiteSpace> other;
    store->setRecoveryProbe([&](const QString& stage) {
        // Acts at one stage only; otherwise the connection would be opened and the content written
        // again at each later stage.
        if (stage != QStringLiteral("built"))
            return;
        // Another connection commits after the store closed its own; its frames sit in the log.
        other = std::make_unique<SQLiteSpace>(database, SpaceIdentity::local(), Clock::system());
        other->db().transaction([&] { other->writeFile(theirs); });
    });

    EXPECT_EQ(errorOf<StoreError>([&] { store->recover(replacement, store->fingerprint()); }),
              StoreError::databaseInUse());
    // The frames written meanwhile are in neither the copies nor the fingerprint. So the log and
    // its companion must stay beside the live file, and the recovery gives up with databaseInUse.
    EXPECT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0);
    EXPECT_TRUE(QFile::exists(database + QStringLiteral("-shm")));
    EXPECT_EQ(other->file(), theirs);
    other.reset();
    EXPECT_EQ(store->load(), theirs);
}

TEST_F(LocalRecovery, TheRecoveryFolderKeepsTheConfirmedFilesByteForByte)
{
    loadAndSave(renamedFirstTask(sampleFile(), QStringLiteral("Only in the log")));
    // The local name hides the fixture's path of the same name, which is why the path is written
    // with "this" from here on. Both files are read before the recovery, while the last save is
    // still only in the log.
    const std::optional<QByteArray> database = bytesAt(this->database);
    const std::optional<QByteArray> log = bytesAt(this->database + QStringLiteral("-wal"));
    const QString fingerprint = store->fingerprint();

    EXPECT_EQ(store->recover(replacement, fingerprint), replacement);
    const QString folder = recoveryFolder();
    EXPECT_EQ(bytesAt(folder + QStringLiteral("/space.sqlite3")), database);
    EXPECT_EQ(bytesAt(folder + QStringLiteral("/space.sqlite3-wal")), log);
    // Hashing the copies the same way as the live files must give the confirmed fingerprint, so
    // the folder holds exactly the state that was agreed to and not a later or folded one.
    EXPECT_EQ(sha256Hex(*bytesAt(folder + QStringLiteral("/space.sqlite3")) + "-wal" +
                        *bytesAt(folder + QStringLiteral("/space.sqlite3-wal"))),
              fingerprint);
}

TEST_F(LocalRecovery, ACheckpointThatFailsIsLoggedAndTheRecoveryStillCompletes)
{
    // Once the live files are copied no write reaches the live main file, as on a full disk: folding the
    // log into it fails, and so does closing. The connection must be opened through this VFS.
    bool failing = false;
    // Takes the hook out again however the test ends. It is declared after the flag that the hook
    // refers to and so is destroyed before it, which keeps the hook from running with a flag that
    // is gone.
    const struct Uninstall {
        ~Uninstall() { pelmora::test::InterceptingVfs::install(nullptr); }
    } uninstall;
    pelmora::test::InterceptingVfs::install(
        [&](const pelmora::test::InterceptingVfs::Write& write) -> std::optional<int> {
            // Matching the end of the path hits the live main file only. Writes to its log, to the
            // copies and to the replacement go through, so the recovery has a way to finish.
            if (failing && QByteArray(write.path).endsWith("/data-v3/spaces/local/space.sqlite3"))
                return SQLITE_IOERR_WRITE;
            return std::nullopt;
        });
    StorageTestLog log;
    // Replaces the fixture's store, which was made before the hook was installed and has no log to
    // report to.
    store = std::make_unique<SQLiteLocalStoreCore>(root.path(), Clock::system(), &log.log);
    const TodoFile old = renamedFirstTask(sampleFile(), QStringLiteral("Only in the log"));
    loadAndSave(old);
    const std::optional<QByteArray> writeAhead = bytesAt(database + QStringLiteral("-wal"));
    // The comparison sets the flag at "copied" and clears it again at the next stage reported, so
    // only the work between the two meets the failing writes.
    store->setRecoveryProbe([&](const QString& stage) { failing = stage == QStringLiteral("copied"); });

    EXPECT_EQ(store->recover(replacement, store->fingerprint()), replacement);
    EXPECT_EQ(fileInDatabase(database), replacement);
    EXPECT_EQ(log.events(QStringLiteral("warn")), QStringList{QStringLiteral("recovery.checkpoint_failed")});

    // The log that could not be folded went aside whole; with the copies it still holds the last save.
    const QString folder = recoveryFolder();
    EXPECT_EQ(bytesAt(folder + QStringLiteral("/space.sqlite3-wal")), writeAhead);
    // Here the log that was moved aside is still full, unlike after a fold that worked, where it
    // is empty.
    EXPECT_EQ(bytesAt(folder + QStringLiteral("/replaced-space.sqlite3-wal")), writeAhead);
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        QFile::copy(folder + QStringLiteral("/space.sqlite3") + suffix,
                    root.file(QStringLiteral("inspect.sqlite3") + suffix));
    EXPECT_EQ(fileInDatabase(root.file(QStringLiteral("inspect.sqlite3"))), old);
}

TEST_F(LocalRecovery, AnUnreadableDatabaseCanBeRecovered)
{
    loadAndSave(sampleFile());
    store.reset();
    // The store was closed first, which folds the log into the file and removes it. What is left
    // is 8192 bytes that are no database, with no log beside them that could bring content back.
    root.write(QStringLiteral("data-v3/spaces/local/space.sqlite3"), QByteArray(8192, 'x'));
    store = makeStore();
    EXPECT_THROW(store->load(), DatabaseError);

    // The load failed, so the store is not loaded, and recovery must work all the same. The
    // fingerprint needs only the files' bytes, so it can be taken of an unreadable database too.
    EXPECT_EQ(store->recover(replacement, store->fingerprint()), replacement);
    EXPECT_EQ(bytesAt(recoveryFolder() + QStringLiteral("/space.sqlite3")), QByteArray(8192, 'x'));
    EXPECT_EQ(fileInDatabase(database), replacement);
}

TEST(LocalStoreActor, RunsTheCoreOperationsInOrder)
{
    TempDir root;
    SQLiteLocalStore store(root.path(), Clock::system());
    EXPECT_EQ(store.databaseURL(), SpaceIdentity::local().databaseURL(root.path()));
    // All three calls are made before any result is awaited, so their outcome depends on the order
    // they were queued in. The first save runs before the load and is refused; the last has the
    // same arguments and succeeds.
    QFuture<void> early = store.save(sampleFile(), 1);
    QFuture<TodoFile> loaded = store.load();
    QFuture<void> saved = store.save(sampleFile(), 1);
    // A failure does not show when the operation is called but is carried by its future and thrown
    // when that is awaited. It does not stop the operations queued behind it.
    EXPECT_EQ(errorOf<StoreError>([&] { await(early); }), StoreError::notLoaded());
    EXPECT_EQ(await(loaded).projects.size(), 3);
    await(saved);
    EXPECT_EQ(await(store.originalDataURL()), store.databaseURL());
    const QString fingerprint = await(store.fingerprint());
    EXPECT_EQ(await(store.recover(renamedFirstTask(sampleFile(), QStringLiteral("r")), fingerprint)),
              renamedFirstTask(sampleFile(), QStringLiteral("r")));
}

} // namespace
