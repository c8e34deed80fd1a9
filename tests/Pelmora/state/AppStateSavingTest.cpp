/*
 * Drives AppState's save pipeline: an edit raises the revision, a 500 ms delay gathers further
 * edits, then one write goes to the store, or to the sync when a space is active. Most tests run
 * on a fake store that holds each write open until the test completes or fails it, and on timers
 * that move only when advanced. After either step the tests pump, so that waiting work resumes
 * before they look at the state, the log and the recorded saves. Flush, quitting, reminder
 * refreshes and remote deliveries are each set against a pending save. The last test repeats the
 * path with a real store on disk.
 */
#include "StateTestSupport.h"
#include "platform/L10n.h"
#include "storage/Store.h"
#include "storage/StoreError.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
namespace LogLevel = veltrum::LogLevel;
using veltrum::StoreError;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

TodoFile oneTask(const Uuid& id, const QString& title = QStringLiteral("first"))
{
    TodoFile file = TodoFile::starter();
    TodoTask task;
    task.id = id;
    task.title = title;
    task.createdAt = utc(2025, 3, 1);
    // titleIn reads the first task, so the tests rely on this task being the first in the file.
    file.tasks.append(task);
    return file;
}

void rename(AppState& s, const Uuid& id, const QString& title)
{
    // Goes through the ordinary edit call, so each rename with a new title raises the revision and
    // restarts the save delay.
    s.edit(id, [&](TodoTask& task) { task.title = title; });
}

QString titleIn(const TodoFile& file)
{
    // The check for an empty list keeps first() from being called on it; a file without tasks then
    // shows up as a failed comparison.
    return file.tasks.isEmpty() ? QString() : file.tasks.first().title;
}

// The revisions in the order the store was asked to write them. Failed writes are included, so a
// retry shows as the same number twice.
QList<qint64> revisions(const FakeTaskStore& store)
{
    QList<qint64> out;
    for (const FakeTaskStore::Save& save : store.saves())
        out.append(save.revision);
    return out;
}

// A loaded state over the fake store, one task, reminders present.
struct Saving {
    // Has to stay above s: members are initialised in the order of their declaration, and s is
    // bound to what h builds.
    StateHarness h;
    // Refers to the state that h owns, so it must not be used once h.state has been reset.
    AppState& s;
    Uuid id = Uuid::generate();
    // The id already has its value here, because member initialisers run before the constructor
    // body.
    explicit Saving(StateHarness::Options options = {}) : h(options), s(h.build()) { h.loadWith(oneTask(id)); }
    int started() { return int(h.log.records(QStringLiteral("storage"), QStringLiteral("save_started")).size()); }
    void wait(qint64 ms)
    {
        // Moves virtual time only; the pump then lets the work that came due run, so the state can
        // be checked right after this call.
        h.timers->advance(ms);
        pump();
    }
};

} // namespace

TEST(AppStateSaving, FlushBeforeTheLoadAndWhenIdleAnswersTrueWithoutWriting)
{
    StateHarness h;
    AppState& s = h.build();
    // The answer is there without a pump: with nothing to store, flush does not wait for anything.
    Started<bool> early(s.flush());
    ASSERT_TRUE(early.done());
    EXPECT_TRUE(early.value());

    h.loadWith(TodoFile::starter());
    Started<bool> idle(s.flush());
    ASSERT_TRUE(idle.done());
    EXPECT_TRUE(idle.value());
    // Covers the load as well: opening a file does not cause a write by itself.
    EXPECT_TRUE(h.store->saves().isEmpty());
}

TEST(AppStateSaving, AnEditIsWrittenAfterTheQuietPeriod)
{
    Saving t;
    // Created after the constructor has loaded the file, so the count holds only the changes that
    // the edit causes.
    QSignalSpy state(&t.s, &AppState::pendingSaveStateChanged);
    rename(t.s, t.id, QStringLiteral("second"));
    EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::scheduled());
    // One millisecond short of the 500 ms delay; the wait(1) below reaches it exactly, which pins
    // the limit from both sides.
    t.wait(499);
    EXPECT_TRUE(t.h.store->saves().isEmpty());
    t.wait(1);
    ASSERT_EQ(t.h.store->saves().size(), 1);
    EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::saving());
    t.h.store->completeSave();
    pump();
    EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
    EXPECT_EQ(state.count(), 3); // scheduled, saving, idle
    EXPECT_EQ(t.h.log.events(QStringLiteral("storage")),
              (QStringList{QStringLiteral("storage/save_started"), QStringLiteral("storage/save_completed")}));
    // The success brings the reminders up to date with the open file.
    ASSERT_FALSE(t.h.reminders->synchronizations().isEmpty());
    EXPECT_EQ(t.h.reminders->synchronizations().last().tasks, t.s.file().tasks);
    EXPECT_EQ(t.h.reminders->synchronizations().last().spaceKey, QStringLiteral("local"));
}

TEST(AppStateSaving, TenEditsInTheQuietPeriodGiveOneWriteOfTheLastFile)
{
    Saving t;
    // save_scheduled is logged at debug level, and the ten records counted below need that level
    // switched on.
    t.h.log->setDebug(true);
    for (int i = 1; i <= 10; ++i) {
        rename(t.s, t.id, QStringLiteral("edit %1").arg(i));
        // Each edit restarts the delay. If it ran from the first edit, the fifth of these waits
        // would reach 500 ms and write "edit 5"; as it is, 1000 ms pass without a write.
        t.wait(100);
    }
    EXPECT_TRUE(t.h.store->saves().isEmpty());
    // 100 ms have already passed since the tenth edit, so 400 more complete its 500.
    t.wait(400);
    ASSERT_EQ(t.h.store->saves().size(), 1);
    // The revision counts edits, not writes: the first write already carries number 10.
    EXPECT_EQ(t.h.store->saves().first().revision, 10);
    EXPECT_EQ(titleIn(t.h.store->saves().first().file), QStringLiteral("edit 10"));
    EXPECT_EQ(t.started(), 1);
    const auto scheduled = t.h.log.records(QStringLiteral("storage"), QStringLiteral("save_scheduled"));
    ASSERT_EQ(scheduled.size(), 10);
    EXPECT_EQ(scheduled.first().level, LogLevel::debug);
    // The write carries the last operation's id.
    EXPECT_EQ(t.h.log.records(QStringLiteral("storage"), QStringLiteral("save_started")).first().operationID,
              scheduled.last().operationID);
}

TEST(AppStateSaving, AnEditThatChangesNothingSchedulesNothingButNotifies)
{
    Saving t;
    QSignalSpy file(&t.s, &AppState::fileChanged);
    // Assigning the priority to itself leaves the task equal to what it was, so there is nothing
    // to save, yet fileChanged is still emitted once.
    t.s.edit(t.id, [](TodoTask& task) { task.priority = task.priority; });
    EXPECT_EQ(file.count(), 1);
    EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
    // Twice the save delay, so a wrongly scheduled write would have shown up by now.
    t.wait(1000);
    EXPECT_TRUE(t.h.store->saves().isEmpty());
}

// One row per edge case of the save pipeline, scripted against the fake store in virtual time.
TEST(AppStateSaving, FlushEdgeCases)
{
    {
        SCOPED_TRACE("during the quiet period: writes at once; the cancelled debounce writes nothing");
        Saving t;
        rename(t.s, t.id, QStringLiteral("second"));
        // Flush starts the write within the call itself; neither time nor a pump is needed before
        // the save is seen.
        Started<bool> flushing(t.s.flush());
        ASSERT_EQ(t.h.store->saves().size(), 1);
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::saving());
        // Runs past the moment when the edit's own delay would have ended. A debounce still alive
        // would add a second save here.
        t.wait(1000);
        EXPECT_EQ(t.h.store->saves().size(), 1);
        EXPECT_EQ(t.started(), 1);
        t.h.store->completeSave();
        pump();
        ASSERT_TRUE(flushing.done());
        EXPECT_TRUE(flushing.value());
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
    }
    {
        SCOPED_TRACE("while a write runs and an edit arrives: the newer change is written before true");
        Saving t;
        rename(t.s, t.id, QStringLiteral("second"));
        t.wait(500);
        ASSERT_EQ(t.s.pendingSaveState(), PendingSaveState::saving());
        // This flush joins a write that is already running, revision 1, and does not start one of
        // its own.
        Started<bool> flushing(t.s.flush());
        rename(t.s, t.id, QStringLiteral("third"));
        // The newer edit shows as scheduled although the write of revision 1 is still in flight:
        // the state follows the latest change.
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::scheduled());
        t.h.store->completeSave();
        pump();
        // Revision 1 is stored, but flush goes on with revision 2 at once; no time is advanced
        // between the two writes.
        EXPECT_FALSE(flushing.done());
        ASSERT_EQ(t.h.store->saves().size(), 2);
        EXPECT_EQ(titleIn(t.h.store->saves().last().file), QStringLiteral("third"));
        t.h.store->completeSave();
        pump();
        ASSERT_TRUE(flushing.done());
        EXPECT_TRUE(flushing.value());
        EXPECT_EQ(revisions(*t.h.store), (QList<qint64>{1, 2}));
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
        // The first write succeeded but was no longer the latest revision when it ended, so it is
        // logged as superseded and not as completed.
        EXPECT_EQ(t.h.log.events(QStringLiteral("storage")),
                  (QStringList{QStringLiteral("storage/save_started"), QStringLiteral("storage/save_superseded"),
                               QStringLiteral("storage/save_started"), QStringLiteral("storage/save_completed")}));
    }
    {
        SCOPED_TRACE("in the failed state: the same revision is written again");
        Saving t;
        rename(t.s, t.id, QStringLiteral("second"));
        t.wait(500);
        t.h.store->failSave(std::make_exception_ptr(StoreError::changedOnDisk()));
        pump();
        EXPECT_EQ(t.s.pendingSaveState(),
                  PendingSaveState::failed(L10n::errorDescription(StoreError::changedOnDisk())));
        t.wait(5000); // never retried by itself
        EXPECT_EQ(t.h.store->saves().size(), 1);
        Started<bool> flushing(t.s.flush());
        t.h.store->completeSave();
        pump();
        ASSERT_TRUE(flushing.done());
        EXPECT_TRUE(flushing.value());
        // No edit came between the attempts, so the revision stays 1; the first entry is the
        // failed write, the second the retry.
        EXPECT_EQ(revisions(*t.h.store), (QList<qint64>{1, 1}));
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
    }
    {
        SCOPED_TRACE("a superseded failure leaves the state, but the flush waiting on it answers false");
        Saving t;
        rename(t.s, t.id, QStringLiteral("second"));
        t.wait(500);
        Started<bool> flushing(t.s.flush());
        rename(t.s, t.id, QStringLiteral("third"));
        t.h.store->failSave(std::make_exception_ptr(StoreError::changedOnDisk()));
        pump();
        // Unlike after a success, flush does not go on to write "third": the failure of the write
        // it waited for ends it.
        ASSERT_TRUE(flushing.done());
        EXPECT_FALSE(flushing.value());
        // The error is not shown in the state, because a newer edit is already waiting for its own
        // write. It is still logged as an error.
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::scheduled());
        const auto failed = t.h.log.records(QStringLiteral("storage"), QStringLiteral("save_failed"));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().level, LogLevel::error);
        // No time has passed since the second rename, so its full 500 ms are still to run; the
        // debounce then writes "third" without help from flush.
        t.wait(500);
        t.h.store->completeSave();
        pump();
        EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::idle());
    }
    {
        SCOPED_TRACE("quitting: refused after a failed flush, final after a successful one");
        Saving t;
        rename(t.s, t.id, QStringLiteral("second"));
        Started<bool> first(t.s.prepareToQuit());
        // Editing is closed as soon as quitting begins, while the write still runs, so no change
        // can slip in behind it. Exporting a backup stays possible.
        EXPECT_TRUE(t.s.isTerminating());
        EXPECT_FALSE(t.s.canEdit());
        EXPECT_TRUE(t.s.canExportBackup());
        t.h.store->failSave(std::make_exception_ptr(StoreError::changedOnDisk()));
        pump();
        ASSERT_TRUE(first.done());
        EXPECT_FALSE(first.value());
        // The failure takes the refusal of edits back, so the person can go on working with the
        // change that could not be saved.
        EXPECT_FALSE(t.s.isTerminating());
        EXPECT_TRUE(t.s.canEdit());

        // Taken before the second attempt, so the comparison at the end shows that a successful
        // quit brings the reminders up to date.
        const int synchronizations = int(t.h.reminders->synchronizations().size());
        // Needs no new edit: the flush inside writes the failed revision again.
        Started<bool> second(t.s.prepareToQuit());
        t.h.store->completeSave();
        pump();
        ASSERT_TRUE(second.done());
        EXPECT_TRUE(second.value());
        EXPECT_TRUE(t.s.isTerminating());
        EXPECT_GT(t.h.reminders->synchronizations().size(), synchronizations);
    }
}

// Flush answers true only when every change made before its call is stored, whatever arrives while its own
// write runs.
TEST(AppStateSaving, FlushNeverAnswersTrueBeforeEarlierChangesAreStored)
{
    // Here flush starts the write itself, whereas in the edge case above it joined a running one.
    // One completed write is then enough for true, even if an edit arrives meanwhile.
    for (const bool editDuringWrite : {false, true}) {
        SCOPED_TRACE(editDuringWrite ? "an edit arrives while flush writes" : "no edit meanwhile");
        Saving t;
        rename(t.s, t.id, QStringLiteral("before the call"));
        Started<bool> flushing(t.s.flush());
        // The write has begun at once, with the change made before the call.
        ASSERT_EQ(t.h.store->saves().size(), 1);
        EXPECT_EQ(titleIn(t.h.store->saves().first().file), QStringLiteral("before the call"));
        if (editDuringWrite)
            rename(t.s, t.id, QStringLiteral("after the call"));
        // The fake store still holds the write, so pumping must not bring an answer.
        pump();
        EXPECT_FALSE(flushing.done());
        t.h.store->completeSave();
        pump();
        ASSERT_TRUE(flushing.done());
        EXPECT_TRUE(flushing.value());
        // Flush has not started a second write for the later edit.
        EXPECT_EQ(t.h.store->pendingSaves(), 0);
        // The later change goes by its own debounce.
        EXPECT_EQ(t.s.pendingSaveState(), editDuringWrite ? PendingSaveState::scheduled() : PendingSaveState::idle());
    }
}

// A refresh does nothing before the load or while the sync blocks edits, runs at once when idle,
// and waits for the write when a change is pending.
TEST(AppStateSaving, RefreshRemindersFollowsTheSaveState)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    Started<void> early(s.refreshReminders());
    EXPECT_TRUE(early.done());
    EXPECT_TRUE(h.reminders->synchronizations().isEmpty());

    const Uuid id = Uuid::generate();
    h.loadWith(oneTask(id));
    // The end of the load brings reminders up to date.
    ASSERT_EQ(h.reminders->synchronizations().size(), 1);

    h.sync->setBlocksEditsForGuestMigration(true);
    // Asks while edits are blocked: the count stays at the one synchronization from the load.
    Started<void> blocked(s.refreshReminders());
    EXPECT_EQ(h.reminders->synchronizations().size(), 1);
    h.sync->setBlocksEditsForGuestMigration(false);

    Started<void> idle(s.refreshReminders());
    EXPECT_EQ(h.reminders->synchronizations().size(), 2);

    rename(s, id, QStringLiteral("pending"));
    Started<void> pending(s.refreshReminders());
    EXPECT_EQ(h.store->saves().size(), 1); // through a flush
    // Still 2: reminders must not be set from a change that is not stored yet.
    EXPECT_EQ(h.reminders->synchronizations().size(), 2);
    h.store->completeSave();
    pump();
    EXPECT_TRUE(pending.done());
    // Exactly one more, although both the finished save and the waiting refresh call for
    // up-to-date reminders.
    EXPECT_EQ(h.reminders->synchronizations().size(), 3);
}

TEST(AppStateSaving, AnActiveSpaceTakesTheSaveAndItsViewReplacesTheFile)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    const Uuid id = Uuid::generate();
    const TodoFile opened = oneTask(id);
    h.sync->setOpenAnswer(opened);
    h.loadWith(opened);
    h.sync->setActive(true);

    // Differs from the local file by a second task with its own id, so the comparison below can
    // tell the sync's view from the edit that was sent.
    TodoFile merged = oneTask(id, QStringLiteral("edited"));
    merged.tasks.append(oneTask(Uuid::generate(), QStringLiteral("from another device")).tasks.first());
    h.sync->setViewAfterSave(merged);
    rename(s, id, QStringLiteral("edited"));
    h.timers->advance(500);
    pump();
    // With an active space the local store is passed over; the edit is found among the sync's
    // saves instead.
    EXPECT_TRUE(h.store->saves().isEmpty());
    ASSERT_EQ(h.sync->saves().size(), 1);
    EXPECT_EQ(titleIn(h.sync->saves().first()), QStringLiteral("edited"));
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle());
    EXPECT_EQ(s.file(), merged);
    // The view that was taken over is also given to the sync as its new base, so both sides go on
    // from the same file.
    EXPECT_EQ(h.sync->bases().last(), merged);
    EXPECT_EQ(h.reminders->synchronizations().last().tasks, merged.tasks);
}

TEST(AppStateSaving, DeliveriesWaitForAPendingSave)
{
    struct Row {
        const char* name;
        const char* event;
        // Whether the log entry carries the id of the operation that scheduled the save. After a
        // failure it carries none.
        bool withOperation;
    };
    const Row rows[] = {{"scheduled", "remote_view_deferred_scheduled", true},
                        {"saving", "remote_view_deferred_saving", true},
                        {"failed", "remote_view_deferred_failed", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StateHarness::Options options;
        options.withSync = true;
        StateHarness h(options);
        h.log->setDebug(true);
        AppState& s = h.build();
        const Uuid id = Uuid::generate();
        h.loadWith(oneTask(id));
        rename(s, id, QStringLiteral("local edit"));
        const QString name = QString::fromLatin1(row.name);
        // The rows build on each other: "scheduled" stops after the edit, "saving" goes on to the
        // running write, and "failed" lets that write fail as well.
        if (name != QLatin1String("scheduled")) {
            h.timers->advance(500);
            pump();
        }
        if (name == QLatin1String("failed")) {
            h.store->failSave(std::make_exception_ptr(StoreError::changedOnDisk()));
            pump();
        }
        // Switched on after the save has been brought to its stage. With an active space the write
        // would go to the sync, and h.store would have nothing to fail.
        h.sync->setActive(true);
        const TodoFile before = s.file();
        h.sync->deliver(oneTask(id, QStringLiteral("remote")));
        EXPECT_EQ(s.file(), before);
        // The base must not move either: the delivery was put off, so the sync may not count it as
        // taken over.
        EXPECT_TRUE(h.sync->bases().isEmpty());

        const auto deferred = h.log.records(QStringLiteral("sync"), QString::fromLatin1(row.event));
        ASSERT_EQ(deferred.size(), 1);
        EXPECT_EQ(deferred.first().level, LogLevel::info);
        const auto scheduled = h.log.records(QStringLiteral("storage"), QStringLiteral("save_scheduled"));
        ASSERT_EQ(scheduled.size(), 1);
        EXPECT_EQ(deferred.first().operationID,
                  row.withOperation ? scheduled.first().operationID : std::optional<QString>());
        EXPECT_TRUE(h.log.records(QStringLiteral("sync"), QStringLiteral("remote_view_applied")).isEmpty());
    }
}

// Destroying the state must end everything that waits on it, both the flush and the delay of a
// later edit.
TEST(AppStateSaving, DestroyedWithAWriteInFlightResumesNothing)
{
    Saving t;
    rename(t.s, t.id, QStringLiteral("second"));
    t.wait(500);
    Started<bool> flushing(t.s.flush());
    ASSERT_EQ(t.h.store->pendingSaves(), 1);
    rename(t.s, t.id, QStringLiteral("third")); // a debounce that is still sleeping
    // Only the state goes; the store and the timers live on in h and can still call back. From
    // here on t.s must not be used.
    t.h.state.reset();
    t.h.store->completeSave();
    pump();
    // Longer than the 500 ms that the second rename had left, so its debounce would have fired by
    // now.
    t.h.timers->advance(1000);
    pump();
    EXPECT_TRUE(flushing.done());
    // The waiting caller still gets an answer, and it is false although the write itself went
    // through afterwards.
    EXPECT_FALSE(flushing.value());
    EXPECT_EQ(t.h.store->saves().size(), 1);
}

TEST(AppStateSavingRealStore, AnEditReachesTheDiskAndAChangeBehindTheStoresBackFails)
{
    StateHarness h;
    const Uuid id = Uuid::generate();
    // Written before the state is built and loaded, so that the load finds this task.
    h.folder.write(QStringLiteral("data/tasks.json"), oneTask(id).encode());
    h.useRealStore();
    AppState& s = h.build();
    Started<void> loading(s.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    ASSERT_TRUE(s.canEdit());
    const QString root = h.folder.file(QStringLiteral("data"));
    // Opens a store of its own for each look, so the answer comes from the disk and not from what
    // s holds in memory. result() blocks until the load has finished.
    const auto stored = [&] {
        auto reader = veltrum::Store::forRoot(root, h.clock, &h.log.log());
        return reader->load().result();
    };

    rename(s, id, QStringLiteral("on disk"));
    // The store is real but the delay still runs on virtual timers, so it has to be advanced by
    // hand.
    h.timers->advance(500);
    // The rename has left the state scheduled, so idle is reached again only through the finished
    // write.
    ASSERT_TRUE(pumpUntil([&] { return s.pendingSaveState().isIdle(); }));
    EXPECT_EQ(titleIn(stored()), QStringLiteral("on disk"));

    // Another writer changes the data behind this store's back.
    auto other = veltrum::Store::forRoot(root, h.clock, &h.log.log());
    // Kept unchanged next to the edited copy, so that the same data can be put back for the retry.
    const TodoFile onDisk = other->load().result();
    TodoFile elsewhere = onDisk;
    elsewhere.tasks.first().title = QStringLiteral("changed elsewhere");
    // Waits until the foreign change is on disk; otherwise the next save might get there first and
    // meet no conflict.
    other->save(elsewhere, 1).waitForFinished();

    rename(s, id, QStringLiteral("mine"));
    h.timers->advance(500);
    ASSERT_TRUE(pumpUntil([&] { return s.pendingSaveState().isFailed(); }));
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::failed(L10n::errorDescription(StoreError::changedOnDisk())));
    // The failed save has left the other writer's data as it was.
    EXPECT_EQ(titleIn(stored()), QStringLiteral("changed elsewhere"));

    // Once the data is as this store left it, the retry goes through.
    other->save(onDisk, 2).waitForFinished();
    // The edit "mine" is still in memory, so flush can write it without a new edit and without
    // advancing the timers.
    Started<bool> retry(s.flush());
    ASSERT_TRUE(pumpUntil([&] { return retry.done(); }));
    EXPECT_TRUE(retry.value());
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle());
    EXPECT_EQ(titleIn(stored()), QStringLiteral("mine"));
}
