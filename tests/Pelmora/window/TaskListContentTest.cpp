/*
 * Checks how a list selection and positions in a task list become the rows of the task list: day
 * headings, tasks and the completed heading. Most tests build content through one helper and
 * flatten it to words, so a single comparison covers order, headings and omissions. The content
 * refers to its source instead of copying tasks, so the source has to stay alive while it is read,
 * and one test changes and releases it deliberately. The last tests cover the separate rules for
 * side insets and for the placeholder of the add field.
 */
#include "window/TaskListContent.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TagFilter;
using veltrum::TodoTask;
using Kind = TaskListItem::Kind;

namespace {

// What the list shows, one word per line: "day:2025-03-06", a task's title, or "completed".
QStringList lines(const TaskListContent& content)
{
    QStringList out;
    for (const TaskListItem& item : content.items) {
        switch (item.kind) {
        case Kind::dayHeader:
            out.append(QStringLiteral("day:") + item.dayKey);
            break;
        case Kind::task:
            // Each task item has to resolve to a task here, so content is flattened before its
            // source is changed.
            out.append(content.task(item.task)->title);
            break;
        case Kind::completedHeader:
            out.append(QStringLiteral("completed"));
            break;
        }
    }
    return out;
}

TodoTask task(int id, const char* title, bool done = false, std::optional<QString> due = std::nullopt)
{
    TodoTask t = makeTask(id, QString::fromLatin1(title));
    t.done = done;
    t.due = due;
    return t;
}

// The content reads the tasks in place: `tasks` must outlive it.
TaskListContent build(const ListSelection& list, const QList<TodoTask>& tasks, bool collapsed = false)
{
    TaskListContent::Input input;
    input.list = list;
    input.source = &tasks;
    // Takes every task in source order, as if no filter were set. A test that needs a selection or
    // another order fills the positions itself.
    for (qsizetype i = 0; i < tasks.size(); ++i)
        input.positions.append(i);
    // Only Today and projects get a key, and with it a completed section. A project's key is
    // "project:" followed by its id in upper case; the other lists pass none.
    input.completedSectionKey = list.kind() == ListSelection::Kind::today ? std::optional(QStringLiteral("today"))
                                : list.isProject()
                                    ? std::optional(QStringLiteral("project:") + list.projectId()->upper())
                                    : std::nullopt;
    input.collapsed = collapsed;
    return TaskListContent::build(input);
}

} // namespace

TEST(TaskListContent, ListsWithACompletedSection)
{
    // Open and done tasks alternate, so splitting them shows: a, b, c, d with b and d done becomes
    // a, c, heading, b, d, and each part keeps its order.
    const QList<TodoTask> mixed = {task(1, "a"), task(2, "b", true), task(3, "c"), task(4, "d", true)};
    struct SectionCase {
        const char* name;
        QList<TodoTask> tasks;
        bool collapsed;
        QStringList lines;
        int doneCount;
    };
    const SectionCase cases[] = {
        {"open first, then the section in list order", mixed, false, {"a", "c", "completed", "b", "d"}, 2},
        {"collapsed: the heading alone", mixed, true, {"a", "c", "completed"}, 2},
        {"nothing done: no heading", {task(1, "a"), task(2, "b")}, false, {"a", "b"}, 0},
        {"all done: the heading first", {task(1, "a", true), task(2, "b", true)}, false, {"completed", "a", "b"}, 2},
        {"empty", {}, false, {}, 0},
    };
    // Both kinds of list with a section key must give the same result for every case. The done
    // count stays 2 when the section is collapsed, although its tasks are no longer among the
    // items.
    for (const ListSelection& list : {ListSelection::today(), ListSelection::project(windowId(900))}) {
        for (const SectionCase& c : cases) {
            SCOPED_TRACE(c.name);
            const TaskListContent content = build(list, c.tasks, c.collapsed);
            EXPECT_EQ(lines(content), c.lines);
            EXPECT_EQ(content.doneCount, c.doneCount);
        }
    }
}

TEST(TaskListContent, InboxAndCompletedAreOneRun)
{
    const QList<TodoTask> mixed = {task(1, "a"), task(2, "b", true), task(3, "c")};
    // The finished b stays between a and c, with no heading and no move to the end.
    EXPECT_EQ(lines(build(ListSelection::inbox(), mixed)), (QStringList{"a", "b", "c"}));
    // Collapsing belongs to lists with a section key; others ignore it.
    EXPECT_EQ(lines(build(ListSelection::completed(), mixed, true)), (QStringList{"a", "b", "c"}));
}

TEST(TaskListContent, UpcomingGroupsTheFilteredTasksByDay)
{
    // The filter already removed the only task of 7 March: that day has no heading.
    const QList<TodoTask> filtered = {task(1, "dentist", false, QStringLiteral("2025-03-06")),
                                      task(2, "rent", false, QStringLiteral("2025-03-06")),
                                      task(3, "trip", false, QStringLiteral("2025-03-09"))};
    const TaskListContent content = build(ListSelection::upcoming(), filtered);
    EXPECT_EQ(lines(content), (QStringList{"day:2025-03-06", "dentist", "rent", "day:2025-03-09", "trip"}));
    // Headings are not tasks: the five lines hold two days and three tasks.
    EXPECT_EQ(content.taskCount(), 3);
}

TEST(TaskListContent, ReadsTasksInPlaceAndAnswersNothingOnceTheSourceMovedOn)
{
    QList<TodoTask> source = {task(1, "a"), task(2, "b"), task(3, "c")};
    auto owner = std::make_unique<QObject>();
    TaskListContent::Input input;
    input.list = ListSelection::inbox();
    input.source = &source;
    input.sourceOwner = owner.get();
    // The content shows c and then a, so its index 0 stands for position 2 in the source and its
    // index 1 for position 0.
    input.positions = {2, 0};
    const TaskListContent content = TaskListContent::build(input);
    EXPECT_EQ(lines(content), (QStringList{"c", "a"}));

    // Edited in place: read as it is now. Removed before it: its position names another task, so nothing.
    source[2].title = QStringLiteral("c2");
    EXPECT_EQ(content.task(0)->title, QStringLiteral("c2"));
    // Removing b leaves two tasks and moves c2 from position 2 to 1. The content still holds
    // position 2, so index 0 gives null, while a at position 0 is unaffected.
    source.removeAt(1);
    EXPECT_EQ(content.task(0), nullptr);
    ASSERT_NE(content.task(1), nullptr);
    EXPECT_EQ(content.task(1)->title, QStringLiteral("a"));
    // The content has only two entries, so an index past them gives null as well.
    EXPECT_EQ(content.task(2), nullptr);
    // The owner of the source gone: nothing is read from it any more.
    owner.reset();
    // The list itself still exists and a is still at position 0, so the null can only come from
    // the owner being gone.
    EXPECT_EQ(content.task(1), nullptr);
}

TEST(TaskListContent, SideInsetsByPaneWidth)
{
    // The widths sit on both sides of each limit: 845 gives 44, 844 down to 581 gives 30, and 580
    // or less gives 20.
    const std::pair<int, int> cases[] = {{845, 44}, {844, 30}, {581, 30}, {580, 20}, {0, 20}};
    for (const auto& [width, inset] : cases)
        EXPECT_EQ(TaskListRules::sideInset(width), inset) << width;
}

TEST(TaskListContent, PlaceholderNamesTheValuesANewTaskInherits)
{
    const veltrum::Tag urgency =
        makeTag(1, QStringLiteral("Urgency"), {QStringLiteral("Urgent"), QStringLiteral("Later")});
    const veltrum::Tag area = makeTag(2, QStringLiteral("Area"), {QStringLiteral("Home"), QStringLiteral("Office")});
    const QList<veltrum::Tag> sorted = {urgency, area};
    // Builds a filter from pairs of a tag and its chosen values. They go into a hash, which keeps
    // no order, so the order of names in the placeholder has to come from the sorted tags.
    const auto filter = [](std::initializer_list<std::pair<veltrum::Uuid, QSet<veltrum::Uuid>>> entries) {
        QHash<veltrum::Uuid, QSet<veltrum::Uuid>> values;
        for (const auto& [tag, set] : entries)
            values.insert(tag, set);
        return TagFilter(values);
    };
    const QString work = QStringLiteral("Work");

    // An empty filter gives a new task no values, so the text ends after the list's name.
    EXPECT_EQ(TaskListRules::addPlaceholder(work, TagFilter(), sorted, sorted, AppLanguage::english),
              QStringLiteral("Add a task to Work"));
    EXPECT_EQ(TaskListRules::addPlaceholder(work, filter({{urgency.id, {urgency.values[0].id}}}), sorted, sorted,
                                            AppLanguage::english),
              QStringLiteral("Add a task to Work \u00B7 gets Urgent"));
    // One value on each of two tags: both, in the tags' display order, whatever order the filter holds.
    EXPECT_EQ(TaskListRules::addPlaceholder(
                  work, filter({{area.id, {area.values[1].id}}, {urgency.id, {urgency.values[0].id}}}), sorted, sorted,
                  AppLanguage::english),
              QStringLiteral("Add a task to Work \u00B7 gets Urgent, Office"));
    // Two values of one tag leave that tag out.
    EXPECT_EQ(TaskListRules::addPlaceholder(
                  work,
                  filter({{urgency.id, {urgency.values[0].id, urgency.values[1].id}}, {area.id, {area.values[0].id}}}),
                  sorted, sorted, AppLanguage::english),
              QStringLiteral("Add a task to Work \u00B7 gets Home"));
}
