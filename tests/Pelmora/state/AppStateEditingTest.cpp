/*
 * Exercises edits made through AppState on a loaded task file and checks what they do to the task,
 * the chosen list, the selected task and the details drawer. Most tests build a Loaded, which
 * pairs the fixture's ids with a state that already holds the fixture's file, then call the
 * editing methods and read the outcome back through task() and shown(). Dates and times go through
 * the harness clock and calendar, so a day such as 6 March lies on a known side of today. The last
 * two tests cover a state with no file loaded and a notice whose answer the test supplies through
 * a promise.
 */
#include "ListsFixture.h"
#include "StateTestSupport.h"

#include "model/TaskLists.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::TagFilter;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Members are initialised in declaration order, so h must stay above s, which is bound to the
// result of h.build(). The file is loaded in the constructor body, which leaves the state ready
// for edits, with Today as its list.
struct Loaded {
    ListsFixture f;
    StateHarness h;
    AppState& s;
    Loaded() : s(h.build()) { h.loadWith(f.file); }
    const TodoTask& task(const Uuid& id) const
    {
        for (const TodoTask& t : s.file().tasks) {
            if (t.id == id)
                return t;
        }
        throw std::runtime_error("no such task");
    }
    // Asks tasks(), which applies the current list's tag filter but still contains the done tasks
    // of a collapsed section.
    bool shown(const Uuid& id) const
    {
        const QList<TodoTask> list = s.tasks();
        return std::any_of(list.cbegin(), list.cend(), [&](const TodoTask& t) { return t.id == id; });
    }
};

// Takes the future by value so that the suspended coroutine owns it. A reference would dangle,
// since the hook below passes a temporary and returns before the answer exists.
QCoro::Task<bool> awaitAnswer(QFuture<bool> answer)
{
    co_return co_await answer;
}

// Noon UTC keeps the calendar day the same in zones less than twelve hours from UTC, so day(3, 6)
// becomes 2025-03-06 there.
Instant day(int month, int dayOfMonth)
{
    return utc(2025, month, dayOfMonth, 12, 0);
}

} // namespace

TEST(AppStateEditing, SetDueDateTakesTheSelectionToTheListThatShowsTheTask)
{
    // The rows reach the fixture through functions because each one runs on its own Loaded, which
    // is built only inside the loop.
    struct Row {
        const char* name;
        std::function<void(Loaded&)> arrange; // selects a list and a task
        std::function<Uuid(const Loaded&)> taskId;
        std::optional<Instant> date;
        ListSelection expectedList;
        bool staysSelected;
    };
    // Builds an arrange step that just selects a task, relying on Today being the list after
    // loading. The member pointer names the id before any fixture exists.
    const auto inToday = [](const Uuid ListsFixture::*member) {
        return [member](Loaded& l) { l.s.selectTask(l.f.*member); };
    };
    // 6 March counts as upcoming and 4 March as today or earlier. The done task gets 10 March, a
    // future day, and still goes to Completed, so being done outweighs the date.
    const Row rows[] = {
        {"later: Upcoming", inToday(&ListsFixture::openToday), [](auto& l) { return l.f.openToday; }, day(3, 6),
         ListSelection::upcoming(), true},
        {"none: Inbox", inToday(&ListsFixture::openToday), [](auto& l) { return l.f.openToday; }, std::nullopt,
         ListSelection::inbox(), true},
        {"on or before today: Today",
         [](Loaded& l) {
             // Upcoming is the list that holds this task before the edit; 4 March then takes it
             // out, and the selection has to follow it to Today.
             l.s.setSelection(ListSelection::upcoming());
             l.s.selectTask(l.f.upcoming);
         },
         [](auto& l) { return l.f.upcoming; }, day(3, 4), ListSelection::today(), true},
        {"done: Completed", inToday(&ListsFixture::doneToday), [](auto& l) { return l.f.doneToday; }, day(3, 10),
         ListSelection::completed(), true},
        {"drawer closed: the list stays",
         [](Loaded& l) {
             // The drawer is closed after selecting, so the edit meets a selected task whose
             // details are shut. The task leaves Today, the list does not follow, and the
             // selection ends empty.
             l.s.selectTask(l.f.openToday);
             l.s.setDetailsClosed(true);
         },
         [](auto& l) { return l.f.openToday; }, day(3, 6), ListSelection::today(), false},
        {"filter active: the list stays",
         [](Loaded& l) {
             // The filter value is Home, which this task carries, so it can be selected. The list
             // is held in place by having a filter at all, not by the task being hidden.
             l.s.toggleTagFilter(l.f.context, l.f.contextHome);
             l.s.selectTask(l.f.openToday);
         },
         [](auto& l) { return l.f.openToday; }, day(3, 6), ListSelection::today(), false},
        {"still in the list: no switch",
         [](Loaded& l) {
             // A project list keeps its tasks whatever their due day, so 20 March leaves the task
             // a member and there is nothing to follow.
             l.s.setSelection(ListSelection::project(l.f.work));
             l.s.selectTask(l.f.overdue);
         },
         [](auto& l) { return l.f.overdue; }, day(3, 20), ListSelection::project(ListsFixture().work), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded l;
        row.arrange(l);
        const Uuid id = row.taskId(l);
        l.s.setDueDate(id, row.date, l.h.calendar);
        EXPECT_EQ(l.s.selection().kind(), row.expectedList.kind());
        EXPECT_EQ(l.s.selectedID(), row.staysSelected ? std::optional(id) : std::nullopt);
        // The task stores a day key, not an instant. The expected key must come from the same
        // calendar that was passed to setDueDate, as another zone could give another day.
        EXPECT_EQ(l.task(id).due,
                  row.date ? std::optional(veltrum::TaskLists::dayKey(*row.date, l.h.calendar)) : std::nullopt);
        if (row.staysSelected) {
            EXPECT_TRUE(l.shown(id));
        }
    }
}

// Switching lists for a moved task must not land on a list whose own filter hides it.
TEST(AppStateEditing, SetDueDateClearsTheTargetListsFilterThatWouldHideTheTask)
{
    Loaded l;
    l.s.setSelection(ListSelection::upcoming());
    // Filters are stored per list, so this one stays with Upcoming when the selection moves on to
    // Today.
    l.s.toggleTagFilter(l.f.context, l.f.contextOffice); // Upcoming shows Office tasks only
    l.s.setSelection(ListSelection::today());
    l.s.selectTask(l.f.openToday); // tagged Home

    l.s.setDueDate(l.f.openToday, day(3, 6), l.h.calendar);
    EXPECT_EQ(l.s.selection(), ListSelection::upcoming());
    EXPECT_EQ(l.s.selectedID(), l.f.openToday);
    EXPECT_TRUE(l.shown(l.f.openToday));
    // The entry for Upcoming is removed altogether, not left behind as an empty filter.
    EXPECT_FALSE(l.s.tagFilters().contains(ListSelection::upcoming()));

    // A target filter that shows the task stays.
    Loaded k;
    k.s.setSelection(ListSelection::upcoming());
    k.s.toggleTagFilter(k.f.context, k.f.contextHome);
    k.s.setSelection(ListSelection::today());
    k.s.selectTask(k.f.openToday);
    k.s.setDueDate(k.f.openToday, day(3, 6), k.h.calendar);
    EXPECT_EQ(k.s.selection(), ListSelection::upcoming());
    EXPECT_EQ(k.s.activeTagFilter().count(), 1);
    EXPECT_TRUE(k.shown(k.f.openToday));
}

TEST(AppStateEditing, DueTimes)
{
    Loaded l;
    // Each text breaks one rule: hour above 23, one-digit hour, minute above 59, leading space,
    // trailing space. Spaces are not trimmed here as they are in titles, and a refused text leaves
    // the time unset.
    for (const char* refused : {"24:00", "9:30", "12:60", " 9:30", "09:30 "}) {
        SCOPED_TRACE(refused);
        l.s.setDueTime(l.f.openToday, QString::fromLatin1(refused));
        EXPECT_EQ(l.task(l.f.openToday).dueTime, std::nullopt);
    }
    l.s.setDueTime(l.f.openToday, QStringLiteral("23:59"));
    EXPECT_EQ(l.task(l.f.openToday).dueTime, QStringLiteral("23:59"));
    l.s.setDueTime(l.f.inbox, QStringLiteral("08:00")); // no due day
    EXPECT_EQ(l.task(l.f.inbox).dueTime, std::nullopt);

    l.s.setDueDate(l.f.openToday, day(3, 9), l.h.calendar); // a new day keeps the time
    EXPECT_EQ(l.task(l.f.openToday).dueTime, QStringLiteral("23:59"));
    // A time cannot exist without a day, so clearing the day clears the time with it.
    l.s.setDueDate(l.f.openToday, std::nullopt, l.h.calendar);
    EXPECT_EQ(l.task(l.f.openToday).dueTime, std::nullopt);
}

TEST(AppStateEditing, AddTaskInheritsWhatTheFilterPinsDown)
{
    Loaded l;
    l.s.setSelection(ListSelection::inbox());
    l.s.toggleTagFilter(l.f.context, l.f.contextHome);
    const std::optional<Uuid> pinned = l.s.addTask(QStringLiteral("  pinned  "), l.h.clock->now());
    ASSERT_TRUE(pinned);
    EXPECT_EQ(l.task(*pinned).title, QStringLiteral("pinned"));
    EXPECT_EQ(l.task(*pinned).tags, (QList<TaskTag>{TaskTag{l.f.context, l.f.contextHome}}));
    EXPECT_EQ(l.s.selectedID(), pinned);

    // Two values chosen for one tag: nothing to inherit, so the task does not match and is not selected.
    l.s.toggleTagFilter(l.f.context, l.f.contextOffice);
    // Closed beforehand so that the check below proves addTask opens the details again, even when
    // the new task is not selected.
    l.s.setDetailsClosed(true);
    const std::optional<Uuid> open = l.s.addTask(QStringLiteral("open"), l.h.clock->now());
    ASSERT_TRUE(open);
    EXPECT_TRUE(l.task(*open).tags.isEmpty());
    EXPECT_EQ(l.s.selectedID(), std::nullopt);
    EXPECT_FALSE(l.s.detailsClosed());
    EXPECT_EQ(l.s.file().tasks.last().id, *open);
    EXPECT_EQ(l.s.pendingSaveState(), PendingSaveState::scheduled());

    EXPECT_EQ(l.s.addTask(QStringLiteral(" \n\t "), l.h.clock->now()), std::nullopt);

    // A task added while Completed is shown is created done, stamped with the instant passed in;
    // otherwise it would not belong to the list it was added to.
    l.s.setSelection(ListSelection::completed());
    const std::optional<Uuid> done = l.s.addTask(QStringLiteral("done"), l.h.clock->now());
    ASSERT_TRUE(done);
    EXPECT_TRUE(l.task(*done).done);
    EXPECT_EQ(l.task(*done).doneAt, l.h.clock->now());
}

TEST(AppStateEditing, ToggleAndTheCollapsedSection)
{
    for (const bool collapsed : {true, false}) {
        SCOPED_TRACE(collapsed ? "collapsed" : "expanded");
        Loaded l;
        if (collapsed)
            l.s.toggleCompletedSection();
        l.s.selectTask(l.f.openToday);
        l.s.toggle(l.f.openToday, l.h.clock->now());
        EXPECT_TRUE(l.task(l.f.openToday).done);
        EXPECT_EQ(l.task(l.f.openToday).doneAt, l.h.clock->now());
        // With the section collapsed the newly done task drops out of view, so its selection goes
        // and the details close. Expanded, it stays visible and selected.
        EXPECT_EQ(l.s.selectedID(), collapsed ? std::nullopt : std::optional(l.f.openToday));
        EXPECT_EQ(l.s.detailsClosed(), collapsed);
    }
    Loaded l;
    l.s.toggle(l.f.doneToday, l.h.clock->now());
    EXPECT_FALSE(l.task(l.f.doneToday).done);
    EXPECT_EQ(l.task(l.f.doneToday).doneAt, std::nullopt);
}

TEST(AppStateEditing, AssignAndSubtasks)
{
    Loaded l;
    EXPECT_FALSE(l.s.assignTask(l.f.inbox, Uuid::generate()));
    EXPECT_FALSE(l.s.assignTask(Uuid::generate(), l.f.home));
    EXPECT_TRUE(l.s.assignTask(l.f.inbox, l.f.home));
    EXPECT_EQ(l.task(l.f.inbox).projectId, l.f.home);
    EXPECT_TRUE(l.s.assignTask(l.f.inbox, l.f.home)); // already there
    EXPECT_TRUE(l.s.assignTask(l.f.inbox, std::nullopt));
    EXPECT_EQ(l.task(l.f.inbox).projectId, std::nullopt);

    l.s.addSubtask(QStringLiteral("  step  "), l.f.inbox);
    l.s.addSubtask(QStringLiteral("   "), l.f.inbox);
    ASSERT_EQ(l.task(l.f.inbox).subtasks.size(), 1);
    // The id is copied, so it stays valid through the renames that follow.
    const Uuid step = l.task(l.f.inbox).subtasks.first().id;
    EXPECT_EQ(l.task(l.f.inbox).subtasks.first().title, QStringLiteral("step"));
    EXPECT_FALSE(l.s.renameSubtask(step, l.f.inbox, QStringLiteral(" \n ")));
    EXPECT_EQ(l.task(l.f.inbox).subtasks.first().title, QStringLiteral("step"));
    EXPECT_FALSE(l.s.renameSubtask(Uuid::generate(), l.f.inbox, QStringLiteral("x")));
    EXPECT_TRUE(l.s.renameSubtask(step, l.f.inbox, QStringLiteral(" first step ")));
    EXPECT_EQ(l.task(l.f.inbox).subtasks.first().title, QStringLiteral("first step"));
}

TEST(AppStateEditing, AFilterHidingTheSelectedTaskClearsIt)
{
    Loaded l;
    l.s.selectTask(l.f.openToday); // Home
    l.s.toggleTagFilter(l.f.context, l.f.contextOffice);
    EXPECT_EQ(l.s.selectedID(), std::nullopt);

    // An edit that takes a selected task out of the filter deselects it as well.
    l.s.toggleTagFilter(l.f.context, l.f.contextOffice);
    // The line before switched Office off again, so the filter now asks for Home alone and the
    // task can be selected.
    l.s.toggleTagFilter(l.f.context, l.f.contextHome);
    l.s.selectTask(l.f.openToday);
    // Office replaces Home as the task's value for this tag, so the Home filter no longer matches
    // it.
    l.s.setTaskTag(l.f.openToday, l.f.context, l.f.contextOffice);
    EXPECT_EQ(l.s.selectedID(), std::nullopt);
}

TEST(AppStateEditing, NothingChangesWhileEditingIsNotAllowed)
{
    StateHarness h;
    AppState& s = h.build(); // not loaded
    EXPECT_EQ(s.addTask(QStringLiteral("x"), h.clock->now()), std::nullopt);
    EXPECT_EQ(s.addProject(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(s.addTag(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(s.file(), TodoFile());
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle());
}

TEST(AppStateEditing, TheOfflineDataNoticeIsOfferedWithoutWaitingAndOnlyOnce)
{
    Loaded l;
    int shown = 0;
    std::shared_ptr<QPromise<bool>> answer;
    // A promise can be finished only once, so each showing makes a new one and the shared pointer
    // gives the test the latest.
    l.s.hooks().presentOfflineDataNotice = [&]() -> QCoro::Task<bool> {
        ++shown;
        answer = std::make_shared<QPromise<bool>>();
        answer->start();
        return awaitAnswer(answer->future());
    };
    ASSERT_TRUE(l.s.addTask(QStringLiteral("first"), l.h.clock->now())); // returns while the notice is open
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(l.s.addTask(QStringLiteral("second"), l.h.clock->now()));
    EXPECT_EQ(shown, 1);

    answer->addResult(false);
    answer->finish();
    // The waiting coroutine resumes through the event loop, so the preference is checked only
    // after pumping. A refusal stores nothing, which is why the third task brings the notice back.
    pump();
    EXPECT_FALSE(l.h.preferences->contains(QStringLiteral("offlineDataNoticeAcknowledged")));

    ASSERT_TRUE(l.s.addTask(QStringLiteral("third"), l.h.clock->now()));
    EXPECT_EQ(shown, 2);
    answer->addResult(true);
    answer->finish();
    pump();
    EXPECT_EQ(l.h.preferences->boolValue(QStringLiteral("offlineDataNoticeAcknowledged")), true);
    ASSERT_TRUE(l.s.addTask(QStringLiteral("fourth"), l.h.clock->now()));
    EXPECT_EQ(shown, 2);
}
