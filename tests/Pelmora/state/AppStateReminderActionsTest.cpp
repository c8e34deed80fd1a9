/*
 * Checks how AppState sets, retries and acts on reminders, with clock, timers, store, sync
 * controller and scheduler under the test's control. The fixture puts one open task with a 12:00
 * reminder in the file while the clock stands at 09:00, and its helpers start a call, pump and
 * expect it to be finished. Tests of the time in between hold the permission prompt, the save or
 * the first load, change something, then let go and pump again. Two rules run through them:
 * conditions are checked again after a wait, and a change whose save fails is answered with false
 * but stays in memory.
 */
#include "StateTestSupport.h"
#include "storage/StoreError.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::PlannedReminder;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// 2025-03-05 09:00 UTC.
Instant nineOClock()
{
    return utc(2025, 3, 5, 9, 0);
}

// Sets both fields of a completed task, on the day before the clock's. If a later action wrongly
// completed it again, doneAt would move and the file comparison would fail.
void completeOnMarch4(TodoTask& task)
{
    task.done = true;
    task.doneAt = utc(2025, 3, 4);
}

// Equality covers both texts, so a test can compare the whole list of notices at once.
struct Notice {
    QString message;
    QString actionTitle;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// A loaded state at 09:00 over one open task with a reminder at 12:00 and a project; saves answered at once.
struct Reminding {
    StateHarness h;
    // Comes from h.build() in the initialiser list, so h must stay declared before it.
    AppState& s;
    Uuid id;
    Uuid project;
    // This tag and its value home are in the file but not on the task, so a filter on them hides
    // the task.
    Uuid tag;
    Uuid home;
    QList<Notice> notices;
    // What the notice hook answers, read when a notice comes up, so it can be set after
    // construction. True stands for choosing the notice's action.
    bool noticeAnswer = false;
    int settingsOpened = 0;

    // With load set to false the state is built but has no data yet; the test then completes the
    // load itself with the file kept in initial.
    explicit Reminding(StateHarness::Options options = defaults(), bool load = true) : h(options), s(h.build())
    {
        TodoFile file = TodoFile::starter();
        veltrum::Project p;
        p.id = Uuid::generate();
        p.name = QStringLiteral("Garden");
        p.color = veltrum::Project::palette().first();
        file.projects.append(p);
        project = p.id;
        veltrum::Tag t;
        t.id = Uuid::generate();
        t.name = QStringLiteral("Where");
        t.color = veltrum::Project::palette().first();
        t.values.append(veltrum::TagValue{Uuid::generate(), QStringLiteral("Home")});
        file.tags.append(t);
        tag = t.id;
        home = t.values.first().id;
        TodoTask task;
        task.id = Uuid::generate();
        task.title = QStringLiteral("water the plants");
        task.createdAt = utc(2025, 3, 1);
        task.remindAt = utc(2025, 3, 5, 12, 0);
        file.tasks.append(task);
        id = task.id;
        if (load)
            h.loadWith(file);
        initial = file;
        h.store->setAutomaticSaves(true);
        s.hooks().presentReminderNotice = [this](QString message, QString title) -> QCoro::Task<bool> {
            notices.append(Notice{message, title});
            // The task comes from answer(), which takes the value as a parameter, so the coroutine
            // does not depend on the lambda's captures.
            return answer(noticeAnswer);
        };
        s.hooks().openNotificationSettings = [this] { ++settingsOpened; };
    }
    static StateHarness::Options defaults()
    {
        StateHarness::Options options;
        options.now = nineOClock();
        options.withSync = true;
        return options;
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }

    TodoTask task() const
    {
        for (const TodoTask& each : s.file().tasks) {
            if (each.id == id)
                return each;
        }
        // An id that is not found, as before the first load, gives a default task, so a test then
        // fails on the values it compares and not here.
        return {};
    }
    // Edits the task and then advances the timers by 500 and pumps, so that work the edit put off
    // is finished before the test goes on. Otherwise its save could be counted as one of the call
    // under test.
    void change(const std::function<void(TodoTask&)>& mutation)
    {
        s.edit(id, mutation);
        h.timers->advance(500);
        pump();
    }
    // Expects the call to finish within one pump. An unfinished call also answers false, but the
    // failed expectation tells it apart from a refusal.
    bool setReminder(std::optional<Instant> date)
    {
        Started<bool> call(s.setReminder(id, date));
        pump();
        EXPECT_TRUE(call.done());
        return call.done() && call.value();
    }
    // The planned reminder carries "x" and not the task's title, and matching actions are still
    // accepted: what has to agree is the id, the fire date and, when given, the space.
    bool act(ReminderAction action, Instant fireDate, Instant now = nineOClock(),
             std::optional<QString> space = QStringLiteral("local"))
    {
        Started<bool> call(
            s.handleReminderAction(action, PlannedReminder{id, QStringLiteral("x"), fireDate}, now, space));
        pump();
        EXPECT_TRUE(call.done());
        return call.done() && call.value();
    }
    TodoFile initial;
};

} // namespace

// The date is floored to a whole second first and then compared with the clock. Clearing skips
// both that check and the permission request, and is allowed on a done task too.
TEST(AppStateSetReminder, AcceptsOnlyAFutureWholeSecondOnAnOpenTask)
{
    struct Case {
        const char* name;
        bool taskDone;
        std::optional<Instant> date;
        bool accepted;
        std::optional<Instant> stored; // when accepted
        int permissionRequests;
    };
    // 10:00:00.9 is stored as 10:00:00. 09:00:00.9 is ahead of the clock as given, but floors to
    // 09:00:00, which equals now and is therefore not in the future.
    const Instant now = nineOClock();
    const QList<Case> cases = {
        {"fraction dropped", false, utc(2025, 3, 5, 10, 0).addingSeconds(0.9), true, utc(2025, 3, 5, 10, 0), 1},
        {"this very second after flooring", false, now.addingSeconds(0.9), false, {}, 0},
        {"earlier", false, now.addingSeconds(-60), false, {}, 0},
        {"on a done task", true, utc(2025, 3, 5, 10, 0), false, {}, 0},
        {"cleared on an open task", false, std::nullopt, true, std::nullopt, 0},
        {"cleared on a done task", true, std::nullopt, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        if (c.taskDone)
            t.change([](TodoTask& task) { task.done = true; });
        const TodoTask before = t.task();
        // Counted after the preparation, whose own save must not be taken for one made by
        // setReminder.
        const int savesBefore = int(t.h.store->saves().size());
        EXPECT_EQ(t.setReminder(c.date), c.accepted);
        EXPECT_EQ(t.h.reminders->permissionRequests(), c.permissionRequests);
        if (!c.accepted) {
            EXPECT_EQ(t.task(), before);
            EXPECT_EQ(t.h.store->saves().size(), savesBefore);
            continue;
        }
        EXPECT_EQ(t.task().remindAt, c.stored);
        // Saved before the answer.
        ASSERT_GT(t.h.store->saves().size(), savesBefore);
        EXPECT_EQ(t.h.store->saves().last().file.tasks.first().remindAt, c.stored);
    }
}

// A notice needs a date being set, a message to show, and either an error or an authorization
// other than allowed. Denied leads to the settings; in the other cases trying again may help.
TEST(AppStateSetReminder, TheNoticeOffersWhatTheSchedulerCanDo)
{
    struct Case {
        const char* name;
        ReminderAuthorization authorization;
        std::optional<QString> error;
        std::optional<QString> message;
        std::optional<Instant> date;
        std::optional<QString> actionTitle; // none: no notice
    };
    const Instant future = utc(2025, 3, 5, 10, 0);
    const QString off = QStringLiteral("Notifications are turned off.");
    const QList<Case> cases = {
        {"denied", ReminderAuthorization::denied, {}, off, future, QStringLiteral("Open notification settings")},
        {"not yet decided", ReminderAuthorization::notDetermined, {}, off, future, QStringLiteral("Retry")},
        {"a scheduling error", ReminderAuthorization::allowed, QStringLiteral("boom"), QStringLiteral("boom"), future,
         QStringLiteral("Retry")},
        {"allowed without error", ReminderAuthorization::allowed, {}, off, future, std::nullopt},
        {"no message", ReminderAuthorization::denied, {}, std::nullopt, future, std::nullopt},
        {"clearing", ReminderAuthorization::denied, {}, off, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        t.h.reminders->setAuthorization(c.authorization);
        t.h.reminders->setError(c.error);
        t.h.reminders->setMessage(c.message);
        EXPECT_TRUE(t.setReminder(c.date));
        // Rows with an action title also have a message, so both can be dereferenced. The
        // parentheses around Notice keep the comma in its braces from splitting the macro's
        // arguments.
        if (c.actionTitle)
            EXPECT_EQ(t.notices, QList<Notice>{(Notice{*c.message, *c.actionTitle})});
        else
            EXPECT_TRUE(t.notices.isEmpty());
        // The notice is answered with no in these rows, so even the denied one must not open the
        // settings.
        EXPECT_EQ(t.settingsOpened, 0);
    }
}

TEST(AppStateSetReminder, ChoosingTheNoticeActionRetriesAndOpensTheSettingsWhenStillDenied)
{
    Reminding t;
    t.h.reminders->setAuthorization(ReminderAuthorization::denied);
    t.h.reminders->setMessage(QStringLiteral("Notifications are turned off."));
    // Choosing the action runs a retry: it asks for permission a second time, brings the scheduler
    // up to date and, being still denied, opens the settings once.
    t.noticeAnswer = true;
    const int synchronizationsBefore = int(t.h.reminders->synchronizations().size());
    EXPECT_TRUE(t.setReminder(utc(2025, 3, 5, 10, 0)));
    EXPECT_EQ(t.h.reminders->permissionRequests(), 2); // the set and the retry
    EXPECT_GT(t.h.reminders->synchronizations().size(), synchronizationsBefore);
    EXPECT_EQ(t.settingsOpened, 1);
    EXPECT_FALSE(t.s.isRetryingReminders());
}

// The request for 09:30 is fine when made and no longer fine when the prompt is answered. It must
// then be refused, with the old 12:00 reminder left in place.
TEST(AppStateSetReminder, ChecksAgainAfterThePermissionPrompt)
{
    struct Case {
        const char* name;
        std::function<void(Reminding&)> duringPrompt;
    };
    // One change for each condition: the done flag, the clock, which moves from 09:00 to 10:00 and
    // so past 09:30, and the edit lock.
    const QList<Case> cases = {
        {"the task was completed", [](Reminding& t) { t.s.toggle(t.id, nineOClock()); }},
        {"the time passed", [](Reminding& t) { t.h.clock->advance(3600); }},
        {"editing was stopped", [](Reminding& t) { t.h.sync->setBlocksEditsForGuestMigration(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        t.h.reminders->setHoldingPermission(true);
        Started<bool> call(t.s.setReminder(t.id, utc(2025, 3, 5, 9, 30)));
        pump();
        // Shows that the first checks have passed and the call is waiting, so the change below
        // falls between the two rounds of checks.
        ASSERT_EQ(t.h.reminders->heldPermissionRequests(), 1);
        c.duringPrompt(t);
        t.h.reminders->releasePermission();
        pump();
        ASSERT_TRUE(call.done());
        EXPECT_FALSE(call.value());
        EXPECT_EQ(t.task().remindAt, std::optional<Instant>(utc(2025, 3, 5, 12, 0)));
    }
}

// False has two meanings: a refusal leaves the task alone, while here the new time stays in memory
// and the pending save state tells that it is not on disk.
TEST(AppStateSetReminder, AFailedSaveAnswersFalseAndKeepsTheReminderInMemory)
{
    Reminding t;
    t.h.store->setAutomaticSaves(false);
    Started<bool> call(t.s.setReminder(t.id, utc(2025, 3, 5, 10, 0)));
    pump();
    ASSERT_EQ(t.h.store->pendingSaves(), 1);
    t.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    pump();
    ASSERT_TRUE(call.done());
    EXPECT_FALSE(call.value());
    EXPECT_EQ(t.task().remindAt, std::optional<Instant>(utc(2025, 3, 5, 10, 0)));
    EXPECT_TRUE(t.s.pendingSaveState().isFailed());
}

TEST(AppStateRetryReminders, ASecondRetryDuringOneReturnsAtOnce)
{
    Reminding t;
    t.h.reminders->setPermissionAnswer(ReminderAuthorization::allowed);
    t.h.reminders->setHoldingPermission(true);
    Started<void> first(t.s.retryReminders());
    pump();
    EXPECT_TRUE(t.s.isRetryingReminders());
    // Not pumped on purpose: the second call must return without waiting and without a permission
    // request of its own, or the user would be asked twice.
    Started<void> second(t.s.retryReminders());
    EXPECT_TRUE(second.done());
    EXPECT_EQ(t.h.reminders->permissionRequests(), 1);

    t.h.reminders->releasePermission();
    pump();
    EXPECT_TRUE(first.done());
    EXPECT_FALSE(t.s.isRetryingReminders());
    EXPECT_EQ(t.settingsOpened, 0); // allowed now
    // The retry ends by handing the scheduler the tasks as they are now.
    EXPECT_EQ(t.h.reminders->synchronizations().last().tasks, t.s.file().tasks);
}

// A reminder can be answered long after it was planned, so the action is compared with the task's
// present state. Each row breaks one condition.
TEST(AppStateReminderAction, RefusesWhatNoLongerMatchesAndChangesNothing)
{
    struct Case {
        const char* name;
        ReminderAction action;
        std::function<void(Reminding&)> prepare;
        Instant fireDate;
        std::optional<QString> space;
    };
    // The reminder as stored. A fire date exactly 1.0 second off is refused on either side, while
    // the next test accepts 0.999.
    const Instant at = utc(2025, 3, 5, 12, 0);
    const QList<Case> cases = {
        {"another space", ReminderAction::done, [](Reminding&) {}, at, QStringLiteral("account:someone")},
        {"fire date one second away", ReminderAction::done, [](Reminding&) {}, at.addingSeconds(1.0),
         QStringLiteral("local")},
        {"fire date one second before", ReminderAction::later, [](Reminding&) {}, at.addingSeconds(-1.0), std::nullopt},
        {"reminder cleared", ReminderAction::open,
         [](Reminding& t) { t.change([](TodoTask& x) { x.remindAt.reset(); }); }, at, std::nullopt},
        {"done on a done task", ReminderAction::done, [](Reminding& t) { t.change(completeOnMarch4); }, at,
         std::nullopt},
        {"later on a done task", ReminderAction::later, [](Reminding& t) { t.change(completeOnMarch4); }, at,
         std::nullopt},
        {"editing not allowed", ReminderAction::done,
         [](Reminding& t) { t.h.sync->setBlocksEditsForGuestMigration(true); }, at, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        c.prepare(t);
        // Copied after prepare, so that the edits made there do not count as changes.
        const TodoFile before = t.s.file();
        const ListSelection selection = t.s.selection();
        EXPECT_FALSE(t.act(c.action, c.fireDate, nineOClock(), c.space));
        EXPECT_EQ(t.s.file(), before);
        // Needed besides the file comparison, because the open action moves the selection without
        // having to change any task.
        EXPECT_EQ(t.s.selection(), selection);
    }
}

TEST(AppStateReminderAction, DoneCompletesAtTheUnroundedTimeAndSaves)
{
    Reminding t;
    // The fraction has to survive: doneAt becomes 09:00:12.75, whereas reminder times are cut to
    // whole seconds.
    const Instant now = nineOClock().addingSeconds(12.75);
    // Just under a second away still matches.
    EXPECT_TRUE(t.act(ReminderAction::done, utc(2025, 3, 5, 12, 0).addingSeconds(0.999), now));
    EXPECT_TRUE(t.task().done);
    EXPECT_EQ(t.task().doneAt, std::optional<Instant>(now));
    ASSERT_FALSE(t.h.store->saves().isEmpty());
    EXPECT_TRUE(t.h.store->saves().last().file.tasks.first().done);
    // The scheduler must be given the tasks after the completion, or it would go on planning for a
    // task that is done.
    EXPECT_EQ(t.h.reminders->synchronizations().last().tasks, t.s.file().tasks);
}

TEST(AppStateReminderAction, LaterRemindsAgainAnHourAfterTheWholeSecond)
{
    struct Case {
        const char* name;
        Instant now;
        Instant expected;
    };
    // 14:03:27.5 floors to 14:03:27, which gives 15:03:27. Half a second before 1970 is -0.5:
    // truncation would give 0 and so 01:00:00, while flooring gives -1 and so 00:59:59. Counting
    // from 2001 has the same trap at that year's start.
    const auto at = [](int y, int mo, int d, int h, int mi, double s) { return utc(y, mo, d, h, mi).addingSeconds(s); };
    // Flooring, not truncation: instants before 1970 and before 2001 round down too.
    const QList<Case> cases = {
        {"afternoon", at(2025, 3, 5, 14, 3, 27.5), at(2025, 3, 5, 15, 3, 27)},
        {"before 2001", at(2000, 12, 31, 23, 59, 59.5), at(2001, 1, 1, 0, 59, 59)},
        {"before 1970", at(1969, 12, 31, 23, 59, 59.5), at(1970, 1, 1, 0, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        // The hour counts from the caller's now and not from the clock, which stays at 09:00 in
        // 2025. That is why results in 1970 and 2001 are stored although they are long past.
        EXPECT_TRUE(t.act(ReminderAction::later, utc(2025, 3, 5, 12, 0), c.now));
        EXPECT_EQ(t.task().remindAt, std::optional<Instant>(c.expected));
    }
}

TEST(AppStateReminderAction, OpenShowsTheTaskInItsListWithThatListsFilterCleared)
{
    // Pins the order of the choice. The done task also has a project and still goes to the
    // completed list; the project task is also due today and still goes to its project. Only then
    // does the due day count, compared with 2025-03-05, and without one the inbox remains.
    struct Case {
        const char* name;
        std::function<void(TodoTask&, const Uuid& project)> shape;
        std::function<ListSelection(const Uuid& project)> list;
    };
    const QList<Case> cases = {
        {"done",
         [](TodoTask& x, const Uuid& p) {
             x.done = true;
             x.projectId = p;
         },
         [](const Uuid&) { return ListSelection::completed(); }},
        {"in a project",
         [](TodoTask& x, const Uuid& p) {
             x.projectId = p;
             x.due = QStringLiteral("2025-03-05");
         },
         [](const Uuid& p) { return ListSelection::project(p); }},
        {"due today", [](TodoTask& x, const Uuid&) { x.due = QStringLiteral("2025-03-05"); },
         [](const Uuid&) { return ListSelection::today(); }},
        {"overdue", [](TodoTask& x, const Uuid&) { x.due = QStringLiteral("2025-02-28"); },
         [](const Uuid&) { return ListSelection::today(); }},
        {"due later", [](TodoTask& x, const Uuid&) { x.due = QStringLiteral("2025-03-06"); },
         [](const Uuid&) { return ListSelection::upcoming(); }},
        {"no due day", [](TodoTask&, const Uuid&) {}, [](const Uuid&) { return ListSelection::inbox(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reminding t;
        t.change([&](TodoTask& x) { c.shape(x, t.project); });
        const ListSelection target = c.list(t.project);
        // A filter on the target list that hides the task, then another list on screen.
        t.s.setSelection(target);
        // The filter is stored for the list selected at this moment, so the target has to be on
        // screen first and is left again below.
        t.s.toggleTagFilter(t.tag, t.home);
        // The inbox row moves to upcoming instead, so that in each row the action really has to
        // change the list.
        t.s.setSelection(target == ListSelection::inbox() ? ListSelection::upcoming() : ListSelection::inbox());
        // Closed beforehand, so the last check shows that opening the task also opens its details.
        t.s.setDetailsClosed(true);

        EXPECT_TRUE(t.act(ReminderAction::open, utc(2025, 3, 5, 12, 0)));
        EXPECT_EQ(t.s.selection(), target);
        EXPECT_FALSE(t.s.tagFilters().contains(target));
        EXPECT_EQ(t.s.selectedID(), std::optional<Uuid>(t.id));
        EXPECT_FALSE(t.s.detailsClosed());
    }
}

TEST(AppStateReminderAction, OpenLeavesSimpleModeFirst)
{
    Reminding t;
    t.change([](TodoTask& x) { x.due = QStringLiteral("2025-03-05"); });
    int dismissed = 0;
    t.s.hooks().dismissSimpleWindow = [&] { ++dismissed; };
    t.s.enterSimpleMode();
    // Without this the checks below could pass on a state that had not entered simple mode.
    ASSERT_TRUE(t.s.isSimpleMode());
    EXPECT_TRUE(t.act(ReminderAction::open, utc(2025, 3, 5, 12, 0)));
    EXPECT_FALSE(t.s.isSimpleMode());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(t.s.selectedID(), std::optional<Uuid>(t.id));
}

// An action can arrive before there are any tasks to match. It has to wait for the data and then
// take effect, not be refused because the id is unknown.
TEST(AppStateReminderAction, AnActionBeforeTheFirstLoadWaitsForIt)
{
    Reminding t(Reminding::defaults(), false);
    Started<bool> call(t.s.handleReminderAction(ReminderAction::done,
                                                PlannedReminder{t.id, QStringLiteral("x"), utc(2025, 3, 5, 12, 0)},
                                                nineOClock(), QStringLiteral("local")));
    pump();
    EXPECT_FALSE(call.done());
    // One load is waiting and is answered by hand with the file the fixture built, which contains
    // the task the action names.
    ASSERT_EQ(t.h.store->pendingLoads(), 1);
    t.h.store->completeLoad(t.initial);
    pump();
    ASSERT_TRUE(call.done());
    EXPECT_TRUE(call.value());
    EXPECT_TRUE(t.task().done);
}

// The new time, 09:00 plus one hour, stays in memory although the action is answered with false.
TEST(AppStateReminderAction, AFailedSaveAnswersFalseAndKeepsTheEdit)
{
    Reminding t;
    t.h.store->setAutomaticSaves(false);
    Started<bool> call(t.s.handleReminderAction(ReminderAction::later,
                                                PlannedReminder{t.id, QStringLiteral("x"), utc(2025, 3, 5, 12, 0)},
                                                nineOClock(), std::nullopt));
    pump();
    ASSERT_EQ(t.h.store->pendingSaves(), 1);
    t.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    pump();
    // Bringing the reminders up to date tries the pending save once more.
    ASSERT_EQ(t.h.store->pendingSaves(), 1);
    // The second attempt has to fail as well; if it succeeded, the pending save would not end as
    // failed.
    t.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    pump();
    ASSERT_TRUE(call.done());
    EXPECT_FALSE(call.value());
    EXPECT_EQ(t.task().remindAt, std::optional<Instant>(utc(2025, 3, 5, 10, 0)));
    EXPECT_TRUE(t.s.pendingSaveState().isFailed());
}
