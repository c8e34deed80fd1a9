/*
 * Checks how AppState obtains its file: from the fake store, from a bound sync space, through
 * deliveries from sync, and from the real store on disk. A test sets up the harness, calls
 * build(), starts load() inside a Started<void>, and runs pump() so that waiting calls can resume.
 * The fake store answers only when told to by completeLoad or failLoad, which lets a test inspect
 * the state while a load is under way. Loads from the real store end in their own time, so those
 * tests wait with pumpUntil instead.
 */
#include "StateTestSupport.h"
#include "platform/L10n.h"
#include "storage/DatabaseError.h"
#include "storage/StoreError.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
namespace LogLevel = veltrum::LogLevel;
using veltrum::Project;
using veltrum::StoreError;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Each call draws a new id, so a test keeps the file it built and compares against that object
// instead of building an equal one later. Only the creation time is fixed.
TodoTask task(const QString& title)
{
    TodoTask t;
    t.id = Uuid::generate();
    t.title = title;
    t.createdAt = utc(2025, 3, 1);
    return t;
}

TodoFile fileWith(const QStringList& titles)
{
    TodoFile file;
    for (const QString& title : titles)
        file.tasks.append(task(title));
    return file;
}

// Builds the expected message from the error's own cause text. A comparison with this alone would
// follow a change of wording unnoticed, so one test below also spells the sentence out.
QString preservedSentence(const veltrum::Error& error)
{
    return QStringLiteral("Your existing file has been preserved. ") + L10n::errorCause(error);
}

} // namespace

// The second load() joins the first: the store is asked once, and its single answer finishes both
// callers.
TEST(AppStateLoading, ConcurrentLoadsShareOneRead)
{
    StateHarness h;
    AppState& s = h.build();
    Started<void> first(s.load());
    Started<void> second(s.load());
    EXPECT_EQ(h.store->loadCalls(), 1);
    EXPECT_TRUE(s.isLoading());
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());

    // The answer comes only after both calls are waiting; given earlier, it would leave nothing to
    // share.
    const TodoFile file = fileWith({QStringLiteral("a"), QStringLiteral("b")});
    h.store->completeLoad(file);
    pump();
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(second.done());
    EXPECT_EQ(s.file(), file);
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_TRUE(s.canEdit());

    // A finished load is final, with or without retry.
    Started<void> again(s.load(true));
    // Done without a pump(), so this call had nothing to wait for, and the store count stays at 1.
    EXPECT_TRUE(again.done());
    EXPECT_EQ(h.store->loadCalls(), 1);
    EXPECT_FALSE(s.isLoading());
}

// A failure is remembered. load(false) returns at once with the old message, and only load(true)
// asks the store again.
TEST(AppStateLoading, AFailedLoadIsRetriedOnlyOnRequest)
{
    StateHarness h;
    AppState& s = h.build();
    Started<void> first(s.load());
    h.store->failLoad(std::make_exception_ptr(StoreError::duplicateIdentifiers()));
    pump();
    ASSERT_TRUE(first.done());
    const QString sentence = preservedSentence(StoreError::duplicateIdentifiers());
    // The literal pins the wording the user sees; the next check ties the helper's sentence to it.
    EXPECT_EQ(s.loadError(), QStringLiteral("Your existing file has been preserved. The data contains duplicate "
                                            "identifiers."));
    EXPECT_EQ(s.loadError(), sentence);
    EXPECT_FALSE(s.isLoading());
    EXPECT_FALSE(s.canEdit());
    EXPECT_FALSE(s.canExportBackup());
    // After a failure the file is the empty default, not starter data, and both editing and backup
    // export are refused.
    EXPECT_EQ(s.file(), TodoFile());
    const auto failures = h.log.records(QStringLiteral("storage"), QStringLiteral("load_failed"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().level, LogLevel::error);
    EXPECT_EQ(failures.first().operationID, std::nullopt);

    // Finishes without a pump() and leaves the store count at 1, so the failure is neither retried
    // nor cleared.
    Started<void> plain(s.load(false));
    EXPECT_TRUE(plain.done());
    EXPECT_EQ(h.store->loadCalls(), 1);
    EXPECT_EQ(s.loadError(), sentence);

    Started<void> retry(s.load(true));
    // The count rises from 1 to 2 as soon as the retry starts, before any answer is given.
    EXPECT_EQ(h.store->loadCalls(), 2);
    EXPECT_TRUE(s.isLoading());
    EXPECT_EQ(s.loadError(), sentence); // kept while the retry runs
    h.store->completeLoad(TodoFile::starter());
    pump();
    EXPECT_TRUE(retry.done());
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_TRUE(s.canEdit());
}

TEST(AppStateLoading, ABoundSpaceIsReadInsteadOfTheStore)
{
    StateHarness::Options options;
    options.withSync = true;
    {
        StateHarness h(options);
        const TodoFile spaceFile = fileWith({QStringLiteral("from the account")});
        // The answer has to be in place before load(), which takes the space's file and leaves the
        // store count at 0.
        h.sync->setOpenAnswer(spaceFile);
        AppState& s = h.build();
        Started<void> loading(s.load());
        pump();
        EXPECT_TRUE(loading.done());
        EXPECT_EQ(h.store->loadCalls(), 0);
        EXPECT_EQ(s.file(), spaceFile);
        EXPECT_TRUE(s.canEdit());
    }
    {
        // Opening the bound space fails: the local store is not read.
        StateHarness h(options);
        h.sync->setOpenError(std::make_exception_ptr(veltrum::DatabaseError::invalidData()));
        AppState& s = h.build();
        Started<void> loading(s.load());
        pump();
        EXPECT_TRUE(loading.done());
        EXPECT_EQ(h.store->loadCalls(), 0);
        // A failed open is reported with the same preserved-file sentence as a failed store read.
        EXPECT_EQ(s.loadError(), preservedSentence(veltrum::DatabaseError::invalidData()));
        EXPECT_FALSE(s.canEdit());
    }
}

// Destroys the AppState while one load is held in sync and another has joined it. Both callers
// must still finish, with no fall back to the store and no failure logged.
TEST(AppStateLoading, DestroyedDuringALoadResumesNothing)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    h.sync->setHolding(true);
    AppState& s = h.build();
    Started<void> loading(s.load());
    Started<void> joining(s.load());
    // From here on s dangles, so the checks use only the harness and the Started objects. The
    // reset must come before release(), or the load could finish while the state still exists.
    h.state.reset();
    h.sync->release();
    pump();
    EXPECT_EQ(h.store->loadCalls(), 0);
    EXPECT_TRUE(loading.done());
    EXPECT_TRUE(joining.done());
    EXPECT_TRUE(h.log.records(QStringLiteral("storage"), QStringLiteral("load_failed")).isEmpty());
}

// Covers three deliveries that must be dropped: before the first load, while no space is active,
// and when the content equals the open file.
TEST(AppStateRemote, IgnoredDeliveriesChangeNothingAndLogNothing)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    const TodoFile delivered = fileWith({QStringLiteral("remote")});

    h.sync->setActive(true);
    h.sync->deliver(delivered); // not loaded yet
    EXPECT_EQ(s.file(), TodoFile());

    const TodoFile local = fileWith({QStringLiteral("local")});
    // Sync and loadWith are given the same file, so the state holds local whichever source is
    // read.
    h.sync->setOpenAnswer(local);
    h.loadWith(local);
    // Counted after loading, so that a synchronisation caused by the load itself is not blamed on
    // the deliveries.
    const auto synchronizations = h.reminders->synchronizations().size();
    h.sync->setActive(false);
    h.sync->deliver(delivered); // no space bound
    EXPECT_EQ(s.file(), local);

    h.sync->setActive(true);
    h.sync->deliver(local); // equal to the open file
    EXPECT_EQ(s.file(), local);

    // Lets queued work run first; otherwise a late reminder synchronisation would escape the count
    // below.
    pump();
    EXPECT_TRUE(h.sync->bases().isEmpty());
    EXPECT_TRUE(h.log.events(QStringLiteral("sync")).isEmpty());
    EXPECT_EQ(h.reminders->synchronizations().size(), synchronizations);
}

TEST(AppStateRemote, AnAppliedDeliveryReplacesTheFileAndSynchronisesReminders)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    const TodoFile local = fileWith({QStringLiteral("local")});
    h.sync->setOpenAnswer(local);
    h.loadWith(local);
    h.sync->setActive(true);
    h.sync->setActiveID(QStringLiteral("acc1"));
    h.sync->setActiveOrigin(QStringLiteral("https://api.example.com"));
    const int synchronizationsBefore = int(h.reminders->synchronizations().size());

    // Starts from a copy of the open file, so the delivery differs by exactly one task and is not
    // dropped as equal.
    TodoFile delivered = local;
    delivered.tasks.append(task(QStringLiteral("from another device")));
    h.sync->deliver(delivered);

    // The file, the base and the log record are checked before pump(), so they must be in place
    // when deliver() returns. The reminders are checked after it.
    EXPECT_EQ(s.file(), delivered);
    ASSERT_EQ(h.sync->bases().size(), 1);
    EXPECT_EQ(h.sync->bases().first(), delivered);
    const auto applied = h.log.records(QStringLiteral("sync"), QStringLiteral("remote_view_applied"));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().level, LogLevel::info);
    EXPECT_EQ(applied.first().operationID, std::nullopt);
    pump();
    ASSERT_EQ(h.reminders->synchronizations().size(), synchronizationsBefore + 1);
    EXPECT_EQ(h.reminders->synchronizations().last().tasks, delivered.tasks);
    // Reminders are filed under the key of the space in use, which is not "local" once an account
    // is active.
    EXPECT_EQ(h.reminders->synchronizations().last().spaceKey, s.dataSpaceKey());
    EXPECT_NE(s.dataSpaceKey(), QStringLiteral("local"));
}

TEST(AppStateRealStore, FirstRunLoadsStarterDataAndConstructionTouchesNoFile)
{
    StateHarness h;
    h.useRealStore();
    AppState& s = h.build();
    // Checked between build() and load(): construction alone must create neither the data folder
    // nor the preferences file.
    EXPECT_FALSE(QDir(h.folder.file(QStringLiteral("data"))).exists());
    EXPECT_FALSE(QFile::exists(h.preferences->filePath()));

    Started<void> loading(s.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    EXPECT_EQ(s.loadError(), std::nullopt);
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(s.file().projects.size(), 3);
    EXPECT_EQ(s.file().projects[0].name, QStringLiteral("Work"));
    EXPECT_TRUE(s.file().tasks.isEmpty());
    EXPECT_TRUE(s.canEdit());
    EXPECT_FALSE(QFile::exists(h.preferences->filePath()));
}

// A database file that is no database: the message names that in words and says once what was kept; SQLite's
// code is in the log, not in front of the user.
TEST(AppStateRealStore, ADatabaseThatIsNoDatabaseIsNamedInWordsAndItsCodeLogged)
{
    StateHarness h;
    // 64 KiB of 'x' has no SQLite header, so SQLite refuses the file as not a database, which is
    // its result code 26.
    const QByteArray noDatabase(64 * 1024, 'x');
    const QString path = h.folder.write(QStringLiteral("data/data-v3/device.sqlite3"), noDatabase);
    h.useRealStore();
    AppState& s = h.build();

    Started<void> loading(s.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    EXPECT_EQ(s.loadError(), QStringLiteral("Your existing file has been preserved. The data file is not a database "
                                            "Pelmora can read."));
    EXPECT_FALSE(s.canEdit());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The message promises that the file was preserved, so its bytes must be exactly those written
    // above.
    EXPECT_EQ(file.readAll(), noDatabase);

    const QList<veltrum::LogRecord> failed = h.log.records(QStringLiteral("storage"), QStringLiteral("load_failed"));
    ASSERT_EQ(failed.size(), 1);
    ASSERT_TRUE(failed.first().detail);
    // Only the code prefix is compared, since the text after it comes from SQLite.
    EXPECT_TRUE(failed.first().detail->startsWith(QStringLiteral("SQLite 26: ")))
        << failed.first().detail->toStdString();
}

TEST(AppStateRealStore, ADamagedFileIsReportedAndARetryAfterRepairLoads)
{
    StateHarness h;
    // This is well-formed JSON whose tasks member is a number, so the load fails on the structure
    // and not on the syntax.
    h.folder.write(QStringLiteral("data/tasks.json"), R"({"version": 2, "projects": [], "tasks": 5})");
    h.useRealStore();
    AppState& s = h.build();

    Started<void> first(s.load());
    ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
    ASSERT_TRUE(s.loadError());
    EXPECT_TRUE(s.loadError()->startsWith(QStringLiteral("Your existing file has been preserved. ")));
    // Some cause must follow the fixed prefix; its wording is left open here.
    EXPECT_GT(s.loadError()->size(), QStringLiteral("Your existing file has been preserved. ").size());
    EXPECT_FALSE(s.canEdit());

    TodoFile repaired = TodoFile::starter();
    // Starter data has no tasks, so finding this one after the retry shows that the repaired file
    // was really read.
    repaired.tasks.append(task(QStringLiteral("kept")));
    h.folder.write(QStringLiteral("data/tasks.json"), repaired.encode());
    Started<void> retry(s.load(true));
    ASSERT_TRUE(pumpUntil([&] { return retry.done(); }));
    EXPECT_EQ(s.loadError(), std::nullopt);
    ASSERT_EQ(s.file().tasks.size(), 1);
    EXPECT_EQ(s.file().tasks.first().title, QStringLiteral("kept"));
    EXPECT_TRUE(s.canEdit());
}
