/*
 * Checks how AppState turns one task file into lists, counts, visible tasks and a selection.
 * Loaded supplies the shared fixture, and FourInInbox a small Inbox in known order for moving the
 * selection. The counting tests compare fixed numbers and then a generated file against the list
 * rules; others follow a collapsed section from the visible tasks to the stored preference, check
 * how equal sort orders are settled, and step the selection past both ends of a list.
 */
#include "ListsFixture.h"
#include "StateTestSupport.h"
#include "model/TaskLists.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Project;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Keeps the order of the tasks, so comparing two results checks the sorting as well as the
// membership.
QList<Uuid> idsOf(const QList<TodoTask>& tasks)
{
    QList<Uuid> ids;
    for (const TodoTask& task : tasks)
        ids.append(task.id);
    return ids;
}

// Today is the selected list after construction. As s is bound to what h.build() returns, h must
// be declared before it.
struct Loaded {
    ListsFixture f;
    StateHarness h;
    AppState& s;
    Loaded() : s(h.build()) { h.loadWith(f.file); }
};

// Four open Inbox tasks in a known order (by creation time).
struct FourInInbox {
    StateHarness h;
    AppState& s;
    QList<Uuid> ids;
    FourInInbox() : s(h.build())
    {
        TodoFile file;
        for (int i = 0; i < 4; ++i) {
            TodoTask task;
            task.id = fixedId(100 + i);
            task.title = QStringLiteral("task %1").arg(i);
            // One second apart, so no two creation times are equal and position i in the list is
            // always ids[i].
            task.createdAt = utc(2025, 3, 1).addingSeconds(i);
            file.tasks.append(task);
            ids.append(task.id);
        }
        // Having a due day keeps this task out of Inbox. It exists in the file without being
        // visible there, which the selection test uses.
        TodoTask elsewhere;
        elsewhere.id = fixedId(200);
        elsewhere.title = QStringLiteral("due later");
        elsewhere.due = QStringLiteral("2025-04-01");
        elsewhere.createdAt = utc(2025, 3, 1);
        file.tasks.append(elsewhere);
        h.loadWith(file);
        s.setSelection(ListSelection::inbox());
    }
};

} // namespace

TEST(AppStateLists, CountsIgnoreFiltersAndCollapse)
{
    Loaded l;
    AppState& s = l.s;
    const auto counts = [&] {
        return QList<int>{s.count(ListSelection::today()),           s.count(ListSelection::upcoming()),
                          s.count(ListSelection::inbox()),           s.count(ListSelection::completed()),
                          s.count(ListSelection::project(l.f.work)), s.count(ListSelection::project(l.f.home))};
    };
    // Today: open today + overdue (the done one is listed but not counted); Completed counts every task.
    const QList<int> expected{2, 1, 2, 3, 2, 0};
    // Work has three tasks but counts 2, since one is done. Collapsing a section must leave these
    // numbers alone, because it hides rows without changing the list.
    EXPECT_EQ(counts(), expected);

    s.toggleCompletedSection(); // collapses Today
    s.setSelection(ListSelection::project(l.f.work));
    s.toggleCompletedSection();
    EXPECT_EQ(counts(), expected);
}

// The counts take a shortcut past the list rules (no sorting, one pass); they must agree with counting the
// lists themselves, on any file and at any hour of the day.
TEST(AppStateLists, CountsAgreeWithTheListsThemselves)
{
    // The fixed seed gives the same dates, flags and project choices on each run, so a failing
    // file can be produced again.
    std::mt19937 random(7);
    TodoFile file;
    QList<Uuid> projects;
    for (int p = 0; p < 4; ++p) {
        projects.append(Uuid::generate());
        file.projects.append(Project{projects.last(), QStringLiteral("p%1").arg(p), QStringLiteral("#7048C9"), p});
    }
    const veltrum::Calendar berlin(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    // Berlin is at UTC+2 by then, so it is 01:30 on 31 March there while UTC still has the 30th. A
    // count that took the day from UTC would disagree with the lists.
    const veltrum::Instant now = utc(2025, 3, 30, 23, 30); // after midnight in Berlin, on the night clocks change
    for (int i = 0; i < 400; ++i) {
        TodoTask task;
        task.id = Uuid::generate();
        task.title = QStringLiteral("t%1").arg(i);
        task.createdAt = now.addingSeconds(-86400.0 * (random() % 30));
        // One task in five or so gets no day; the others fall up to 48 hours either side of now.
        // The cast to int comes before the subtraction because the generator's type is unsigned,
        // and 0 - 48 would wrap to a huge number.
        if (random() % 5)
            task.due = veltrum::TaskLists::dayKey(now.addingSeconds(3600.0 * (int(random() % 97) - 48)), berlin);
        // About a third are done, between 0 and 47 hours ago, so the completion times fall on both
        // sides of midnight.
        if (random() % 3 == 0) {
            task.done = true;
            task.doneAt = now.addingSeconds(-3600.0 * (random() % 48));
        }
        if (random() % 2)
            task.projectId = projects.at(int(random() % projects.size()));
        file.tasks.append(task);
    }
    // Counts every list at once; the loop below checks it next to ListCounts::count, which works
    // out one list at a time, so both have to follow the same rules.
    const ListCounts all = ListCounts::of(file, now, berlin);
    QList<ListSelection> lists{ListSelection::today(), ListSelection::upcoming(), ListSelection::inbox(),
                               ListSelection::completed()};
    for (const Uuid& project : projects)
        lists.append(ListSelection::project(project));
    for (const ListSelection& list : lists) {
        const QList<TodoTask> members = veltrum::TaskLists::tasks(list, file, now, berlin);
        // Completed counts all its members, whereas the other lists count only the open ones among
        // theirs.
        const int expected =
            list == ListSelection::completed()
                ? int(members.size())
                : int(std::count_if(members.cbegin(), members.cend(), [](const TodoTask& t) { return !t.done; }));
        EXPECT_EQ(ListCounts::count(list, file, now, berlin), expected);
        EXPECT_EQ(all.of(list), expected);
    }
    // A project the file does not know counts as zero instead of failing.
    EXPECT_EQ(all.of(ListSelection::project(Uuid::generate())), 0);
}

TEST(AppStateLists, VisibleTasksDropDoneTasksOfACollapsedSection)
{
    Loaded l;
    AppState& s = l.s;
    s.setSelection(ListSelection::project(l.f.work));
    const QList<Uuid> all = idsOf(s.visibleTasks());
    EXPECT_EQ(all.size(), 3);
    EXPECT_EQ(s.tasks(), s.baseTasks()); // no filter stored

    s.toggleCompletedSection();
    // The key is text: a prefix and the id in upper case. Keys are also written to the
    // preferences, so with another form the entries already stored would no longer match.
    EXPECT_EQ(s.collapsedCompletedLists(), QSet<QString>{QStringLiteral("project:") + l.f.work.upper()});
    EXPECT_EQ(idsOf(s.visibleTasks()), (QList<Uuid>{l.f.overdue, l.f.workOpen}));
    EXPECT_EQ(s.tasks().size(), 3); // the list itself keeps them

    s.toggleCompletedSection();
    EXPECT_EQ(idsOf(s.visibleTasks()), all);
}

TEST(AppStateLists, ToggleCompletedSectionPerListKind)
{
    // The list and the task are functions of the fixture because each row creates its own Loaded.
    struct Row {
        const char* name;
        std::function<ListSelection(const ListsFixture&)> list;
        std::function<std::optional<Uuid>(const ListsFixture&)> selected;
        bool collapses;
        bool dropsSelection;
    };
    // Only Today and projects have a section to collapse. In the other three lists the toggle does
    // nothing, even with a done task selected in Completed.
    const Row rows[] = {
        {"Today, done task selected", [](auto&) { return ListSelection::today(); },
         [](const ListsFixture& f) { return std::optional(f.doneToday); }, true, true},
        {"Today, open task selected", [](auto&) { return ListSelection::today(); },
         [](const ListsFixture& f) { return std::optional(f.openToday); }, true, false},
        {"project, done task selected", [](const ListsFixture& f) { return ListSelection::project(f.work); },
         [](const ListsFixture& f) { return std::optional(f.workDone); }, true, true},
        {"project, open task selected", [](const ListsFixture& f) { return ListSelection::project(f.work); },
         [](const ListsFixture& f) { return std::optional(f.workOpen); }, true, false},
        {"Upcoming", [](auto&) { return ListSelection::upcoming(); },
         [](const ListsFixture& f) { return std::optional(f.upcoming); }, false, false},
        {"Inbox", [](auto&) { return ListSelection::inbox(); },
         [](const ListsFixture& f) { return std::optional(f.inbox); }, false, false},
        {"Completed, done task selected", [](auto&) { return ListSelection::completed(); },
         [](const ListsFixture& f) { return std::optional(f.doneLongAgo); }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded l;
        AppState& s = l.s;
        s.setSelection(row.list(l.f));
        s.selectTask(*row.selected(l.f));
        // Makes sure the selection took hold; without it, a row that expects the selection to be
        // dropped could pass for the wrong reason.
        ASSERT_EQ(s.selectedID(), row.selected(l.f));

        s.toggleCompletedSection();
        const std::optional<QString> key = s.completedSectionKey();
        EXPECT_EQ(key.has_value(), row.collapses);
        EXPECT_EQ(s.collapsedCompletedLists().isEmpty(), !row.collapses);
        // Collapsing clears the selection and closes the details only if the selected task is
        // done, as only then does its row disappear.
        EXPECT_EQ(s.selectedID(), row.dropsSelection ? std::nullopt : row.selected(l.f));
        EXPECT_EQ(s.detailsClosed(), row.dropsSelection);
        // A preference that was never written and an empty list are treated alike, so rows that
        // collapse nothing pass either way.
        const QStringList stored =
            l.h.preferences->stringListValue(QStringLiteral("collapsedCompletedLists")).value_or(QStringList());
        EXPECT_EQ(stored, key ? QStringList{*key} : QStringList());

        // A second toggle expands again.
        s.toggleCompletedSection();
        EXPECT_TRUE(s.collapsedCompletedLists().isEmpty());
    }
}

TEST(AppStateLists, EqualOrdersSortByIdTextTheSameEveryTime)
{
    StateHarness h;
    AppState& s = h.build();
    TodoFile file;
    const Uuid a = *Uuid::parse(QStringLiteral("A0000000-0000-4000-8000-000000000000"));
    const Uuid b = *Uuid::parse(QStringLiteral("0B000000-0000-4000-8000-000000000000"));
    const Uuid c = *Uuid::parse(QStringLiteral("C0000000-0000-4000-8000-000000000000"));
    // The order number comes first: b has the smallest id text, 0B before A, yet goes last because
    // its order is 2. Between c and a, both 1, the id text decides, not their place in the file.
    file.projects = {Project{c, QStringLiteral("c"), QStringLiteral("#7048C9"), 1},
                     Project{a, QStringLiteral("a"), QStringLiteral("#7048C9"), 1},
                     Project{b, QStringLiteral("b"), QStringLiteral("#7048C9"), 2}};
    // The same rule has to hold for tags, here with a negative order.
    file.tags = {veltrum::Tag{c, QStringLiteral("c"), QStringLiteral("#7048C9"), -5, {}},
                 veltrum::Tag{a, QStringLiteral("a"), QStringLiteral("#7048C9"), -5, {}}};
    h.loadWith(file);
    const auto projectIds = [&] {
        QList<Uuid> ids;
        for (const Project& project : s.sortedProjects())
            ids.append(project.id);
        return ids;
    };
    EXPECT_EQ(projectIds(), (QList<Uuid>{a, c, b}));
    EXPECT_EQ(projectIds(), (QList<Uuid>{a, c, b}));
    ASSERT_EQ(s.sortedTags().size(), 2);
    EXPECT_EQ(s.sortedTags().first().id, a);
}

TEST(AppStateSelection, MoveSelectionClampsAndNeverWraps)
{
    struct Row {
        const char* name;
        std::optional<int> selectedIndex; // into the four tasks; -1: a task of another list
        int offset;
        int expectedIndex;
    };
    // The target is clamped to the list: +5 from index 2 would be 7 and becomes 3. With nothing
    // visible selected, a negative offset picks the last task, and zero or a positive one the
    // first. The lowest int has no positive counterpart, so the clamp must cope without negating
    // it.
    const Row rows[] = {
        {"-1 on the first", 0, -1, 0},
        {"+1 on the last", 3, 1, 3},
        {"+1 with nothing selected", std::nullopt, 1, 0},
        {"0 with nothing selected", std::nullopt, 0, 0},
        {"-1 with nothing selected", std::nullopt, -1, 3},
        {"+5 from index 2 of four", 2, 5, 3},
        {"-2 from index 2", 2, -2, 0},
        {"selected task not visible, +1", -1, 1, 0},
        {"selected task not visible, -1", -1, -1, 3},
        {"extreme offset", 1, std::numeric_limits<int>::min(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FourInInbox l;
        // A negative index selects the task with a due day, which is in the file but not in Inbox;
        // an absent index leaves nothing selected.
        if (row.selectedIndex)
            l.s.setSelectedID(*row.selectedIndex < 0 ? fixedId(200) : l.ids.at(*row.selectedIndex));
        // Closed first, so the check below shows that moving the selection opens the details.
        l.s.setDetailsClosed(true);
        l.s.moveSelection(row.offset);
        EXPECT_EQ(l.s.selectedID(), l.ids.at(row.expectedIndex));
        EXPECT_FALSE(l.s.detailsClosed());
    }
    // Nothing visible: nothing happens.
    FourInInbox l;
    // None of the five tasks is done, so Completed is empty and there is no row to move to.
    l.s.setSelection(ListSelection::completed());
    l.s.moveSelection(1);
    EXPECT_EQ(l.s.selectedID(), std::nullopt);
}
