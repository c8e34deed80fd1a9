// The reminder scheduler over a scripted client whose calls the test can hold and release.

#include "ScriptedReminderClient.h"
#include "Started.h"
#include "TestLog.h"
#include "platform/L10n.h"
#include "platform/NotificationCenter.h"
#include "quickadd/Reminders.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::PlannedReminder;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Offsets in the helpers count from this moment, and the fixture's manual clock starts here. It
// moves only when a test advances it, so "in 60 seconds" stays in the future however long the test
// runs.
const Instant schedulerStart = Instant::fromSecondsSince1970(1'780'000'000.0);

// Writes n as twelve decimal digits into the last group, so 1 ends in 000000000001 and different
// numbers give different ids. The parsed result is dereferenced directly, so n must be zero or
// more: a minus sign would break the group.
Uuid schedulerUuid(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Without an offset the task has no reminder at all, which differs from one in the past: -60 gives
// a reminder that was due a minute before the clock's start.
TodoTask reminderTask(int n, const QString& title, std::optional<double> inSeconds, bool done = false)
{
    TodoTask task;
    task.id = schedulerUuid(n);
    task.title = title;
    if (inSeconds)
        task.remindAt = schedulerStart.addingSeconds(*inSeconds);
    task.done = done;
    return task;
}

// n open tasks "t0", "t1", ... with reminders one minute apart, the first a minute from now.
QList<TodoTask> futureTasks(int n)
{
    QList<TodoTask> tasks;
    for (int i = 0; i < n; ++i)
        tasks << reminderTask(i, QStringLiteral("t%1").arg(i), 60.0 * (i + 1));
    return tasks;
}

// Builds the record a client would hold for the task. An offset stands for a notification made
// when the reminder had another time. Without one the task's own remindAt is dereferenced, so a
// task that has no reminder must be given an offset.
PlannedReminder plannedFor(const TodoTask& task, std::optional<double> inSeconds = std::nullopt)
{
    return {task.id, task.title, inSeconds ? schedulerStart.addingSeconds(*inSeconds) : *task.remindAt};
}

// Keeps the order of the calls, which several tests compare. The space at the end of "add "
// belongs to the prefix, as the client records the title after it.
QStringList callsStarting(const QStringList& calls, const QString& prefix)
{
    QStringList out;
    for (const QString& call : calls)
        if (call.startsWith(prefix))
            out << call;
    return out;
}

// The scheduler is declared last because its constructor uses the log, the client and the clock,
// and members are built in order of declaration. It is also destroyed first, while those three
// still exist.
class RemindersTest : public ::testing::Test {
protected:
    RemindersTest()
        : client(std::make_shared<ScriptedReminderClient>()),
          clock(std::make_shared<veltrum::ManualClock>(schedulerStart)),
          reminders(client, &log.log(), clock)
    {
    }

    // Expects the pass to end before synchronize() returns, which works only while none of the
    // client's calls is held. Tests that use holds call synchronize() themselves and keep the
    // Started object. A failed assertion here leaves this helper only, not the test that called
    // it.
    void sync(const QList<TodoTask>& tasks, const QString& space = QStringLiteral("local"))
    {
        Started<void> run(reminders.synchronize(tasks, space));
        ASSERT_TRUE(run.done());
    }

    TestLog log;
    std::shared_ptr<ScriptedReminderClient> client;
    std::shared_ptr<veltrum::ManualClock> clock;
    Reminders reminders;
};

} // namespace

// Both cases run on the same scheduler, the larger first, so the second also shows that an
// overflow count and its message go away: 65 - 64 leaves 1, then 64 - 64 leaves 0 and no message.
TEST_F(RemindersTest, SchedulesTheNearest64AndCountsTheRest)
{
    struct Case {
        int tasks;
        qint64 overflow;
        std::optional<QString> message;
    } cases[] = {
        {65, 1,
         QStringLiteral("The nearest 64 reminders are scheduled. 1 more will be queued when Pelmora is next active.")},
        {64, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tasks);
        // With nothing pending at the client, the scheduler has to add the full set again for this
        // case.
        client->pendingList.clear();
        client->calls.clear();
        sync(futureTasks(c.tasks));
        const QStringList adds = callsStarting(client->calls, QStringLiteral("add "));
        ASSERT_EQ(adds.size(), 64);
        EXPECT_EQ(adds.first(), QStringLiteral("add t0"));
        // Task t63 is due after 64 minutes. With 65 tasks the one left out is t64, due after 65
        // minutes, as the farthest away.
        EXPECT_EQ(adds.last(), QStringLiteral("add t63"));
        EXPECT_EQ(reminders.overflowCount(), c.overflow);
        EXPECT_EQ(reminders.message(), c.message);
        EXPECT_EQ(reminders.error(), std::nullopt);

        // Nothing changed: the next pass reads and changes nothing.
        client->calls.clear();
        sync(futureTasks(c.tasks));
        // The whole list is compared, so this also fixes the order of the reads and shows that
        // requests already pending are neither removed nor added again.
        EXPECT_EQ(client->calls,
                  (QStringList{QStringLiteral("authorization"), QStringLiteral("pending"), QStringLiteral("delivered")}));
    }
}

TEST_F(RemindersTest, WithoutPermissionEveryPendingRequestGoesAndTheErrorClears)
{
    // Of 70 tasks the nearest 64 are tried and t1 is refused, which leaves 63 pending and an error
    // for the next pass to clear.
    client->addFailures.insert(QStringLiteral("t1"), QStringLiteral("full"));
    sync(futureTasks(70));
    ASSERT_TRUE(reminders.error().has_value());
    ASSERT_EQ(client->pendingList.size(), 63);

    client->answer = ReminderAuthorization::denied;
    client->calls.clear();
    // The tasks are the same as before, so the changes below come from the permission alone: the
    // 63 requests go, and the count of 6 beyond the limit drops to 0.
    sync(futureTasks(70));
    EXPECT_TRUE(client->pendingList.isEmpty());
    EXPECT_TRUE(callsStarting(client->calls, QStringLiteral("add ")).isEmpty());
    EXPECT_EQ(reminders.authorization(), ReminderAuthorization::denied);
    EXPECT_EQ(reminders.overflowCount(), 0);
    EXPECT_EQ(reminders.error(), std::nullopt);
    EXPECT_EQ(reminders.message(),
              L10n::tr(QStringLiteral("Notifications are off. Enable Pelmora in System Settings → Notifications.")));
}

// What counts is an open task with a reminder, even one that has passed. A completed task or one
// without a reminder gives no cause to ask, so the message stays empty.
TEST_F(RemindersTest, UndecidedPermissionAsksForItOnlyWhileAnOpenTaskHasAReminder)
{
    client->answer = ReminderAuthorization::notDetermined;
    const QString ask = QStringLiteral("Notifications need permission. Set a reminder to allow notifications.");
    struct Case {
        const char* name;
        QList<TodoTask> tasks;
        std::optional<QString> message;
    } cases[] = {
        {"past reminder", {reminderTask(1, QStringLiteral("a"), -3600)}, ask},
        {"future reminder", {reminderTask(1, QStringLiteral("a"), 3600)}, ask},
        {"done with reminder", {reminderTask(1, QStringLiteral("a"), 3600, true)}, std::nullopt},
        {"no reminder", {reminderTask(1, QStringLiteral("a"), std::nullopt)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync(c.tasks);
        EXPECT_EQ(reminders.authorization(), ReminderAuthorization::notDetermined);
        EXPECT_EQ(reminders.message(), c.message);
        EXPECT_TRUE(callsStarting(client->calls, QStringLiteral("add ")).isEmpty());
    }
}

TEST_F(RemindersTest, PermissionRequestAsksOnlyWhileUndecided)
{
    client->answer = ReminderAuthorization::allowed;
    // Nothing is held, so the call has run to its end when this statement is over and the
    // temporary need not be kept.
    Started<void>(reminders.requestPermissionIfNeeded());
    EXPECT_FALSE(client->calls.contains(QStringLiteral("requestPermission")));
    EXPECT_EQ(reminders.authorization(), ReminderAuthorization::allowed);

    client->answer = ReminderAuthorization::notDetermined;
    // A request that throws differs from one that is refused: the permission stays undecided and
    // an error is shown. Further down the user's refusal gives denied and no error.
    client->permissionFailure = QStringLiteral("no server");
    Started<void>(reminders.requestPermissionIfNeeded());
    EXPECT_EQ(reminders.authorization(), ReminderAuthorization::notDetermined);
    EXPECT_EQ(reminders.error(), QStringLiteral("Could not request notifications: ") +
                                     NotificationError(QStringLiteral("no server")).description());
    EXPECT_EQ(reminders.message(), reminders.error());
    // A pass while still undecided keeps the failure visible.
    sync({reminderTask(1, QStringLiteral("a"), 60)});
    EXPECT_TRUE(reminders.error().has_value());

    client->permissionFailure.reset();
    client->grants = false;
    Started<void>(reminders.requestPermissionIfNeeded());
    EXPECT_EQ(reminders.authorization(), ReminderAuthorization::denied);
    EXPECT_EQ(reminders.error(), std::nullopt);
    // Three requests leave two events: the first found the permission already given and logs
    // nothing, the second failed, the third got an answer. The pass in between adds none.
    EXPECT_EQ(log.events(QStringLiteral("notifications")),
              (QStringList{QStringLiteral("notifications/permission_failed"),
                           QStringLiteral("notifications/permission_checked")}));
}

TEST_F(RemindersTest, AReminderThatPassesBeforeItsAddIsSkippedSilently)
{
    // Holding the pending list stops the pass after it has started but before it adds anything,
    // which leaves room to move the clock.
    client->holds = {QStringLiteral("pending")};
    Started<void> run(reminders.synchronize(
        {reminderTask(1, QStringLiteral("soon"), 5), reminderTask(2, QStringLiteral("later"), 600)},
        QStringLiteral("local")));
    ASSERT_EQ(client->held(), 1);
    // The clock now stands exactly at the time of "soon", so a reminder due at this very moment
    // already counts as passed, while "later" still has 595 seconds to go.
    clock->advance(5);
    client->release();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")), QStringList{QStringLiteral("add later")});
    EXPECT_EQ(reminders.error(), std::nullopt);
}

TEST_F(RemindersTest, DeliveredNotificationsOfChangedTasksAreRemoved)
{
    const TodoTask kept = reminderTask(1, QStringLiteral("kept"), -60);
    const TodoTask done = reminderTask(2, QStringLiteral("done"), -60, true);
    const TodoTask movedSecond = reminderTask(3, QStringLiteral("moved 1.0"), -60);
    const TodoTask movedLess = reminderTask(4, QStringLiteral("moved 0.999"), -60);
    const TodoTask cleared = reminderTask(5, QStringLiteral("cleared"), std::nullopt);
    const TodoTask deleted = reminderTask(6, QStringLiteral("deleted"), -60);
    // Each entry is what was shown earlier, set against the task as it is now. A difference of a
    // full second counts as moved: -61 against -60 is 1.0 and is removed, -60.999 against -60 is
    // 0.999 and stays.
    client->deliveredList = {plannedFor(deleted),          plannedFor(kept),      plannedFor(movedSecond, -61.0),
                             plannedFor(movedLess, -60.999), plannedFor(done),      plannedFor(cleared, -60)};
    sync({kept, done, movedSecond, movedLess, cleared});
    // The removal is a single call that follows the order of the delivered list, not that of the
    // tasks. "kept" and "moved 0.999" must be missing from it.
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("removeDelivered")),
              QStringList{QStringLiteral("removeDelivered deleted,moved 1.0,done,cleared")});
}

TEST_F(RemindersTest, ARenameReplacesThePendingRequest)
{
    TodoTask task = reminderTask(1, QStringLiteral("Old title"), 600);
    sync({task});
    task.title = QStringLiteral("New title");
    client->calls.clear();
    sync({task});
    // The id is the same before and after, so the removal has to come first: removal goes by task
    // id and would otherwise take the new request with it. The client looks titles up in its own
    // list, which is why the removal names the old title.
    EXPECT_EQ(client->calls, (QStringList{QStringLiteral("authorization"), QStringLiteral("pending"),
                                          QStringLiteral("delivered"), QStringLiteral("removePending Old title"),
                                          QStringLiteral("add New title")}));
}

TEST_F(RemindersTest, HandOversDuringAPassCollapseIntoOneFurtherPass)
{
    // The first pass stops while reading the pending list, so the three hand-overs that follow
    // arrive while it is still under way.
    client->holds = {QStringLiteral("pending")};
    Started<void> first(reminders.synchronize({reminderTask(1, QStringLiteral("one"), 60)}, QStringLiteral("local")));
    ASSERT_EQ(client->held(), 1);
    Started<void> second(reminders.synchronize({reminderTask(2, QStringLiteral("two"), 60)}, QStringLiteral("a")));
    Started<void> third(reminders.synchronize({reminderTask(3, QStringLiteral("three"), 60)}, QStringLiteral("b")));
    Started<void> fourth(reminders.synchronize({reminderTask(4, QStringLiteral("four"), 60)}, QStringLiteral("c")));
    // The space key changes with the hand-over itself and does not wait for the pass that will use
    // it.
    EXPECT_EQ(client->key, QStringLiteral("c"));

    // The first pass stops after its pending list; the one further pass holds at its own.
    ASSERT_EQ(client->release(), 1);
    // Releasing does not empty the client's holds, so the further pass is caught at the same call.
    // One was resumed, and one is waiting again.
    ASSERT_EQ(client->held(), 1);
    // Even the first caller is still waiting after its own pass has stopped: callers resume
    // together once the newest tasks have been handled.
    EXPECT_FALSE(first.done() || second.done() || third.done() || fourth.done());
    ASSERT_EQ(client->release(), 1);
    EXPECT_TRUE(first.done() && second.done() && third.done() && fourth.done());
    // Four hand-overs need two passes, and only the tasks of the last one are added; "one", "two"
    // and "three" never reach the client.
    EXPECT_EQ(client->calls.count(QStringLiteral("authorization")), 2);
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")), QStringList{QStringLiteral("add four")});

    // The worker has ended: the next hand-over starts a new one.
    client->holds.clear();
    sync({reminderTask(5, QStringLiteral("five"), 60)});
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")).last(), QStringLiteral("add five"));
}

TEST_F(RemindersTest, FailedAddsAreLoggedEachAndTheFirstIsQuoted)
{
    client->addFailures.insert(QStringLiteral("t1"), QStringLiteral("first problem"));
    client->addFailures.insert(QStringLiteral("t3"), QStringLiteral("second problem"));
    sync(futureTasks(5));
    // A refused add does not end the pass: after t1 fails, t2, t3 and t4 are still tried, which
    // leaves t0, t2 and t4 pending.
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")).size(), 5);
    EXPECT_EQ(client->pendingList.size(), 3);
    const auto records = log.records(QStringLiteral("notifications"), QStringLiteral("schedule_failed"));
    // The log gets a record for each failure, whereas the error shown to the user quotes only the
    // first, here that of t1.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).level, QStringLiteral("warn"));
    EXPECT_EQ(reminders.error(), QStringLiteral("Some reminders could not be scheduled: ") +
                                     NotificationError(QStringLiteral("first problem")).description() +
                                     QStringLiteral(" Retry to schedule them again."));

    // The retry adds only what is missing, and a clean pass clears the error.
    client->addFailures.clear();
    client->calls.clear();
    sync(futureTasks(5));
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")),
              (QStringList{QStringLiteral("add t1"), QStringLiteral("add t3")}));
    EXPECT_EQ(reminders.error(), std::nullopt);
}

TEST_F(RemindersTest, ASupersededPassLeavesTheErrorAlone)
{
    client->addFailures.insert(QStringLiteral("t0"), QStringLiteral("old"));
    // The add fails, so t0 is not pending and the next pass with the same task has to try it
    // again.
    sync(futureTasks(1));
    const std::optional<QString> before = reminders.error();
    ASSERT_TRUE(before.has_value());

    // A different description makes it visible if the superseded pass were to write its own error
    // over the earlier one.
    client->addFailures = {{QStringLiteral("t0"), QStringLiteral("new")}};
    client->holds = {QStringLiteral("add")};
    Started<void> first(reminders.synchronize(futureTasks(1), QStringLiteral("local")));
    ASSERT_EQ(client->held(), 1);
    // This arrives while the first pass waits inside its add, and so makes that pass outdated
    // before the add has failed.
    Started<void> second(reminders.synchronize({reminderTask(9, QStringLiteral("other"), 60)}, QStringLiteral("local")));
    // The held add fails, and the pass, now superseded, stops; the next pass holds at its own add.
    ASSERT_EQ(client->release(), 1);
    ASSERT_EQ(client->held(), 1);
    EXPECT_EQ(reminders.error(), before);
    client->release();
    EXPECT_TRUE(first.done() && second.done());
    // The add of "other" has no failure set for its title, so the pass that replaced the first one
    // ends cleanly and clears the error.
    EXPECT_EQ(reminders.error(), std::nullopt);
}

TEST_F(RemindersTest, ADuplicatedTaskIdCountsOnce)
{
    // Both tasks carry the id of number 1 but differ in title and time, so adding both would make
    // one replace the other at the client.
    TodoTask copy = reminderTask(1, QStringLiteral("copy"), 120);
    sync({reminderTask(1, QStringLiteral("first"), 60), copy});
    EXPECT_EQ(callsStarting(client->calls, QStringLiteral("add ")), QStringList{QStringLiteral("add first")});
    client->calls.clear();
    // The second pass sees the same pair again and must take the pending "first" as up to date,
    // rather than swap it for "copy".
    sync({reminderTask(1, QStringLiteral("first"), 60), copy});
    EXPECT_TRUE(callsStarting(client->calls, QStringLiteral("add ")).isEmpty());
    EXPECT_EQ(reminders.error(), std::nullopt);
}

TEST_F(RemindersTest, CallersResumeWhenTheSchedulerGoesDuringAPass)
{
    client->holds = {QStringLiteral("pending")};
    // A scheduler apart from the fixture's, so that it can be destroyed while one of its passes is
    // suspended in the client.
    auto owned = std::make_unique<Reminders>(client, &log.log(), clock);
    Started<void> run(owned->synchronize(futureTasks(2), QStringLiteral("local")));
    // The suspended pass now outlives its scheduler. When the client releases it, it must still
    // let the waiting caller go on, but may not add anything.
    owned.reset();
    client->release();
    EXPECT_TRUE(run.done());
    EXPECT_TRUE(callsStarting(client->calls, QStringLiteral("add ")).isEmpty());
}
