/*
 * Drives AppState::addQuickTask over a scripted store, sync controller and reminder scheduler, and
 * checks the task file, the recorded saves and the caller's answer. The fixture loads a starter
 * file at a fixed clock time, and its add() starts the coroutine, pumps the event loop and expects
 * the call to be finished. Tests that have to stop halfway, at the permission prompt or at an
 * unanswered save, hold the started call themselves, release or fail the held step and pump again.
 * The last test uses a real store and reads the result back through a second one.
 */
#include "StateTestSupport.h"
#include "storage/Store.h"
#include "storage/StoreError.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::Priority;
using veltrum::QuickParseResult;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Both the harness clock and the usual "now" of the caller; tests move the caller's time away from
// it to show which of the two a rule uses.
Instant clockNow()
{
    return utc(2025, 3, 5, 10, 0);
}

// Sets the title alone, so the other fields keep their defaults and each test adds just what it is
// about.
QuickParseResult line(const QString& title)
{
    QuickParseResult result;
    result.title = title;
    return result;
}

// A loaded state at 10:00 UTC with one project and one task selected in the inbox; saves answered at once.
struct Quick {
    StateHarness h;
    // Initialised from h in the constructor's initialiser list, so h has to stay declared above
    // it.
    AppState& s;
    Uuid project;
    Uuid existing;
    int notices = 0;

    explicit Quick(StateHarness::Options options = defaults()) : h(options), s(h.build())
    {
        TodoFile file = TodoFile::starter();
        veltrum::Project p;
        p.id = Uuid::generate();
        p.name = QStringLiteral("Errands");
        p.color = veltrum::Project::palette().first();
        file.projects.append(p);
        project = p.id;
        TodoTask task;
        task.id = Uuid::generate();
        task.title = QStringLiteral("already here");
        task.createdAt = utc(2025, 3, 1);
        file.tasks.append(task);
        existing = task.id;
        // Loading comes before the selection below, because the task has to be in the state's file
        // before it can be selected.
        h.loadWith(file);
        // The store now answers saves by itself, which lets add() expect a finished call after one
        // pump. A test that needs a pending save turns this off again.
        h.store->setAutomaticSaves(true);
        s.setSelection(ListSelection::inbox());
        s.selectTask(existing);
        // The hook captures this, so the fixture must stay at the address where it was built: use
        // it as a local and do not copy or move it.
        s.hooks().presentReminderNotice = [this](QString, QString) -> QCoro::Task<bool> {
            ++notices;
            return no();
        };
    }
    static StateHarness::Options defaults()
    {
        StateHarness::Options options;
        options.now = clockNow();
        options.withSync = true;
        return options;
    }
    // A coroutine of its own, so that the hook lambda only passes the task on and no coroutine
    // depends on the lambda's captures.
    static QCoro::Task<bool> no() { co_return false; }

    // Fits only cases where nothing is held back. If the call is still waiting, the expectation
    // fails and nullopt is returned, so the value of an unfinished call is not read.
    std::optional<Uuid> add(QuickParseResult result, Instant now = clockNow(),
                            std::optional<QString> space = std::nullopt)
    {
        Started<std::optional<Uuid>> call(s.addQuickTask(std::move(result), now, std::move(space)));
        pump();
        EXPECT_TRUE(call.done());
        return call.done() ? call.value() : std::nullopt;
    }
    // Returns a copy, which stays valid when a later edit changes the list, or nullopt for an id
    // that is not in the file.
    std::optional<TodoTask> task(const Uuid& id) const
    {
        for (const TodoTask& each : s.file().tasks) {
            if (each.id == id)
                return each;
        }
        return std::nullopt;
    }
};

} // namespace

TEST(AppStateQuickAdd, BuildsTheTaskFromTheParsedLine)
{
    Quick t;
    // The blanks and the newline around the title have to be trimmed, leaving "buy stamps".
    QuickParseResult result = line(QStringLiteral("  buy stamps \n"));
    result.due = QStringLiteral("2025-03-07");
    result.dueTime = QStringLiteral("16:30");
    result.projectId = t.project;
    result.priority = Priority::high;
    // A warning must neither stop the add nor end up in the notes, which are expected to be empty.
    result.warnings = QStringList{QStringLiteral("ignored")};
    // 09:59:55 against a clock at 10:00:00: createdAt can match only if the caller's time is
    // stored and not the clock's.
    const Instant typedAt = clockNow().addingSeconds(-5);
    const std::optional<Uuid> id = t.add(result, typedAt);
    ASSERT_TRUE(id);
    const std::optional<TodoTask> task = t.task(*id);
    ASSERT_TRUE(task);
    EXPECT_EQ(t.s.file().tasks.last().id, *id);
    EXPECT_EQ(task->title, QStringLiteral("buy stamps"));
    EXPECT_EQ(task->projectId, std::optional<Uuid>(t.project));
    EXPECT_EQ(task->due, result.due);
    EXPECT_EQ(task->dueTime, result.dueTime);
    EXPECT_EQ(task->priority, Priority::high);
    EXPECT_EQ(task->createdAt, typedAt);
    EXPECT_FALSE(task->done);
    EXPECT_TRUE(task->notes.isEmpty() && task->subtasks.isEmpty() && task->tags.isEmpty());
    // Saved before the answer; the view is left as it was.
    EXPECT_TRUE(t.s.pendingSaveState().isIdle());
    ASSERT_FALSE(t.h.store->saves().isEmpty());
    EXPECT_EQ(t.h.store->saves().last().file.tasks.last().id, *id);
    EXPECT_EQ(t.s.selection(), ListSelection::inbox());
    EXPECT_EQ(t.s.selectedID(), std::optional<Uuid>(t.existing));
}

TEST(AppStateQuickAdd, ResolvesProjectPriorityAndReminderOrAddsNothing)
{
    // The defaults describe a low priority task with no project and no reminder. When added is
    // false the last three fields are not looked at, but permissionRequests still is.
    struct Expect {
        bool added;
        int permissionRequests;
        bool inProject = false;
        Priority priority = Priority::low;
        bool keepsReminder = false;
    };
    struct Case {
        const char* name;
        // Takes the fixture because the project's id is generated when Quick is built, which
        // happens inside the loop.
        std::function<QuickParseResult(Quick&)> result;
        Instant now; // the caller's; reminders are judged against the clock
        std::optional<QString> space;
        Expect expect;
    };
    // One hour either side of the clock. A reminder at 10:01 typed at "11:00" is behind the
    // caller's time but ahead of the clock, so it is kept. One at 09:59 typed at "09:00" is ahead
    // of the caller's time but behind the clock, so it is dropped while the task is still added.
    const Instant typedLongAgo = clockNow().addingSeconds(-3600);
    const Instant typedLater = clockNow().addingSeconds(3600);
    const QList<Case> cases = {
        {"blank title", [](Quick&) { return line(QStringLiteral(" \t\n ")); }, clockNow(), {}, {false, 0}},
        {"blank title with a reminder",
         [](Quick&) {
             QuickParseResult r = line(QStringLiteral("  "));
             // The reminder alone would bring up the prompt, so zero requests shows that the title
             // is checked first.
             r.remindAt = clockNow().addingSeconds(60);
             return r;
         },
         clockNow(),
         {},
         {false, 0}},
        {"another space expected",
         [](Quick&) { return line(QStringLiteral("a")); },
         clockNow(),
         QStringLiteral("account:someone"),
         {false, 0}},
        {"this space expected",
         [](Quick&) { return line(QStringLiteral("a")); },
         clockNow(),
         QStringLiteral("local"),
         {true, 0}},
        {"deleted project",
         [](Quick&) {
             QuickParseResult r = line(QStringLiteral("a"));
             // A fresh id matches no project in the file: the task is added all the same, without
             // a project.
             r.projectId = Uuid::generate();
             return r;
         },
         clockNow(),
         {},
         {true, 0, false}},
        {"kept project",
         [](Quick& t) {
             QuickParseResult r = line(QStringLiteral("a"));
             r.projectId = t.project;
             r.priority = Priority::medium;
             return r;
         },
         clockNow(),
         {},
         {true, 0, true, Priority::medium}},
        {"reminder a minute ahead",
         [](Quick&) {
             QuickParseResult r = line(QStringLiteral("a"));
             r.remindAt = clockNow().addingSeconds(60);
             return r;
         },
         typedLater,
         {},
         {true, 1, false, Priority::low, true}},
        {"reminder a minute behind",
         [](Quick&) {
             QuickParseResult r = line(QStringLiteral("a"));
             r.remindAt = clockNow().addingSeconds(-60);
             return r;
         },
         typedLongAgo,
         {},
         {true, 0, false, Priority::low, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that requests and tasks from an earlier case do not count.
        Quick t;
        const QuickParseResult result = c.result(t);
        const qsizetype before = t.s.file().tasks.size();
        const std::optional<Uuid> id = t.add(result, c.now, c.space);
        EXPECT_EQ(t.h.reminders->permissionRequests(), c.expect.permissionRequests);
        if (!c.expect.added) {
            EXPECT_EQ(id, std::nullopt);
            EXPECT_EQ(t.s.file().tasks.size(), before);
            continue;
        }
        // Guards the dereference below. A failed ASSERT leaves the whole test, so the cases after
        // this one are not run either.
        ASSERT_TRUE(id);
        const std::optional<TodoTask> task = t.task(*id);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->projectId, c.expect.inProject ? std::optional<Uuid>(t.project) : std::nullopt);
        EXPECT_EQ(task->priority, c.expect.priority);
        EXPECT_EQ(task->remindAt, c.expect.keepsReminder ? result.remindAt : std::nullopt);
    }
}

// The prompt leaves a gap in which the user can switch accounts. The space has to be compared
// again after it, even though this caller named no expected space.
TEST(AppStateQuickAdd, AddsNothingWhenTheSpaceChangesDuringThePermissionPrompt)
{
    Quick t;
    t.h.reminders->setHoldingPermission(true);
    QuickParseResult result = line(QStringLiteral("call the bank"));
    result.remindAt = clockNow().addingSeconds(60);
    const TodoFile before = t.s.file();
    Started<std::optional<Uuid>> call(t.s.addQuickTask(result, clockNow(), std::nullopt));
    pump();
    // Shows that the call is parked at the prompt, so the switch below really happens in the gap.
    ASSERT_EQ(t.h.reminders->heldPermissionRequests(), 1);
    // All three values are set before the release, so the resumed call meets a complete account
    // space.
    t.h.sync->setActive(true);
    t.h.sync->setActiveID(QStringLiteral("acc1"));
    t.h.sync->setActiveOrigin(QStringLiteral("https://api.example.com"));
    t.h.reminders->releasePermission();
    pump();
    ASSERT_TRUE(call.done());
    EXPECT_EQ(call.value(), std::nullopt);
    EXPECT_EQ(t.s.file(), before);
}

// The reminder time belongs to the task and is kept even when nothing can deliver it; a refusal
// only adds a notice.
TEST(AppStateQuickAdd, AFutureReminderStaysWhenPermissionIsRefusedOrThereIsNoScheduler)
{
    QuickParseResult result = line(QStringLiteral("stretch"));
    result.remindAt = clockNow().addingSeconds(600);

    Quick refused;
    refused.h.reminders->setPermissionAnswer(ReminderAuthorization::denied);
    refused.h.reminders->setMessage(QStringLiteral("Notifications are turned off."));
    const std::optional<Uuid> id = refused.add(result);
    ASSERT_TRUE(id);
    EXPECT_EQ(refused.task(*id)->remindAt, result.remindAt);
    EXPECT_EQ(refused.notices, 1); // after the save

    StateHarness::Options options = Quick::defaults();
    options.withReminders = false;
    Quick without(options);
    const std::optional<Uuid> kept = without.add(result);
    ASSERT_TRUE(kept);
    EXPECT_EQ(without.task(*kept)->remindAt, result.remindAt);
}

// A save that fails does not take the task back: it stays in memory, its id is answered, and the
// failure shows in the pending save state.
TEST(AppStateQuickAdd, AFailedSaveStillAnswersTheNewTaskAndShowsNoNotice)
{
    Quick t;
    // Denied together with a message would normally bring up a notice, so the zero at the end
    // comes from the failed save.
    t.h.reminders->setAuthorization(ReminderAuthorization::denied);
    t.h.reminders->setMessage(QStringLiteral("Notifications are turned off."));
    t.h.store->setAutomaticSaves(false);
    QuickParseResult result = line(QStringLiteral("pay rent"));
    result.remindAt = clockNow().addingSeconds(600);
    Started<std::optional<Uuid>> call(t.s.addQuickTask(result, clockNow(), std::nullopt));
    pump();
    ASSERT_EQ(t.h.store->pendingSaves(), 1);
    t.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    pump();
    ASSERT_TRUE(call.done());
    // The value is itself an optional, so this checks that an id came back and not merely that the
    // call ended.
    ASSERT_TRUE(call.value());
    EXPECT_TRUE(t.task(*call.value()));
    EXPECT_TRUE(t.s.pendingSaveState().isFailed());
    EXPECT_EQ(t.notices, 0);
}

TEST(AppStateQuickAdd, TheTaskIsOnDiskWhenTheCallReturns)
{
    StateHarness::Options options = Quick::defaults();
    options.withSync = false;
    StateHarness h(options);
    // Has to be chosen before build() makes the state over the harness's store.
    h.useRealStore();
    AppState& s = h.build();
    Started<void> loading(s.load());
    // The real store's work is not answered by the test, so a single pump may be too short; this
    // pumps until the load has ended.
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    ASSERT_TRUE(s.canEdit());

    Started<std::optional<Uuid>> call(s.addQuickTask(line(QStringLiteral("on disk")), clockNow(), std::nullopt));
    ASSERT_TRUE(pumpUntil([&] { return call.done(); }));
    ASSERT_TRUE(call.value());
    // A separate store over the same folder reads the files, so nothing held in memory by s can
    // satisfy the checks. There is no flush in between, which is what the test is about.
    const TodoFile stored =
        veltrum::Store::forRoot(h.folder.file(QStringLiteral("data")), h.clock, &h.log.log())->load().result();
    ASSERT_FALSE(stored.tasks.isEmpty());
    EXPECT_EQ(stored.tasks.last().id, *call.value());
    EXPECT_EQ(stored.tasks.last().title, QStringLiteral("on disk"));
}
