/*
 * Runs a small-panel mode in which ticking a queued task starts a 1.4 second preview before the
 * task is really completed. Tests build a loaded state with a chosen number of tasks due today,
 * enter the mode, then move the timers by hand and read the queue, the running previews, the note
 * and the log of window hooks. Entering comes first, since previews and adds are refused outside
 * the mode. Much of the checking is about how a preview ends: by time, by a second tick, by
 * leaving or quitting, by another edit, or by a replaced file.
 */
#include "StateTestSupport.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Has to be the day of the harness clock, or the tasks built with the default due date would not
// be today's.
const QString today = QStringLiteral("2025-03-05");
const QString note = QStringLiteral("Added after these");

// Each task of a file should get its own minute, as this alone fixes the queue order: task 0 is
// created at 00:00, task 1 at 00:01. A task added by hand sorts by the same rule.
TodoTask dueTask(const QString& title, int minute, const QString& due = today)
{
    TodoTask task;
    task.id = Uuid::generate();
    task.title = title;
    task.due = due;
    // Equal priority and day: the queue takes them in creation order.
    task.createdAt = utc(2025, 3, 1, 0, minute);
    return task;
}

// A loaded state (clock at 2025-03-05 10:00 UTC) with `count` open tasks due today, in queue order, and
// `later` tasks due tomorrow; saves are answered at once.
struct Simple {
    // Declared before s, which refers to the state that h builds.
    StateHarness h;
    AppState& s;
    QList<Uuid> ids;
    Uuid tomorrow;
    // The three hooks write to one log, so the order of calls across them can be compared.
    QStringList hookCalls;

    // Sync is on by default because tests use it to block edits and to deliver files. The ids are
    // gathered in creation order, so ids[i] is both the i-th queued task and the task at place i
    // in the file; later tests index the file directly on that basis.
    explicit Simple(int count = 3, StateHarness::Options options = withSync()) : h(options), s(h.build())
    {
        TodoFile file = TodoFile::starter();
        for (int i = 0; i < count; ++i) {
            file.tasks.append(dueTask(QStringLiteral("task %1").arg(i), i));
            ids.append(file.tasks.last().id);
        }
        file.tasks.append(dueTask(QStringLiteral("tomorrow"), 59, QStringLiteral("2025-03-06")));
        tomorrow = file.tasks.last().id;
        h.loadWith(file);
        h.store->setAutomaticSaves(true);
        // The hooks capture this, so the fixture must stay where it was built; a copy would still
        // log into the first one.
        s.hooks().presentSimpleWindow = [this] { hookCalls.append(QStringLiteral("present")); };
        s.hooks().dismissSimpleWindow = [this] { hookCalls.append(QStringLiteral("dismiss")); };
        s.hooks().updateSimpleWindowLevel = [this](bool pinned) {
            hookCalls.append(pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned"));
        };
    }
    static StateHarness::Options withSync()
    {
        StateHarness::Options options;
        options.withSync = true;
        return options;
    }
    // Fires the timers that fall due, then delivers the events they queued. Timer time moves the
    // clock along as well, which is why a task completed after 1400 ms carries 10:00:01.4 as its
    // completion time.
    void wait(qint64 ms)
    {
        h.timers->advance(ms);
        pump();
    }
    // Returns a copy, so a task read before a change keeps its old values. An unknown id marks the
    // test as failed but lets it run on with an empty task.
    TodoTask task(const Uuid& id) const
    {
        for (const TodoTask& each : s.file().tasks) {
            if (each.id == id)
                return each;
        }
        ADD_FAILURE() << "no task " << id.upper().toStdString();
        return {};
    }
    QList<Uuid> visibleIDs() const
    {
        QList<Uuid> out;
        for (const TodoTask& each : s.visibleSimpleTasks())
            out.append(each.id);
        return out;
    }
};

} // namespace

TEST(AppStateSimpleMode, EnteringBuildsTheQueueAndPresentsThePanelEachTime)
{
    Simple t(3);
    // Collapsed beforehand, so that the open rows seen after entering can only come from entering.
    t.s.setSimpleExpanded(false);
    t.s.enterSimpleMode();
    EXPECT_TRUE(t.s.isSimpleMode());
    EXPECT_EQ(t.s.simpleQueue().ids(), t.ids); // not the task due tomorrow
    EXPECT_TRUE(t.s.simpleExpanded());         // entering opens the rows

    t.s.setSimpleExpanded(false);
    t.s.enterSimpleMode(); // again while on: keeps the collapse, brings the panel forward
    EXPECT_FALSE(t.s.simpleExpanded());
    EXPECT_EQ(t.hookCalls, (QStringList{QStringLiteral("present"), QStringLiteral("present")}));

    // The pin starts on, so the first toggle reports "unpinned" and the second "pinned".
    t.s.toggleSimplePin();
    t.s.toggleSimplePin();
    t.s.exitSimpleMode();
    t.s.exitSimpleMode(); // already off: no second dismissal
    EXPECT_FALSE(t.s.isSimpleMode());
    // Skips the two "present" entries checked above.
    EXPECT_EQ(t.hookCalls.mid(2),
              (QStringList{QStringLiteral("unpinned"), QStringLiteral("pinned"), QStringLiteral("dismiss")}));
    // Nothing of the mode is data.
    EXPECT_TRUE(t.h.store->saves().isEmpty());
}

TEST(AppStateSimpleMode, EnteringIsRefusedWhileEditingIsNotAllowedAndWorksWithoutHooks)
{
    Simple t(2);
    t.h.sync->setBlocksEditsForGuestMigration(true);
    t.s.enterSimpleMode();
    EXPECT_FALSE(t.s.isSimpleMode());
    // The refusal comes before the panel is presented, so no hook has run.
    EXPECT_TRUE(t.hookCalls.isEmpty());

    t.h.sync->setBlocksEditsForGuestMigration(false);
    // Clears the hooks; the mode and the pin must change without a window to tell.
    t.s.hooks() = AppStateHooks();
    t.s.enterSimpleMode();
    t.s.toggleSimplePin();
    EXPECT_TRUE(t.s.isSimpleMode());
    EXPECT_FALSE(t.s.simplePinned());
    t.s.exitSimpleMode();
    EXPECT_FALSE(t.s.isSimpleMode());
}

TEST(AppStateSimpleMode, TickingAgainWithinThePreviewLeavesTheTaskOpen)
{
    Simple t(2);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    // A preview only marks the id as finishing; the task itself is still open.
    EXPECT_EQ(t.s.finishingSimpleTasks(), AppState::IdSet({t.ids[0]}));
    t.wait(1000);
    t.s.cancelSimpleCompletion(t.ids[0]);
    EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
    // Goes well past 1400 ms, so a timer that outlived the cancel would have completed the task by
    // now.
    t.wait(5000);
    EXPECT_FALSE(t.task(t.ids[0]).done);
    EXPECT_EQ(t.s.simpleQueue().ids(), t.ids);
    // Neither the preview nor its cancelling is an edit, so no save is waiting.
    EXPECT_TRUE(t.s.pendingSaveState().isIdle());
}

TEST(AppStateSimpleMode, APreviewCompletesItsTaskAfterOnePointFourSeconds)
{
    Simple t(2);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    // One millisecond short of the end: 1399 ms leave the task open, and the next one makes 1400.
    t.wait(1399);
    EXPECT_FALSE(t.task(t.ids[0]).done);
    t.wait(1);
    const TodoTask done = t.task(t.ids[0]);
    EXPECT_TRUE(done.done);
    ASSERT_TRUE(done.doneAt);
    EXPECT_NEAR(done.doneAt->secondsSince(utc(2025, 3, 5, 10, 0)), 1.4, 1e-6);
    EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
    EXPECT_EQ(t.s.simpleQueue().ids(), QList<Uuid>{t.ids[1]});
    // Completing only schedules the save; it is in the store after a further 500 ms.
    EXPECT_EQ(t.s.pendingSaveState(), PendingSaveState::scheduled());
    t.wait(500);
    ASSERT_FALSE(t.h.store->saves().isEmpty());
    EXPECT_TRUE(t.h.store->saves().last().file.tasks.first().done);
}

TEST(AppStateSimpleMode, APreviewWhoseTimePassedDuringASuspendCompletesSoonAfterTheWake)
{
    // Timers stand still while the machine sleeps; the clock's monotonic count does not.
    Simple t(1);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    t.h.timers->advance(100);
    t.h.clock->advance(30.0); // asleep
    // The timers have now run 350 ms in all, far less than 1400, while the clock is more than 30 s
    // on. The task can only be done if the running preview looks at the clock at short intervals
    // and does not wait for one long timer.
    t.wait(250);
    EXPECT_TRUE(t.task(t.ids[0]).done);
}

TEST(AppStateSimpleMode, LeavingCompletesEveryRunningPreviewAtOnceInQueueOrder)
{
    Simple t(3);
    t.s.enterSimpleMode();
    // The third task is ticked before the first, so the order of ticking differs from the queue
    // order and the check below can tell them apart.
    t.s.previewSimpleCompletion(t.ids[2]);
    t.wait(300);
    t.s.previewSimpleCompletion(t.ids[0]);
    QList<Uuid> completed;
    // Looks through the file at each change and notes tasks that have become done, which records
    // the order of completion.
    QObject::connect(&t.s, &AppState::fileChanged, [&] {
        for (const TodoTask& task : t.s.file().tasks) {
            if (task.done && !completed.contains(task.id))
                completed.append(task.id);
        }
    });
    t.s.exitSimpleMode();
    EXPECT_EQ(completed, (QList<Uuid>{t.ids[0], t.ids[2]}));
    EXPECT_FALSE(t.task(t.ids[1]).done);
    EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
    EXPECT_EQ(t.hookCalls.last(), QStringLiteral("dismiss"));
    // The stopped timers complete nothing a second time.
    const Instant firstDone = *t.task(t.ids[0]).doneAt;
    t.wait(3000);
    EXPECT_EQ(*t.task(t.ids[0]).doneAt, firstDone);
}

TEST(AppStateSimpleMode, APreviewEndsWhenItsTaskLeavesTheQueueAnotherWay)
{
    // The change is made in the middle of a preview; doneAfter is how the task must stand once the
    // preview's time has long passed.
    struct Case {
        const char* name;
        std::function<void(Simple&, const Uuid&)> change;
        bool doneAfter;
    };
    // Half an hour before the harness clock, so a second completion by the preview would show as a
    // different time.
    const Instant elsewhere = utc(2025, 3, 5, 9, 30);
    const QList<Case> cases = {
        {"completed elsewhere", [&](Simple& t, const Uuid& id) { t.s.toggle(id, elsewhere); }, true},
        {"moved to tomorrow", [](Simple& t, const Uuid& id) { t.s.setDueDate(id, utc(2025, 3, 6), t.h.calendar); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simple t(2);
        t.s.enterSimpleMode();
        t.s.previewSimpleCompletion(t.ids[0]);
        t.wait(500);
        c.change(t, t.ids[0]);
        // The edit itself ends the preview; no timer has run since.
        EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
        t.wait(3000);
        const TodoTask after = t.task(t.ids[0]);
        EXPECT_EQ(after.done, c.doneAfter);
        // Completed once only: the first completion time stays.
        EXPECT_EQ(after.doneAt, c.doneAfter ? std::optional<Instant>(elsewhere) : std::nullopt);
    }
}

TEST(AppStateSimpleMode, PreviewsAreRefusedUnlessTheTaskIsAnOpenVisibleRow)
{
    // The setup step runs after entering the mode, so each case spoils one condition in a mode
    // that is otherwise ready for the tick.
    struct Case {
        const char* name;
        std::function<void(Simple&)> prepare;
        int index; // into the queued ids; -1: the task due tomorrow
    };
    const QList<Case> cases = {
        {"beyond the first seven", [](Simple&) {}, 7},
        {"not queued", [](Simple&) {}, -1},
        {"done", [](Simple& t) { t.s.toggle(t.ids[1], utc(2025, 3, 5, 9)); }, 1},
        {"collapsed", [](Simple& t) { t.s.setSimpleExpanded(false); }, 0},
        {"outside the mode", [](Simple& t) { t.s.exitSimpleMode(); }, 0},
        {"editing not allowed", [](Simple& t) { t.h.sync->setBlocksEditsForGuestMigration(true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight tasks put index 7 in the queue but one place behind the seven visible rows.
        Simple t(8);
        t.s.enterSimpleMode();
        c.prepare(t);
        const Uuid id = c.index < 0 ? t.tomorrow : t.ids[c.index];
        // Read after the setup step, because the "done" case has already completed its task there.
        const bool doneBefore = t.task(id).done;
        t.s.previewSimpleCompletion(id);
        EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
        // Lifted before the wait: with the block still on, a preview taken by mistake could not
        // complete and would go unnoticed.
        t.h.sync->setBlocksEditsForGuestMigration(false);
        t.wait(3000);
        EXPECT_EQ(t.task(id).done, doneBefore);
    }
}

TEST(AppStateSimpleMode, TickingAFinishingRowAgainDoesNotRestartItsTime)
{
    Simple t(1);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    t.wait(1000);
    t.s.previewSimpleCompletion(t.ids[0]);
    // 1000 and 400 ms make 1400 from the first tick; a restarted preview would have run until
    // 2400.
    t.wait(400);
    EXPECT_TRUE(t.task(t.ids[0]).done);
}

TEST(AppStateSimpleMode, FinishingWhileEditingIsNotAllowedDropsThePreviewAndKeepsTheTaskOpen)
{
    Simple t(1);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    t.h.sync->setBlocksEditsForGuestMigration(true);
    // Finishes by hand while edits are blocked. The preview is dropped and not kept for later, so
    // lifting the block below does not complete the task.
    t.s.finishSimpleCompletion(t.ids[0]);
    EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
    t.h.sync->setBlocksEditsForGuestMigration(false);
    t.wait(3000);
    EXPECT_FALSE(t.task(t.ids[0]).done);
}

TEST(AppStateSimpleMode, AddingBehindTheSevenShownFlashesTheNote)
{
    Simple six(6);
    six.s.enterSimpleMode();
    // The new task is the seventh and still has a visible row, so no note is needed.
    ASSERT_TRUE(six.s.addSimpleTask(QStringLiteral("seventh"), utc(2025, 3, 5, 10)));
    EXPECT_EQ(six.s.simpleNote(), std::nullopt);

    Simple t(7);
    t.s.enterSimpleMode();
    // The title is trimmed and the task is made due today, which puts it at the end of the queue,
    // out of sight in eighth place.
    const std::optional<Uuid> added = t.s.addSimpleTask(QStringLiteral("  eighth  "), utc(2025, 3, 5, 10));
    ASSERT_TRUE(added);
    EXPECT_EQ(t.task(*added).title, QStringLiteral("eighth"));
    EXPECT_EQ(t.task(*added).due, std::optional<QString>(today));
    EXPECT_EQ(t.s.simpleQueue().ids().last(), *added);
    EXPECT_EQ(t.s.simpleNote(), std::optional<QString>(note));

    // A second add within the time restarts it; a blank title changes nothing.
    t.wait(2000);
    EXPECT_EQ(t.s.addSimpleTask(QStringLiteral(" \n "), utc(2025, 3, 5, 10)), std::nullopt);
    ASSERT_TRUE(t.s.addSimpleTask(QStringLiteral("ninth"), utc(2025, 3, 5, 10)));
    // The note lasts 2600 ms from the latest add. Without the restart it would have ended 600 ms
    // into this wait, since 2000 had already passed.
    t.wait(2599);
    EXPECT_EQ(t.s.simpleNote(), std::optional<QString>(note));
    t.wait(1);
    EXPECT_EQ(t.s.simpleNote(), std::nullopt);
}

TEST(AppStateSimpleMode, AddingLeavesSelectionAndFiltersAloneAndNeedsTheMode)
{
    Simple t(1);
    // Outside the mode the add returns no id.
    EXPECT_EQ(t.s.addSimpleTask(QStringLiteral("outside"), utc(2025, 3, 5, 10)), std::nullopt);
    t.s.selectTask(t.ids[0]);
    t.s.setDetailsClosed(true);
    t.s.enterSimpleMode();
    const std::optional<Uuid> added = t.s.addSimpleTask(QStringLiteral("from the panel"), utc(2025, 3, 5, 10));
    ASSERT_TRUE(added);
    EXPECT_EQ(t.s.selectedID(), std::optional<Uuid>(t.ids[0]));
    EXPECT_TRUE(t.s.detailsClosed());
    EXPECT_TRUE(t.task(*added).tags.isEmpty());
    // It is the second of two queued tasks, so it has a row at once.
    EXPECT_EQ(t.s.visibleSimpleTasks().last().id, *added);
}

TEST(AppStateSimpleMode, TheNoteEndsEarlyWithANewPreviewOrLeaving)
{
    Simple t(8);
    t.s.enterSimpleMode();
    ASSERT_TRUE(t.s.addSimpleTask(QStringLiteral("ninth"), utc(2025, 3, 5, 10)));
    ASSERT_TRUE(t.s.simpleNote());
    t.s.previewSimpleCompletion(t.ids[0]);
    EXPECT_EQ(t.s.simpleNote(), std::nullopt);

    // Brings the note back, so that leaving can be checked apart from the preview.
    ASSERT_TRUE(t.s.addSimpleTask(QStringLiteral("tenth"), utc(2025, 3, 5, 10)));
    ASSERT_TRUE(t.s.simpleNote());
    t.s.exitSimpleMode();
    EXPECT_EQ(t.s.simpleNote(), std::nullopt);
}

TEST(AppStateSimpleMode, VisibleRowsAreAtMostSevenNoneWhileCollapsedAndSkipMissingTasks)
{
    Simple t(9);
    t.s.enterSimpleMode();
    EXPECT_EQ(t.visibleIDs(), t.ids.first(7));
    t.s.setSimpleExpanded(false);
    EXPECT_TRUE(t.s.visibleSimpleTasks().isEmpty());
    t.s.setSimpleExpanded(true);

    // Outside the mode the queue is not kept up; a file from another device may drop a queued task.
    t.s.exitSimpleMode();
    // Sync has to be active for the delivered file to be taken over.
    t.h.sync->setActive(true);
    TodoFile remote = t.s.file();
    remote.tasks.removeAt(2);
    t.h.sync->deliver(remote);
    ASSERT_EQ(t.s.file(), remote);
    // The queue still holds all nine ids, including the one whose task is gone.
    EXPECT_EQ(t.s.simpleQueue().ids(), t.ids);
    QList<Uuid> expected = t.ids.first(7);
    // The limit applies before missing tasks are skipped: the first seven ids give six rows, and
    // the eighth task does not move up.
    expected.removeAt(2);
    EXPECT_EQ(t.visibleIDs(), expected);
}

TEST(AppStateSimpleMode, AFileFromAnotherDeviceRefreshesTheQueueInSimpleMode)
{
    Simple t(2);
    t.s.enterSimpleMode();
    t.h.sync->setActive(true);
    TodoFile remote = t.s.file();
    remote.tasks.removeAt(0);
    // Minute 30 places it behind ids[1], created at minute 1.
    remote.tasks.append(dueTask(QStringLiteral("from the phone"), 30));
    t.h.sync->deliver(remote);
    // Inside the mode the queue follows the delivered file at once, without a wait.
    EXPECT_EQ(t.s.simpleQueue().ids(), (QList<Uuid>{t.ids[1], remote.tasks.last().id}));
}

TEST(AppStateSimpleMode, QuittingStoresARunningPreviewAsDone)
{
    Simple t(2);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[1]);
    // No timer is moved here, so it is quitting that completes the preview, and the result must be
    // in the store before the call reports true.
    Started<bool> quit(t.s.prepareToQuit());
    pump();
    ASSERT_TRUE(quit.done());
    EXPECT_TRUE(quit.value());
    ASSERT_FALSE(t.h.store->saves().isEmpty());
    const TodoFile stored = t.h.store->saves().last().file;
    EXPECT_TRUE(stored.tasks.at(1).done);
    EXPECT_FALSE(stored.tasks.at(0).done);
}

TEST(AppStateSimpleMode, ReplacingTheWholeFileDropsPreviewsAndRebuildsTheQueue)
{
    Simple t(7);
    t.s.enterSimpleMode();
    t.s.previewSimpleCompletion(t.ids[0]);
    ASSERT_TRUE(t.s.addSimpleTask(QStringLiteral("extra"), utc(2025, 3, 5, 10)));
    ASSERT_TRUE(t.s.simpleNote());
    // The file stays the same here, so the rebuilt queue has the seven tasks and the added one.
    // Unlike leaving, this does not complete the running preview: the ticked task stays open and
    // is queued again.
    t.s.resetSimpleModeAfterFileReplaced();
    EXPECT_TRUE(t.s.finishingSimpleTasks().isEmpty());
    EXPECT_EQ(t.s.simpleNote(), std::nullopt);
    EXPECT_EQ(t.s.simpleQueue().count(), 8);
    t.wait(3000);
    EXPECT_FALSE(t.task(t.ids[0]).done);
}
