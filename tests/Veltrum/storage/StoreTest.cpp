// The task store facade: single-file mode on copies in a temporary folder, the shared decoding rules,
// the actor wrapper, and database mode forwarding to the local space store.

#include "storage/Store.h"
#include "StoreTestSupport.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceIdentity.h"
#include "storage/StoreCore.h"
#include "support/Json.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veltrum;
using namespace pelmora::test;

namespace {

// The task file lies in a subfolder that the fixture does not create, so the existence of that
// folder shows whether a store has touched the disk. The log keeps its records in a temporary
// folder of its own and therefore never shows up in listings of the fixture folder.
class SingleFileStore : public ::testing::Test {
protected:
    TempDir dir;
    StorageTestLog log;
    QString url = dir.file(QStringLiteral("fixture/tasks.json"));
    QString backup = dir.file(QStringLiteral("fixture/tasks.backup.json"));

    // Each call gives a core that has loaded nothing yet, on the same paths. It is handed a
    // pointer to the fixture's log, so it must not outlive the fixture.
    std::unique_ptr<StoreCore> makeStore() { return StoreCore::forFile(url, &log.log); }
    QString folder() const { return dir.file(QStringLiteral("fixture")); }
};

TEST_F(SingleFileStore, PathsFollowTheGivenFile)
{
    auto store = makeStore();
    EXPECT_EQ(store->url(), url);
    // The backup sits beside the file, with ".backup" put before the extension: tasks.json gives
    // tasks.backup.json.
    EXPECT_EQ(store->backupURL(), backup);
    EXPECT_EQ(store->dataURL(), url);
    EXPECT_EQ(store->originalDataURL(), url);
    EXPECT_FALSE(QDir(folder()).exists()) << "creating the store touches no file";
}

TEST_F(SingleFileStore, MissingFileGivesTheStarterUnwrittenAndTheFirstSaveCreatesIt)
{
    auto store = makeStore();
    const TodoFile loaded = store->load();
    ASSERT_EQ(loaded.projects.size(), 3);
    EXPECT_EQ(loaded.projects[0].name, QStringLiteral("Work"));
    EXPECT_TRUE(loaded.tasks.isEmpty());
    EXPECT_FALSE(QDir(folder()).exists()) << "the starter file is not written by loading";

    // Saving is allowed here because the load has noted that there was no file; without a load the
    // same call throws notLoaded.
    store->save(sampleFile(), 1);
    EXPECT_EQ(bytesAt(url), sampleFile().encode());
    EXPECT_EQ(entries(folder()), QStringList{QStringLiteral("tasks.json")}) << "no previous file, so no backup";
    // events() sorts the names, so this checks which events were recorded and not their order.
    EXPECT_EQ(log.events(), (QStringList{QStringLiteral("loaded"), QStringLiteral("saved")}));
    // "loaded" is missing under this filter, so it is recorded at a level other than debug.
    EXPECT_EQ(log.events(QStringLiteral("debug")), QStringList{QStringLiteral("saved")});
}

TEST_F(SingleFileStore, MissingFileBesideABackupRefusesToStartEmpty)
{
    dir.write(QStringLiteral("fixture/tasks.backup.json"), sampleFile().encode());
    auto store = makeStore();
    // A backup without its main file points to lost data, so the load throws instead of handing
    // out the starter, which a later save would have made permanent.
    EXPECT_EQ(errorOf<StoreError>([&] { store->load(); }), StoreError::missingPrimaryWithBackup());
    // A failed load leaves the store unloaded, and that blocks the save before it can create the
    // file.
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    EXPECT_FALSE(bytesAt(url));
    EXPECT_TRUE(log.events().isEmpty());
}

TEST_F(SingleFileStore, UnsupportedVersionsAreRefusedAndTheFileKept)
{
    // Versions 1 and 2 can be read. The cases take the number just above that range and two below
    // it, with the rest of the file well formed, so that only the version can be the reason for
    // the refusal.
    for (const qint64 version : {3, 0, -1}) {
        const QByteArray bytes =
            QStringLiteral(R"({"version":%1,"projects":[],"tasks":[],"tags":[]})").arg(version).toUtf8();
        dir.write(QStringLiteral("fixture/tasks.json"), bytes);
        auto store = makeStore();
        const StoreError error = errorOf<StoreError>([&] { store->load(); });
        EXPECT_EQ(error, StoreError::unsupportedVersion(version));
        EXPECT_EQ(bytesAt(url), bytes);
    }
    EXPECT_EQ(StoreError::unsupportedVersion(3).description(),
              QStringLiteral("This file uses unsupported data version 3. The file has been preserved."));
}

TEST_F(SingleFileStore, BytesThatAreNotATaskFileFailWithTheDecodingError)
{
    // The four inputs fail at different depths: no JSON at all, an array where an object is
    // needed, an object without a version, and a version 2 file without its "tags" list. That list
    // may be absent only in version 1.
    for (const QByteArray& bytes :
         {QByteArrayLiteral("not json"), QByteArrayLiteral("[1,2]"), QByteArrayLiteral(R"({"projects":[]})"),
          QByteArrayLiteral(R"({"version":2,"projects":[],"tasks":[]})")}) {
        dir.write(QStringLiteral("fixture/tasks.json"), bytes);
        auto store = makeStore();
        // The parser's own error type comes through and is not turned into a StoreError.
        EXPECT_THROW(store->load(), JSONError) << bytes.constData();
        EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    }
}

TEST_F(SingleFileStore, Version1FileIsCopiedOnceAndRewrittenAsVersion2)
{
    dir.write(QStringLiteral("fixture/tasks.json"), version1Bytes());
    auto store = makeStore();
    TodoFile file = store->load();
    // The conversion happens in memory only; the file keeps its version 1 bytes until the save
    // below, which is how they can still be copied.
    EXPECT_EQ(file.version, 2);
    ASSERT_EQ(file.tasks.size(), 1);
    EXPECT_TRUE(file.tasks[0].tags.isEmpty());

    store->save(file, 1);
    const QStringList copies = entries(folder(), QStringLiteral("tasks.v1-backup-*.json"));
    ASSERT_EQ(copies.size(), 1);
    // The suffix is a UUID in uppercase hexadecimal, grouped 8-4-4-4-12, so copies made at
    // different times do not collide.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^tasks\\.v1-backup-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$"))
            .match(copies[0])
            .hasMatch());
    EXPECT_EQ(bytesAt(folder() + "/" + copies[0]), version1Bytes());
    // The rolling backup takes the bytes that the save replaces, so after this first save it
    // equals the version 1 copy. Later saves move the backup on, while the copy stays.
    EXPECT_EQ(bytesAt(backup), version1Bytes());
    EXPECT_EQ(bytesAt(url), file.encode());
    EXPECT_EQ(JSON::parse(*bytesAt(url))[QStringLiteral("version")]->integer(), 2);

    file.tasks[0].title = QStringLiteral("New");
    store->save(file, 2);
    // The file on disk is version 2 by now, so the second save makes no further copy.
    EXPECT_EQ(entries(folder(), QStringLiteral("tasks.v1-backup-*.json")).size(), 1);
    // The title in memory is already "New"; setting it back to "Old" rebuilds exactly what the
    // first save wrote.
    EXPECT_EQ(bytesAt(backup), renamedFirstTask(file, QStringLiteral("Old")).encode());
}

TEST_F(SingleFileStore, Version1FileSavedUnchangedStillKeepsItsCopy)
{
    // The rewrite to version 2 changes the bytes even when the content is the same.
    dir.write(QStringLiteral("fixture/tasks.json"), version1Bytes());
    auto store = makeStore();
    store->save(store->load(), 1);
    EXPECT_EQ(entries(folder(), QStringLiteral("tasks.v1-backup-*.json")).size(), 1);
}

TEST_F(SingleFileStore, SavingIdenticalBytesWritesNothingButCounts)
{
    dir.write(QStringLiteral("fixture/tasks.json"), sampleFile().encode());
    // Taken before the load so that even a rewrite with equal bytes would show, since an atomic
    // write puts a new inode under the name.
    const ino_t before = inodeOf(url);
    auto store = makeStore();
    store->save(store->load(), 7);
    EXPECT_EQ(inodeOf(url), before) << "an atomic write would have replaced the file";
    EXPECT_FALSE(bytesAt(backup));
    EXPECT_EQ(log.events(), (QStringList{QStringLiteral("loaded"), QStringLiteral("saved")}));

    // The revision was taken: the same revision is now ignored even though the file changed meanwhile.
    dir.write(QStringLiteral("fixture/tasks.json"), "changed");
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("x")), 7);
    // The revision is checked before the disk is compared. In the other order this save would have
    // thrown changedOnDisk instead of returning quietly.
    EXPECT_EQ(bytesAt(url), QByteArray("changed"));
}

TEST_F(SingleFileStore, RevisionsThatAreNotNewerAreIgnored)
{
    // Revisions 5, 4, 5 and 6 are offered in turn. Only 5 and 6 are written: 4 is older, and the
    // second 5 is equal, which is not enough.
    auto store = makeStore();
    store->load();
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("five")), 5);
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("four")), 4);
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("five again")), 5);
    EXPECT_EQ(bytesAt(url), renamedFirstTask(sampleFile(), QStringLiteral("five")).encode());
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("six")), 6);
    EXPECT_EQ(bytesAt(url), renamedFirstTask(sampleFile(), QStringLiteral("six")).encode());
    // The backup holds "five", the content just before "six", so the ignored saves did not move
    // the backup either.
    EXPECT_EQ(bytesAt(backup), renamedFirstTask(sampleFile(), QStringLiteral("five")).encode());
}

TEST_F(SingleFileStore, AFileChangedOutsideIsNeverOverwritten)
{
    auto store = makeStore();
    store->load();
    store->save(sampleFile(), 1);

    // Valid content on purpose: the refusal depends on the bytes differing from those the store
    // last saw, not on the file being damaged.
    const QByteArray other = renamedFirstTask(sampleFile(), QStringLiteral("by another program")).encode();
    dir.write(QStringLiteral("fixture/tasks.json"), other);
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(renamedFirstTask(sampleFile(), QStringLiteral("mine")), 2); }),
              StoreError::changedOnDisk());
    EXPECT_EQ(bytesAt(url), other);
    // The first save had nothing to back up, and the refused one stops before the backup step, so
    // there is still none.
    EXPECT_FALSE(bytesAt(backup));

    // Removing the file is a change as well, and so is creating one after a load found none.
    QFile::remove(url);
    EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 3); }), StoreError::changedOnDisk());
    // No backup exists at this point, so a new store can load the starter. With a backup present
    // this load would throw missingPrimaryWithBackup.
    auto fresh = makeStore();
    fresh->load();
    dir.write(QStringLiteral("fixture/tasks.json"), other);
    // "No file" is remembered as a state of its own, so a file that appears later counts as a
    // change and is not replaced.
    EXPECT_EQ(errorOf<StoreError>([&] { fresh->save(sampleFile(), 1); }), StoreError::changedOnDisk());
}

TEST(StoreDecoding, DuplicateIdentifiersAreRefusedEverywhere)
{
    // Each change is applied to a new sample file; refused tells whether the result breaks the
    // rule on unique identifiers.
    struct Case {
        const char* name;
        std::function<void(TodoFile&)> change;
        bool refused;
    };
    const QList<Case> cases = {
        {"two tasks", [](TodoFile& f) { f.tasks[1].id = f.tasks[0].id; }, true},
        {"two projects",
         [](TodoFile& f) {
             // uuid(1) is already the id of the sample's only project; the name differs, so it is
             // the id alone that clashes.
             f.projects.append(Project{uuid(1), QStringLiteral("Again"), QStringLiteral("#7048C9"), 1});
         },
         true},
        {"two subtasks in one task",
         [](TodoFile& f) {
             // uuid(11) is the subtask that the first sample task already has.
             f.tasks[0].subtasks.append(Subtask{uuid(11), QStringLiteral("Twice"), false});
         },
         true},
        {"two tags", [](TodoFile& f) { f.tags.append(f.tags[0]); }, true},
        {"two values in one tag",
         [](TodoFile& f) {
             // uuid(3) is the value "Home" of the same tag.
             f.tags[0].values.append(TagValue{uuid(3), QStringLiteral("B")});
         },
         true},
        {"one subtask id in two tasks",
         [](TodoFile& f) {
             // Subtask ids have to be unique within their task only, so using uuid(11) again in
             // the other task is accepted. The last case shows the same for kinds: a task and a
             // project may share an id.
             f.tasks[1].subtasks.append(Subtask{uuid(11), QStringLiteral("Shared"), false});
         },
         false},
        {"a task sharing a project's id", [](TodoFile& f) { f.tasks[1].id = uuid(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodoFile file = sampleFile();
        c.change(file);
        // Encoding does not check identifiers, so the duplicates reach the bytes and decode() has
        // to find them.
        const QByteArray bytes = file.encode();
        if (c.refused) {
            EXPECT_EQ(errorOf<StoreError>([&] { StoreCore::decode(bytes); }), StoreError::duplicateIdentifiers());
            EXPECT_EQ(errorOf<StoreError>([&] { StoreCore::validate(file); }), StoreError::duplicateIdentifiers());

            // A new folder for each case. The load finds no file and gives the starter, which
            // makes the store ready to save; the refusal then comes from the content, and no file
            // is created.
            TempDir dir;
            StorageTestLog log;
            auto store = StoreCore::forFile(dir.file(QStringLiteral("tasks.json")), &log.log);
            store->load();
            EXPECT_EQ(errorOf<StoreError>([&] { store->save(file, 1); }), StoreError::duplicateIdentifiers());
            EXPECT_FALSE(bytesAt(store->url()));
        } else {
            // Accepted files also have to come back unchanged from encoding and decoding.
            EXPECT_EQ(StoreCore::decode(bytes), file);
        }
    }
}

TEST(StoreDecoding, TagsAreCleanedAndOnlyVersion2PassesValidation)
{
    TodoFile file = sampleFile();
    // The first entry names value 99, which tag 2 does not have, and the other two are equal.
    // Decoding drops the unknown one and merges the pair, which leaves a single entry.
    file.tasks[1].tags = {TaskTag{uuid(2), uuid(99)}, TaskTag{uuid(2), uuid(3)}, TaskTag{uuid(2), uuid(3)}};
    const TodoFile decoded = StoreCore::decode(file.encode());
    EXPECT_EQ(decoded.tasks[1].tags, (QList<TaskTag>{TaskTag{uuid(2), uuid(3)}}));

    // Nothing beyond identifiers: a dangling project and a blank name pass.
    file = sampleFile();
    file.tasks[0].projectId = uuid(77);
    file.projects[0].name = QStringLiteral("  ");
    EXPECT_NO_THROW(StoreCore::validate(file));
    // decode() accepts version 1 because it converts the file, but validate() takes a file that
    // should already be in the current form.
    file.version = 1;
    EXPECT_EQ(errorOf<StoreError>([&] { StoreCore::validate(file); }), StoreError::unsupportedVersion(1));
}

TEST_F(SingleFileStore, PrepareRecoveryCapturesAndWritesNothing)
{
    dir.write(QStringLiteral("fixture/tasks.json"), "current");
    auto store = makeStore();
    // An object without a version fails in decoding, before the version rule can apply.
    EXPECT_THROW(store->prepareRecovery("{}"), JSONError);
    // The version is judged before the other members are read: this text also lacks its lists, yet
    // the error names version 9.
    EXPECT_EQ(errorOf<StoreError>([&] { store->prepareRecovery(R"({"version":9})"); }),
              StoreError::unsupportedVersion(9));

    const StoreCore::Recovery recovery = store->prepareRecovery(sampleFile().encode());
    EXPECT_EQ(recovery.replacement, sampleFile());
    // The current file is captured as raw bytes and never decoded, so recovery also works when
    // that file cannot be read as a task file.
    EXPECT_EQ(recovery.original, QByteArray("current"));
    EXPECT_FALSE(recovery.backup);
    // A fingerprint is captured in database mode only; here the raw bytes serve to detect a
    // change.
    EXPECT_FALSE(recovery.databaseFingerprint);
    EXPECT_EQ(entries(folder()), QStringList{QStringLiteral("tasks.json")});
}

TEST_F(SingleFileStore, RecoverKeepsTheOriginalAndReplacesTheFile)
{
    dir.write(QStringLiteral("fixture/tasks.json"), "damaged");
    dir.write(QStringLiteral("fixture/tasks.backup.json"), "old backup");
    auto store = makeStore();
    // The store stays unloaded after this, and recovery has to work from that state.
    EXPECT_THROW(store->load(), JSONError);

    const StoreCore::Recovery recovery = store->prepareRecovery(sampleFile().encode());
    EXPECT_EQ(store->recover(recovery), sampleFile());
    EXPECT_EQ(bytesAt(url), sampleFile().encode());
    // The damaged bytes go to a file of their own and not to the rolling backup, so a backup that
    // may still be good is not lost.
    EXPECT_EQ(bytesAt(backup), QByteArray("old backup"));
    const QStringList kept = entries(folder(), QStringLiteral("tasks.recovery-original-*.json"));
    ASSERT_EQ(kept.size(), 1);
    // 36 is the length of a UUID with its hyphens.
    EXPECT_EQ(kept[0].size(), QStringLiteral("tasks.recovery-original-.json").size() + 36);
    EXPECT_EQ(bytesAt(folder() + "/" + kept[0]), QByteArray("damaged"));
    EXPECT_EQ(log.events(QStringLiteral("info")), QStringList{QStringLiteral("recovered")});

    // Loaded with a fresh revision count: a save goes through, the recovered content becomes the backup.
    store->save(renamedFirstTask(sampleFile(), QStringLiteral("after")), 0);
    // The save above used revision 0 and was still written, so recovery puts the count below 0. It
    // also replaced "old backup" with the content that recovery had written.
    EXPECT_EQ(bytesAt(backup), sampleFile().encode());
}

TEST_F(SingleFileStore, RecoverWithoutAnOriginalWritesNoCopy)
{
    auto store = makeStore();
    // With no file at the start, the captured original is empty and there is nothing to keep; only
    // the recovered file appears.
    store->recover(store->prepareRecovery(sampleFile().encode()));
    EXPECT_EQ(entries(folder()), QStringList{QStringLiteral("tasks.json")});
}

TEST_F(SingleFileStore, RecoverRefusesWhenAFileChangedSincePreparing)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases cover the file with other bytes, the file gone, and a backup where none was
    // before. Each differs from what prepareRecovery() captured, and absence counts as part of
    // that capture.
    const QList<Case> cases = {
        {"file changed", [&] { dir.write(QStringLiteral("fixture/tasks.json"), "edited"); }},
        {"file removed", [&] { QFile::remove(url); }},
        {"backup created", [&] { dir.write(QStringLiteral("fixture/tasks.backup.json"), "new"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, such as its backup, so that each case starts
        // with the one file written below.
        QDir(folder()).removeRecursively();
        dir.write(QStringLiteral("fixture/tasks.json"), "original");
        auto store = makeStore();
        const StoreCore::Recovery recovery = store->prepareRecovery(sampleFile().encode());
        c.change();
        // Empty in the case where the file was removed, so the comparison below also proves that a
        // refused recovery does not create it again.
        const auto before = bytesAt(url);
        EXPECT_EQ(errorOf<StoreError>([&] { store->recover(recovery); }), StoreError::changedOnDisk());
        EXPECT_EQ(bytesAt(url), before);
        // The comparison comes before the copy of the original is made, so a refusal leaves no
        // extra file.
        EXPECT_TRUE(entries(folder(), QStringLiteral("tasks.recovery-original-*")).isEmpty());
        // A refused recovery does not count as a load.
        EXPECT_EQ(errorOf<StoreError>([&] { store->save(sampleFile(), 1); }), StoreError::notLoaded());
    }
}

TEST_F(SingleFileStore, DatabaseBackupIsRefused)
{
    auto store = makeStore();
    // Loaded first, so the error can only come from the missing database and not from an unloaded
    // store.
    store->load();
    EXPECT_EQ(errorOf<StoreError>([&] { store->databaseBackup(dir.file(QStringLiteral("copy.sqlite3"))); }),
              StoreError::noDatabase());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("copy.sqlite3"))));
}

TEST_F(SingleFileStore, TheActorRunsCallsInOrderAndPassesErrorsWithTheirType)
{
    auto owned = Store::forFile(url, &log.log);
    Store& store = *owned;
    EXPECT_EQ(store.url(), url);
    EXPECT_EQ(store.backupURL(), backup);
    EXPECT_EQ(store.dataURL(), url);

    // All three calls are queued before any result is awaited. The first save runs ahead of the
    // load and is refused; the second uses the same revision 1 and succeeds, so a refused save
    // does not use up its revision.
    QFuture<void> early = store.save(sampleFile(), 1);
    QFuture<TodoFile> loaded = store.load();
    QFuture<void> saved = store.save(sampleFile(), 1);
    // The error travels through the future and is thrown again here as a StoreError, which
    // errorOf() needs in order to catch it.
    EXPECT_EQ(errorOf<StoreError>([&] { await(early); }), StoreError::notLoaded());
    EXPECT_EQ(await(loaded).projects.size(), 3);
    await(saved);
    EXPECT_EQ(bytesAt(url), sampleFile().encode());
    EXPECT_EQ(await(store.originalDataURL()), url);
    EXPECT_EQ(errorOf<StoreError>([&] { await(store.databaseBackup(dir.file(QStringLiteral("x")))); }),
              StoreError::noDatabase());
    const Store::Recovery recovery =
        await(store.prepareRecovery(renamedFirstTask(sampleFile(), QStringLiteral("r")).encode()));
    EXPECT_EQ(await(store.recover(recovery)), renamedFirstTask(sampleFile(), QStringLiteral("r")));
}

// Members are destroyed in reverse order, so the store goes before the log and the folder it works
// with; keep it declared after both.
class DatabaseStore : public ::testing::Test {
protected:
    TempDir root;
    StorageTestLog log;
    std::unique_ptr<Store> store = Store::forRoot(root.path(), Clock::system(), &log.log);
    QString database = SpaceIdentity::local().databaseURL(root.path());

    // Opens the database a second time, past the store under test, so the result is what really
    // reached the disk. The path is a parameter because the tests also read exported copies.
    std::optional<TodoFile> fileInDatabase(const QString& path)
    {
        SQLiteSpace other(path, SpaceIdentity::local(), Clock::system());
        return other.file();
    }
};

TEST_F(DatabaseStore, PathsNameTheLegacyFileTheRollingBackupAndTheDatabase)
{
    EXPECT_EQ(store->url(), root.path() + QStringLiteral("/tasks.json"));
    EXPECT_EQ(store->backupURL(), root.path() + QStringLiteral("/data-v3/spaces/local/tasks.backup.json"));
    EXPECT_EQ(store->dataURL(), database);
    // Building the store writes nothing: neither the database nor its folders exist until they are
    // needed.
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DatabaseStore, LoadSaveAndOriginalDataGoToTheLocalSpace)
{
    // A legacy file that is present before the first load is taken over into the database.
    root.write(QStringLiteral("tasks.json"), sampleFile().encode());
    // The answer depends on the state: the legacy file before the load, the database once its
    // content has been taken over.
    EXPECT_EQ(await(store->originalDataURL()), store->url());
    EXPECT_EQ(await(store->load()), sampleFile());
    EXPECT_EQ(await(store->originalDataURL()), database);

    await(store->save(renamedFirstTask(sampleFile(), QStringLiteral("saved")), 3));
    // Revision 2 comes after 3 and is dropped, so both the database and the backup stay as the
    // save before left them.
    await(store->save(renamedFirstTask(sampleFile(), QStringLiteral("older")), 2));
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("saved")));
    EXPECT_EQ(bytesAt(store->backupURL()), sampleFile().encode());
    EXPECT_TRUE(log.events().isEmpty()) << "the single-file events are not recorded in database mode";

    root.write(QStringLiteral("tasks.json"), "{}");
    // The legacy file is still compared after the takeover. Revision 4 is new, so only the edit to
    // that file can cause the refusal.
    EXPECT_EQ(errorOf<StoreError>([&] { await(store->save(sampleFile(), 4)); }), StoreError::changedOnDisk());
}

TEST_F(DatabaseStore, RecoveryCapturesTheFingerprintAndReplacesTheDatabase)
{
    await(store->load());
    await(store->save(sampleFile(), 1));
    EXPECT_THROW(await(store->prepareRecovery("[]")), JSONError);

    const TodoFile wanted = renamedFirstTask(sampleFile(), QStringLiteral("recovered"));
    const Store::Recovery recovery = await(store->prepareRecovery(wanted.encode()));
    EXPECT_EQ(recovery.replacement, wanted);
    // There is no tasks.json in this test, so no original is captured; the state to compare is
    // held by the backup bytes and the fingerprint.
    EXPECT_FALSE(recovery.original);
    ASSERT_TRUE(recovery.backup);
    ASSERT_TRUE(recovery.databaseFingerprint);
    EXPECT_EQ(recovery.databaseFingerprint->size(), 64);

    EXPECT_EQ(await(store->recover(recovery)), wanted);
    EXPECT_EQ(fileInDatabase(database), wanted);
    // Revision 1 was already used before the recovery and is accepted again, so recovering
    // restarts the count in this mode too.
    await(store->save(sampleFile(), 1));
    EXPECT_EQ(fileInDatabase(database), sampleFile());
}

TEST_F(DatabaseStore, RecoveryRefusesWhenTheBackupTheDatabaseOrTheFingerprintDoesNotMatch)
{
    await(store->load());
    await(store->save(sampleFile(), 1));
    const Store::Recovery recovery =
        await(store->prepareRecovery(renamedFirstTask(sampleFile(), QStringLiteral("r")).encode()));

    // A recovery prepared in single-file mode has no fingerprint. Such a value is rejected as
    // invalid data and is not reported as a change on disk.
    Store::Recovery withoutFingerprint = recovery;
    withoutFingerprint.databaseFingerprint.reset();
    EXPECT_EQ(errorOf<DatabaseError>([&] { await(store->recover(withoutFingerprint)); }), DatabaseError::invalidData());

    // A save after preparing changes the rolling backup and the database.
    await(store->save(renamedFirstTask(sampleFile(), QStringLiteral("later")), 2));
    EXPECT_EQ(errorOf<StoreError>([&] { await(store->recover(recovery)); }), StoreError::changedOnDisk());
    // With the backup bytes brought up to date, only the old fingerprint still differs. This shows
    // that the database is compared on its own and not just through its backup.
    Store::Recovery sameBackup = recovery;
    sameBackup.backup = bytesAt(store->backupURL());
    EXPECT_EQ(errorOf<StoreError>([&] { await(store->recover(sameBackup)); }), StoreError::changedOnDisk());
    // Both refusals come before anything is put into the backups folder.
    EXPECT_FALSE(QDir(root.path() + QStringLiteral("/data-v3/backups")).exists());
    EXPECT_EQ(fileInDatabase(database), renamedFirstTask(sampleFile(), QStringLiteral("later")));
}

TEST_F(DatabaseStore, DatabaseBackupCopiesTheLocalSpace)
{
    await(store->load());
    await(store->save(sampleFile(), 1));
    // The exports folder does not exist yet; the backup creates it.
    const QString copy = root.file(QStringLiteral("exports/copy.sqlite3"));
    await(store->databaseBackup(copy));
    EXPECT_EQ(fileInDatabase(copy), sampleFile());
    // An existing destination is refused, even when it is an earlier copy, and so is the live
    // database itself.
    EXPECT_EQ(errorOf<BackupError>([&] { await(store->databaseBackup(copy)); }), BackupError::protectedDestination());
    EXPECT_EQ(errorOf<BackupError>([&] { await(store->databaseBackup(database)); }),
              BackupError::protectedDestination());
}

TEST(StoreDefaults, DefaultURLLiesInTheDataHome)
{
    // Has to be in place before defaultURL() is called, since the expected path is built from its
    // data home.
    IsolatedEnvironment env;
    EXPECT_EQ(Store::defaultURL(), env.dataHome() + QStringLiteral("/Marvolt/tasks.json"));
}

} // namespace
