/*
 * Exercises the store of one account's synced state in three forms: the core on a database, the
 * core on a single JSON file, and the actor that runs calls in the background and returns futures.
 * Opening a database imports an older sync file if there is one, and the guarded calls then
 * require that file to stay as it was recorded. A space is marked ready in a separate device
 * database once it holds a state, which later tells a lost database from a new one. Tests save
 * through mutate or plant an older file, then check through reads, fresh stores and direct SQL.
 */
#include "syncstore/AccountSpaceStore.h"

#include "AccountSpaceTestSupport.h"
#include "storage/SQLiteSpace.h"
#include "support/Files.h"
#include "sync/SyncValidationError.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;
using pelmora::test::errorOf;

namespace {

class AccountSpaceStoreTest : public AccountSpaceFixture {
protected:
    QString deviceDatabase() const { return root.file(QStringLiteral("data-v3/device.sqlite3")); }

    // Queries through connect() instead of the store's own connection, so it also works after a
    // failed opening, when database() is null. The table name is joined into the text because SQL
    // can't bind an identifier as a parameter.
    qint64 count(const AccountSpaceStoreCore& s, const char* table)
    {
        return *connect(s)
                    ->rows(QStringLiteral("SELECT count(*) AS n FROM ") + QLatin1String(table))
                    .first()
                    .value(QStringLiteral("n"))
                    .asInteger();
    }

    // True only for a row of this space whose ready version is 1. The file is tested first, so a
    // device database that doesn't exist yet simply means not registered.
    bool registeredReady(const AccountSpaceStoreCore& s)
    {
        if (!Files::exists(deviceDatabase()))
            return false;
        SQLite device(deviceDatabase(), Clock::system());
        const auto rows =
            device.rows(QStringLiteral("SELECT ready_schema_version FROM space_registry WHERE space_key=?"),
                        {SQLValue::text(s.identity()->key())});
        return !rows.isEmpty() && rows.first().value(QStringLiteral("ready_schema_version")).asInteger() == 1;
    }

    // Takes raw bytes so that a test can plant a file that doesn't decode, or put back exactly the
    // bytes that were imported.
    void writeLegacy(const QByteArray& bytes, const QString& account = QStringLiteral("acct-1"))
    {
        Files::createDirectories(root.file(QStringLiteral("accounts/") + account));
        Files::writeAtomically(legacyPath(account), bytes);
    }
};

// Fills the cursor, the clock and the last sync time besides the tasks, so that comparing states
// after an import also covers those fields.
SavedSpace legacyState()
{
    SavedSpace state = savedWithTasks(2);
    state.state.since = QStringLiteral("17");
    state.clock = SyncClock{1500.0, QStringLiteral("2026-02-01T00:00:00Z")};
    state.lastSyncedAt = QStringLiteral("2026-02-01T00:00:01Z");
    return state;
}

TEST_F(AccountSpaceStoreTest, NamesItsFilesWithoutOpeningAnything)
{
    const auto s = store(QStringLiteral("Acct-MiXed"));
    // The older file keeps the id's case; the database is keyed by the canonical (lower-case) id.
    EXPECT_EQ(*s->legacyURL(), root.path() + QStringLiteral("/accounts/Acct-MiXed/sync.json"));
    EXPECT_EQ(*s->legacyURL(), AccountSpaceStoreCore::url(QStringLiteral("Acct-MiXed"), root.path()));
    EXPECT_EQ(s->url(), AccountSpaceStoreCore::databaseURL(QStringLiteral("acct-mixed"), origin, root.path()));
    EXPECT_EQ(s->url(), root.path() + QStringLiteral("/data-v3/spaces/") + s->identity()->key() +
                            QStringLiteral("/space.sqlite3"));
    // The source is unknown until the space is opened, and working out the paths above must not
    // have created the data folder.
    EXPECT_FALSE(s->sourceURL());
    EXPECT_FALSE(Files::exists(root.file(QStringLiteral("data-v3"))));

    // One bad part per pair: an id with a path separator, then an origin with the ftp scheme. Both
    // the constructor and the static function must refuse them.
    for (const auto& [account, serviceOrigin] :
         {std::pair{QStringLiteral("acct/1"), origin},
          std::pair{QStringLiteral("acct-1"), QStringLiteral("ftp://x.example")}}) {
        EXPECT_EQ(errorOf<DatabaseError>(
                      [&] { AccountSpaceStoreCore(account, serviceOrigin, root.path(), Clock::system()); }),
                  DatabaseError::identityMismatch());
        EXPECT_EQ(
            errorOf<DatabaseError>([&] { AccountSpaceStoreCore::databaseURL(account, serviceOrigin, root.path()); }),
            DatabaseError::identityMismatch());
    }
}

TEST_F(AccountSpaceStoreTest, ImportsAnOlderSyncFileOnceAndThenHoldsItToItsBytes)
{
    const SavedSpace legacy = legacyState();
    const QByteArray bytes = legacy.toJSON().data();
    writeLegacy(bytes);

    auto s = store();
    // The first read opens the database, imports the file and registers the space, which the three
    // checks below confirm.
    EXPECT_EQ(s->read(), legacy);
    EXPECT_EQ(s->sourceURL(), legacyPath());
    EXPECT_EQ(count(*s, "legacy_imports"), 1);
    EXPECT_TRUE(registeredReady(*s));

    // A later store of the same space finds the import and does not repeat it.
    s = store();
    EXPECT_EQ(s->read(), legacy);
    EXPECT_EQ(count(*s, "legacy_imports"), 1);

    // The request has to be prepared while the file is still unchanged, because prepareRequest is
    // itself refused afterwards and the later calls need its id.
    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    writeLegacy(QByteArray("{\"changed\":true}"));
    // Each of these must check the file before doing its work. The read after the bytes are
    // restored still gives the imported state, which shows that the refused mutate and
    // finishRequest saved nothing.
    const std::pair<const char*, std::function<void()>> guarded[] = {
        {"read", [&] { s->read(); }},
        {"mutate", [&] { s->mutate(replaceWith(savedWithTasks(5))); }},
        {"prepareRequest", [&] { s->prepareRequest(); }},
        {"finishRequest", [&] { s->finishRequest(request->id, replaceWith(savedWithTasks(5))); }},
    };
    for (const auto& [name, call] : guarded)
        EXPECT_EQ(errorOf<StoreError>(call), StoreError::changedOnDisk()) << name;
    // These two are single statements on the request rows and never look at the file.
    EXPECT_NO_THROW(s->markSent(request->id));
    // The body differs from that of the pending request, so nothing is discarded; the last line of
    // the test gets the same request back.
    EXPECT_NO_THROW(s->discardRejectedRequest(QByteArray("other")));

    // Restoring the same bytes is enough to lift the refusal, even in the store that reported the
    // change.
    writeLegacy(bytes);
    EXPECT_EQ(s->read(), legacy);
    EXPECT_EQ(s->prepareRequest(), request);
}

TEST_F(AccountSpaceStoreTest, ANewSpaceRecordsTheAbsenceOfAnOlderFileAtItsFirstSave)
{
    auto s = store();
    // Reading an empty space gives no state and doesn't register it; only the first save does.
    EXPECT_EQ(s->read(), std::nullopt);
    EXPECT_FALSE(registeredReady(*s));

    const SavedSpace first = savedWithTasks(1);
    EXPECT_EQ(s->mutate(replaceWith(first)), first);
    EXPECT_TRUE(registeredReady(*s));

    // The first save recorded that there was no older file, so one that turns up later counts as a
    // change, even though it would decode.
    writeLegacy(legacyState().toJSON().data());
    EXPECT_EQ(errorOf<StoreError>([&] { s->read(); }), StoreError::changedOnDisk());
    EXPECT_EQ(errorOf<StoreError>([&] { s->mutate(replaceWith(savedWithTasks(3))); }), StoreError::changedOnDisk());
    // A fresh store refuses as well, so the recorded absence lives in the database and not in the
    // memory of the first store.
    EXPECT_EQ(errorOf<StoreError>([&] { store()->read(); }), StoreError::changedOnDisk());

    Files::removeFile(legacyPath());
    EXPECT_EQ(s->read(), first);
}

TEST_F(AccountSpaceStoreTest, AnOlderFileThatDoesNotDecodeIsNotImportedAndOpeningIsRetried)
{
    // This is valid JSON but not a complete saved space, so decoding fails after parsing has
    // succeeded.
    writeLegacy(QByteArray("{\"version\":1}"));
    auto s = store();
    EXPECT_THROW(s->read(), JSONError);
    // The failed opening leaves no database in the store, so the next call opens again instead of
    // working on a space without its import.
    EXPECT_EQ(s->database(), nullptr);
    // The tables exist by now, but neither the import record nor the cursor row may remain, or the
    // next opening would take the import as done.
    EXPECT_EQ(count(*s, "legacy_imports"), 0);
    EXPECT_TRUE(connect(*s)->rows(QStringLiteral("SELECT singleton FROM sync_cursor")).isEmpty());

    const SavedSpace legacy = legacyState();
    writeLegacy(legacy.toJSON().data());
    // The same store object recovers once the file decodes; no new store is needed.
    EXPECT_EQ(s->read(), legacy);
    EXPECT_NE(s->database(), nullptr);
}

TEST_F(AccountSpaceStoreTest, ALostDatabaseOfARegisteredSpaceIsNotRecreatedEmpty)
{
    auto s = store();
    s->mutate(replaceWith(savedWithTasks(1)));
    const QString path = s->url();
    // Releases the store before its files are removed from under it.
    s.reset();
    // SQLite may keep recent writes in the -wal file and its index in the -shm file, so losing the
    // database means removing all three.
    for (const char* suffix : {"", "-wal", "-shm"})
        Files::removeFile(path + QLatin1String(suffix));

    s = store();
    EXPECT_EQ(s->originalDataURL(), path);
    // The device database still lists the space as ready, so a missing file means lost data and
    // not a new space. Both calls must fail, and neither may leave an empty database at the path.
    EXPECT_EQ(errorOf<DatabaseError>([&] { s->read(); }), DatabaseError::verificationFailed());
    EXPECT_EQ(errorOf<DatabaseError>([&] { s->prepareRequest(); }), DatabaseError::verificationFailed());
    EXPECT_FALSE(Files::exists(path));
}

TEST_F(AccountSpaceStoreTest, AMutationThatGivesNoStateWritesNothing)
{
    // A change function that returns no state means there is nothing to save.
    const auto none = [](const std::optional<SavedSpace>&) { return std::optional<SavedSpace>(); };

    auto s = store();
    EXPECT_EQ(s->mutate(none), std::nullopt);
    EXPECT_FALSE(registeredReady(*s));
    const SavedSpace stored = savedWithTasks(1);
    s->mutate(replaceWith(stored));
    // In database mode the call answers with the state that remains stored. In file mode below,
    // the same call returns nothing although the stored state is kept, so callers can't read the
    // result the same way in both modes.
    EXPECT_EQ(s->mutate(none), stored);

    const QString path = root.file(QStringLiteral("fixture/state.json"));
    auto f = fileStore(path);
    EXPECT_EQ(f->mutate(none), std::nullopt);
    EXPECT_FALSE(Files::exists(path));
    f->mutate(replaceWith(stored));
    EXPECT_EQ(f->mutate(none), std::nullopt);
    EXPECT_EQ(f->read(), stored);
}

TEST_F(AccountSpaceStoreTest, LimitsAreCheckedBeforeAnythingIsWritten)
{
    auto s = store();
    const TodoFile before = fileWithTasks(1);
    const SavedSpace stored = saved(before);
    s->mutate(replaceWith(stored));
    // The backup lies beside the database and holds the tasks as they were before the latest
    // accepted save.
    const QString backup = QFileInfo(s->url()).absolutePath() + QStringLiteral("/tasks.backup.json");

    // Builds the next state on top of the stored one with n subtasks added to the first task; 200
    // is the largest list allowed and 201 must be refused.
    const auto withSubtasks = [&](int n) {
        TodoFile after = before;
        for (int i = 0; i < n; ++i)
            after.tasks[0].subtasks.append(Subtask{Uuid::generate(), QStringLiteral("step"), false});
        return saved(after, stored, before);
    };
    EXPECT_THROW(s->mutate(replaceWith(withSubtasks(201))), SyncValidationError);
    EXPECT_EQ(s->read(), stored);
    // The refused save must leave no backup either, so the limits have to be checked before the
    // backup is written and not just before the commit.
    EXPECT_FALSE(Files::exists(backup));

    const SavedSpace within = withSubtasks(200);
    EXPECT_EQ(s->mutate(replaceWith(within)), within);
    // The accepted save backs up the tasks it replaced, so the file matches the earlier tasks
    // without the 200 subtasks.
    EXPECT_EQ(TodoFile::decode(Files::read(backup)), before);
}

TEST_F(AccountSpaceStoreTest, ASaveIsNotReportedFailedWhenOnlyTheRegistrationAfterItsCommitFails)
{
    auto s = store();
    // Opens the space while the device database can still be reached, so that only the
    // registration after the save is left to fail.
    ASSERT_EQ(s->read(), std::nullopt);
    // A folder where the device database belongs: opening it fails after the space's commit.
    Files::createDirectories(deviceDatabase());

    const SavedSpace state = savedWithTasks(1);
    EXPECT_EQ(s->mutate(replaceWith(state)), state);
    EXPECT_EQ(s->read(), state);
    // The caller sees a successful save, so this log record is what reports the failed
    // registration. It must appear exactly once.
    const QList<LogRecord> failed = events(QStringLiteral("space.register_failed"));
    ASSERT_EQ(failed.size(), 1);
    // The cause is kept: here the folder in the device database's place.
    EXPECT_TRUE(failed.first().detail && !failed.first().detail->isEmpty());
}

TEST_F(AccountSpaceStoreTest, OriginalDataIsTheOlderFileUntilTheDatabaseHoldsAState)
{
    // Without an older file: always the database.
    {
        auto s = store(QStringLiteral("acct-2"));
        EXPECT_EQ(s->originalDataURL(), s->url());
        s->mutate(replaceWith(savedWithTasks(1)));
        EXPECT_EQ(s->originalDataURL(), s->url());
    }

    // An older file that does not import leaves the database without a state: the older file.
    writeLegacy(QByteArray("[]"));
    auto s = store();
    EXPECT_EQ(s->originalDataURL(), legacyPath());
    // Asking must not create the database: an empty one would pass for a lost one later.
    EXPECT_FALSE(Files::exists(s->url()));
    // The failed opening must not change the answer: without an imported state, the older file is
    // still where the user's data is.
    EXPECT_THROW(s->read(), JSONError);
    EXPECT_EQ(s->originalDataURL(), legacyPath());

    writeLegacy(legacyState().toJSON().data());
    s->read();
    EXPECT_EQ(s->originalDataURL(), s->url());
    // This store has not been opened, so it has to find out from the disk that the database now
    // holds the state.
    EXPECT_EQ(store()->originalDataURL(), s->url());

    EXPECT_EQ(fileStore(root.file(QStringLiteral("x.json")))->originalDataURL(), root.file(QStringLiteral("x.json")));
}

TEST_F(AccountSpaceStoreTest, DatabaseBackupCopiesTheSpaceAndIsRefusedInFileMode)
{
    auto s = store();
    const SavedSpace state = savedWithTasks(2);
    s->mutate(replaceWith(state));
    const QString copy = root.file(QStringLiteral("copy.sqlite3"));
    s->databaseBackup(copy);
    // The copy is opened as a space of the same identity and read directly, which shows that it is
    // complete without the original.
    SQLiteSpace copied(copy, *s->identity(), Clock::system());
    EXPECT_EQ(copied.read(), state);

    EXPECT_EQ(errorOf<DatabaseError>([&] { fileStore(root.file(QStringLiteral("f.json")))->databaseBackup(copy); }),
              DatabaseError::invalidData());
}

TEST_F(AccountSpaceStoreTest, FileModeKeepsTheStateInOneJsonFileAndRecordsNoRequests)
{
    const QString path = root.file(QStringLiteral("nested/folders/state.json"));
    // None of the folders exist yet; the first save has to create them.
    auto f = fileStore(path);
    EXPECT_EQ(f->read(), std::nullopt);
    // Without a stored state there is nothing to send, so no request is made.
    EXPECT_EQ(f->prepareRequest(), std::nullopt);

    const SavedSpace state = savedWithTasks(3);
    EXPECT_EQ(f->mutate(replaceWith(state)), state);
    EXPECT_EQ(SavedSpace::fromJSON(JSON::parse(Files::read(path))), state);

    const auto request = f->prepareRequest();
    ASSERT_TRUE(request);
    // File mode gives a fixed id and builds the request from the stored state, here one change for
    // each of the three tasks. No request is recorded, so marking and discarding have nothing to
    // update, and finishRequest below accepts whatever id it is given.
    EXPECT_EQ(request->id, QStringLiteral("fixture"));
    EXPECT_EQ(request->changes.size(), 3);
    EXPECT_NO_THROW(f->markSent(request->id));
    EXPECT_NO_THROW(f->discardRejectedRequest(request->body));

    SavedSpace next = state;
    next.state.since = QStringLiteral("8");
    EXPECT_EQ(f->finishRequest(QStringLiteral("any id"), replaceWith(next)), next);
    EXPECT_EQ(f->read(), next);
    EXPECT_FALSE(Files::exists(root.file(QStringLiteral("data-v3"))));

    // A damaged file must raise an error. Read as no state, it could be replaced by the next save.
    Files::writeAtomically(path, QByteArray("{"));
    EXPECT_THROW(f->read(), JSONError);
}

TEST_F(AccountSpaceStoreTest, TheActorRunsTheCoreInCallOrderAndCarriesItsErrors)
{
    AccountSpaceStore::Options options;
    options.log = log.get();
    AccountSpaceStore actor(QStringLiteral("acct-3"), origin, root.path(), Clock::system(), options);
    EXPECT_EQ(actor.url(), AccountSpaceStore::databaseURL(QStringLiteral("acct-3"), origin, root.path()));

    const SavedSpace state = savedWithTasks(2);
    // The three calls are started without waiting in between. The read sees the saved state and
    // the request holds both tasks only if they run in the order of the calls.
    auto mutated = actor.mutate(replaceWith(state));
    auto read = actor.read();
    auto prepared = actor.prepareRequest();
    EXPECT_EQ(mutated.result(), state);
    EXPECT_EQ(read.result(), state);
    ASSERT_TRUE(prepared.result());
    EXPECT_EQ(prepared.result()->changes.size(), 2);
    // No older file was ever written for this account, yet once the space is open the source names
    // the place where one would be.
    EXPECT_EQ(actor.sourceURL().result(), AccountSpaceStore::url(QStringLiteral("acct-3"), root.path()));

    // The call itself returns a future; the error of the core is thrown when that future is waited
    // for.
    auto finished = actor.finishRequest(QStringLiteral("no such request"), replaceWith(state));
    EXPECT_EQ(errorOf<DatabaseError>([&] { finished.waitForFinished(); }), DatabaseError::verificationFailed());

    // A second store of the same space has its own connection and worker; immediate transactions keep
    // the two from losing each other's saves.
    AccountSpaceStore other(QStringLiteral("acct-3"), origin, root.path(), Clock::system(), options);
    // Reads the cursor and adds one, so a save based on an outdated state would lose a step. It
    // dereferences the stored state and therefore needs the save made earlier in this test.
    const auto bump = [](const std::optional<SavedSpace>& stored) {
        SavedSpace next = *stored;
        next.state.since = QString::number(next.state.since.toLongLong() + 1);
        return std::optional<SavedSpace>(next);
    };
    QList<QFuture<std::optional<SavedSpace>>> bumps;
    for (int i = 0; i < 10; ++i) {
        bumps.append(actor.mutate(bump));
        bumps.append(other.mutate(bump));
    }
    // Waiting for each future also brings out any exception thrown by its save.
    for (auto& f : bumps)
        f.waitForFinished();
    // Two stores with ten steps each must bring the cursor from 0 to 20; a lower number would mean
    // that one store had overwritten a step of the other.
    EXPECT_EQ(other.read().result()->state.since, QStringLiteral("20"));

    AccountSpaceStore file(root.file(QStringLiteral("f.json")));
    auto backup = file.databaseBackup(root.file(QStringLiteral("copy")));
    EXPECT_EQ(errorOf<DatabaseError>([&] { backup.waitForFinished(); }), DatabaseError::invalidData());
}

} // namespace
