/*
 * Checks which tasks each list shows and in what order, how upcoming tasks are grouped by day, and
 * which fields a new task takes from the list it is added in. The tests build a file from a few
 * tasks, hand it over with an instant and a calendar, and compare the result by the numbers inside
 * the ids. The current time is passed in, so nothing depends on the day the tests run. What counts
 * as today follows from the instant and the calendar together, and several cases change only one
 * of the two.
 */
#include "model/TaskLists.h"
#include "model/ListSelection.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

#include <QHash>
#include <algorithm>

using namespace veltrum;
using veltrum::testing::at;
using veltrum::testing::calendarIn;
using veltrum::testing::uid;

namespace {

// Reads the number back from the last twelve digits of the id, so expected lists can be written as
// plain numbers. toInt() reads decimal and gives 0 for a text that is not, which would show up as
// a task 0.
QList<int> numbers(const QList<TodoTask>& tasks)
{
    QList<int> result;
    for (const TodoTask& task : tasks)
        result.append(task.id.upper().right(12).toInt());
    return result;
}

TodoFile fileOf(QList<TodoTask> tasks)
{
    return TodoFile{2, {}, std::move(tasks), {}};
}

// Far above the task numbers, so a project id can never equal a task id in these tests.
const Uuid projectP = uid(900);
const Uuid projectQ = uid(901);

// Wednesday 5 March 2025, 10:00 in Berlin (09:00 UTC).
const Instant now = at(2025, 3, 5, 10, 0);

// One task per membership case; the numbers are the ids.
QList<TodoTask> membershipTasks()
{
    // All tasks share one creation date, so it cannot decide the order; where day, time and
    // priority are equal, the id does.
    const Instant created = at(2025, 1, 1, 12, 0);
    return {
        {.id = uid(1), .title = "overdue", .due = "2025-03-04", .createdAt = created},
        {.id = uid(2), .title = "due today", .due = "2025-03-05", .createdAt = created},
        {.id = uid(3), .title = "due tomorrow", .due = "2025-03-06", .createdAt = created},
        {.id = uid(4),
         .title = "done today",
         .due = "2025-03-05",
         .done = true,
         .doneAt = at(2025, 3, 5, 8, 0),
         .createdAt = created},
        {.id = uid(5),
         .title = "done yesterday",
         .due = "2025-03-05",
         .done = true,
         .doneAt = at(2025, 3, 4, 23, 30),
         .createdAt = created},
        {.id = uid(6), .title = "done, no time", .due = "2025-03-05", .done = true, .createdAt = created},
        {.id = uid(7),
         .title = "done today, due next week",
         .projectId = projectP,
         .due = "2025-03-12",
         .done = true,
         .doneAt = at(2025, 3, 5, 9, 0),
         .createdAt = created},
        {.id = uid(8),
         .title = "project, undated",
         .projectId = projectP,
         .priority = Priority::low,
         .createdAt = created},
        {.id = uid(9), .title = "undated", .priority = Priority::high, .createdAt = created},
        // Just after midnight in Berlin, still the previous day in UTC.
        {.id = uid(10),
         .title = "done after midnight",
         .due = "2025-03-01",
         .done = true,
         .doneAt = at(2025, 3, 5, 0, 30),
         .createdAt = created},
    };
}

} // namespace

// Pins the text form of a day, including the zone it is taken in.
TEST(TaskLists, DayKeyPadsAndFollowsTheCalendarsZone)
{
    EXPECT_EQ(TaskLists::dayKey(at(2025, 3, 3, 12, 0), calendarIn()), "2025-03-03");
    // The year is filled up to four digits. Without that, the year 5 would sort after 2025 when
    // the keys are compared as text.
    EXPECT_EQ(TaskLists::dayKey(at(5, 1, 9, 12, 0, "UTC"), Calendar::utc()), "0005-01-09");

    // One instant, two days: 23:30 UTC on 2 March is already 00:30 on 3 March in Berlin, but only
    // 15:30 on 2 March in Los Angeles.
    const Instant lateInUtc = at(2025, 3, 2, 23, 30, "UTC");
    EXPECT_EQ(TaskLists::dayKey(lateInUtc, Calendar::utc()), "2025-03-02");
    EXPECT_EQ(TaskLists::dayKey(lateInUtc, calendarIn("Europe/Berlin")), "2025-03-03");
    EXPECT_EQ(TaskLists::dayKey(lateInUtc, calendarIn("America/Los_Angeles")), "2025-03-02");
}

TEST(TaskLists, MembershipAndOrderOfEachList)
{
    const TodoFile file = fileOf(membershipTasks());
    // Task 7 separates the lists best. It was completed today but is due on 12 March, so Today
    // leaves it out for its day and Upcoming for being done; it appears only under Completed and
    // in its project. Tasks 5 and 6 are due today, yet a completion yesterday or without a time
    // does not keep them in Today.
    const struct {
        const char* name;
        ListSelection list;
        QList<int> expected;
    } cases[] = {
        // Overdue before today's open tasks; done-today after every open task; other done tasks never.
        {"today", ListSelection::today(), {1, 2, 10, 4}},
        // A done task due next week is not upcoming.
        {"upcoming", ListSelection::upcoming(), {3}},
        // The project does not keep an undated open task out of Inbox.
        {"inbox", ListSelection::inbox(), {9, 8}},
        // Newest completion first, a missing completion time last.
        {"completed", ListSelection::completed(), {7, 4, 10, 5, 6}},
        {"project", ListSelection::project(projectP), {8, 7}},
        {"project without tasks", ListSelection::project(projectQ), {}},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong list does not hide the results of the others.
    for (const auto& c : cases)
        EXPECT_EQ(numbers(TaskLists::tasks(c.list, file, now, calendarIn())), c.expected) << c.name;
}

TEST(TaskLists, TodayDependsOnTheCalendarsDay)
{
    // At 09:00 UTC, a task completed at 23:30 UTC the evening before was not completed today.
    const TodoFile file = fileOf(membershipTasks());
    // Task 10 drops out, as its 00:30 in Berlin is 23:30 UTC on 4 March. Task 4, completed at
    // 07:00 UTC, stays.
    EXPECT_EQ(numbers(TaskLists::tasks(ListSelection::today(), file, now, Calendar::utc())), (QList<int>{1, 2, 4}));

    // The autumn change makes a 25-hour day: completed at 00:01, it is still today at 23:59.
    const Instant lateNow = at(2025, 10, 26, 23, 59);
    // From 00:01 to 23:59 on this date 24 hours and 58 minutes pass, so a test for "less than 24
    // hours ago" would lose the task. Only comparing calendar days keeps it.
    const TodoFile early =
        fileOf({{.id = uid(1), .due = "2025-10-26", .done = true, .doneAt = at(2025, 10, 26, 0, 1), .createdAt = now}});
    EXPECT_EQ(TaskLists::tasks(ListSelection::today(), early, lateNow, calendarIn()).size(), 1);
}

TEST(TaskLists, OpenTasksComeFirstThenDayTimePriorityCreationAndId)
{
    const Instant created = at(2025, 1, 1, 12, 0);
    const Instant earlier = at(2024, 12, 1, 12, 0);
    // All tasks belong to one project, because a project list shows open and done, dated and
    // undated tasks together, so every sort key can be seen in one result.
    const auto task = [&](int n, bool done, std::optional<QString> due, std::optional<QString> time, Priority priority,
                          Instant createdAt) {
        return TodoTask{.id = uid(n),
                        .projectId = projectP,
                        .due = due,
                        .dueTime = time,
                        .priority = priority,
                        .done = done,
                        .createdAt = createdAt};
    };
    const QList<TodoTask> tasks = {
        task(1, false, "2025-03-05", "09:00", Priority::low, created),
        task(2, false, "2025-03-05", "14:30", Priority::high, created),
        task(3, false, "2025-03-05", std::nullopt, Priority::high, created),
        task(4, false, "2025-03-05", "09:00", Priority::high, created),
        task(5, false, "2025-03-04", std::nullopt, Priority::low, created),
        task(6, false, std::nullopt, std::nullopt, Priority::high, created),
        task(7, false, "2025-03-05", "09:00", Priority::high, created),
        task(8, false, "2025-03-05", "09:00", Priority::high, earlier),
        task(9, true, "2025-03-01", std::nullopt, Priority::low, created),
        task(11, true, std::nullopt, std::nullopt, Priority::high, earlier),
        task(12, false, "2025-03-05", "09:00", Priority::medium, created),
    };
    // Task 5 has the earliest day. At 09:00 on the 5th come the high ones, 8 for its earlier
    // creation and then 4 before 7 by id, followed by 12 (medium) and 1 (low). Next are 2 at 14:30
    // and 3 without a time, then 6 without a day. The done tasks 9 and 11 close the list, although
    // 9 has the earliest day of all.
    const QList<int> expected = {5, 8, 4, 7, 12, 1, 2, 3, 6, 9, 11};

    // The order is total, so neither the file order nor the sort may change it.
    QList<TodoTask> shuffled = tasks;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(numbers(TaskLists::tasks(ListSelection::project(projectP), fileOf(shuffled), now, calendarIn())),
                  expected);
        std::reverse(shuffled.begin(), shuffled.end());
        std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
    }
}

TEST(TaskLists, CompletedTiesFallBackToCreationThenId)
{
    // Tasks 4 and 5 agree in completion and creation, so the id decides. The three without a
    // completion time follow: 2 was created a day before the others, then 1 comes before 3 by id.
    // Completions run newest first, but these ties run oldest first.
    const Instant doneAt = at(2025, 3, 5, 9, 0);
    const QList<TodoTask> tasks = {
        {.id = uid(3), .done = true, .createdAt = at(2025, 1, 2)},
        {.id = uid(2), .done = true, .createdAt = at(2025, 1, 1)},
        {.id = uid(1), .done = true, .createdAt = at(2025, 1, 2)},
        {.id = uid(5), .done = true, .doneAt = doneAt, .createdAt = at(2025, 1, 3)},
        {.id = uid(4), .done = true, .doneAt = doneAt, .createdAt = at(2025, 1, 3)},
    };
    EXPECT_EQ(numbers(TaskLists::tasks(ListSelection::completed(), fileOf(tasks), now, calendarIn())),
              (QList<int>{4, 5, 2, 1, 3}));
}

TEST(TaskLists, StoredStandInTextsKeepTheOrderTotal)
{
    // A due text equal to the stand-in of a missing day must not tie: the next keys decide.
    const QList<TodoTask> tasks = {
        {.id = uid(1), .projectId = projectP, .due = "9999", .priority = Priority::low, .createdAt = now},
        {.id = uid(2), .projectId = projectP, .priority = Priority::high, .createdAt = now},
        {.id = uid(3), .projectId = projectP, .due = "9999", .priority = Priority::medium, .createdAt = now},
    };
    QList<TodoTask> inProject = tasks;
    // Rotating by one three times brings each of the three tasks to the front once. If the order
    // called two of them equal, they could come out as the rotation left them, and one of the
    // rounds would fail.
    for (int shift = 0; shift < 3; ++shift) {
        std::rotate(inProject.begin(), inProject.begin() + 1, inProject.end());
        EXPECT_EQ(numbers(TaskLists::tasks(ListSelection::project(projectP), fileOf(inProject), now, calendarIn())),
                  (QList<int>{2, 3, 1}));
    }
}

TEST(TaskLists, UpcomingGroupsOneSectionPerLaterDay)
{
    const Instant created = at(2025, 1, 1);
    // Only 1, 2, 3 and 6 may appear: 4 is due today, and 5 is done. As 5 is the only task on 8
    // March, that day must not get an empty section.
    const TodoFile file = fileOf({
        {.id = uid(1), .due = "2025-03-07", .createdAt = created},
        {.id = uid(2), .due = "2025-03-06", .createdAt = created},
        {.id = uid(3), .due = "2025-03-07", .dueTime = "14:00", .createdAt = created},
        {.id = uid(4), .due = "2025-03-05", .createdAt = created},
        {.id = uid(5), .due = "2025-03-08", .done = true, .createdAt = created},
        {.id = uid(6), .due = "2025-03-07", .priority = Priority::high, .createdAt = created},
    });
    const QList<TaskDayGroup> groups = TaskLists::upcomingGroups(file, now, calendarIn());
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].id, "2025-03-06");
    EXPECT_EQ(numbers(groups[0].tasks), (QList<int>{2}));
    EXPECT_EQ(groups[1].id, "2025-03-07");
    // Task 3 leads because it has a time, then the high priority puts 6 before 1.
    EXPECT_EQ(numbers(groups[1].tasks), (QList<int>{3, 6, 1}));

    EXPECT_TRUE(TaskLists::upcomingGroups(fileOf({}), now, calendarIn()).isEmpty());
    // tasks[3] is the task due today; on its own it must give no group at all, not one for today.
    EXPECT_TRUE(TaskLists::upcomingGroups(fileOf({file.tasks[3]}), now, calendarIn()).isEmpty());
}

TEST(TaskLists, NewTaskTakesTheShownListsDefaults)
{
    const struct {
        const char* name;
        ListSelection list;
        // Inside the struct this name hides the constant of the same name, but the rows below
        // still use the constant.
        Instant now;
        std::optional<QString> due;
        bool done;
        std::optional<Uuid> projectId;
    } cases[] = {
        {"today", ListSelection::today(), now, "2025-03-05", false, std::nullopt},
        {"today, late evening", ListSelection::today(), at(2025, 3, 5, 23, 59), "2025-03-05", false, std::nullopt},
        {"upcoming", ListSelection::upcoming(), now, "2025-03-06", false, std::nullopt},
        {"upcoming, end of January", ListSelection::upcoming(), at(2025, 1, 31, 22, 30), "2025-02-01", false,
         std::nullopt},
        {"upcoming, 28 February of a leap year", ListSelection::upcoming(), at(2024, 2, 28, 12, 0), "2024-02-29", false,
         std::nullopt},
        {"upcoming, 28 February", ListSelection::upcoming(), at(2025, 2, 28, 12, 0), "2025-03-01", false, std::nullopt},
        {"upcoming, end of year", ListSelection::upcoming(), at(2024, 12, 31, 23, 30), "2025-01-01", false,
         std::nullopt},
        {"upcoming, day of the spring change", ListSelection::upcoming(), at(2025, 3, 30, 1, 30), "2025-03-31", false,
         std::nullopt},
        {"inbox", ListSelection::inbox(), now, std::nullopt, false, std::nullopt},
        {"completed", ListSelection::completed(), now, std::nullopt, true, std::nullopt},
        {"project", ListSelection::project(projectP), now, std::nullopt, false, projectP},
    };
    // For Upcoming the due day is the next calendar day, and the rows take it over the end of a
    // month and a year, to 29 February in 2024 but 1 March in 2025, and past the 23-hour day of 30
    // March.
    for (const auto& c : cases) {
        // The ends are trimmed, while the no-break space between the words has to survive.
        const std::optional<TodoTask> task = TaskLists::newTask(" Call\u00A0Ana \n", c.list, c.now, calendarIn());
        ASSERT_TRUE(task) << c.name;
        EXPECT_EQ(task->title, "Call\u00A0Ana") << c.name;
        EXPECT_EQ(task->due, c.due) << c.name;
        EXPECT_EQ(task->done, c.done) << c.name;
        // Only a task added under Completed gets a completion time, and it is exactly the instant
        // passed in.
        EXPECT_EQ(task->doneAt, c.done ? std::optional<Instant>(c.now) : std::nullopt) << c.name;
        EXPECT_EQ(task->projectId, c.projectId) << c.name;
        EXPECT_EQ(task->createdAt, c.now) << c.name;
        EXPECT_EQ(task->priority, Priority::low) << c.name;
        EXPECT_TRUE(task->notes.isEmpty()) << c.name;
        EXPECT_FALSE(task->dueTime || task->remindAt) << c.name;
        EXPECT_TRUE(task->subtasks.isEmpty() && task->tags.isEmpty()) << c.name;
        EXPECT_FALSE(task->id.isNull()) << c.name;

        // The new task shows up at once in the list it was added in.
        const QList<TodoTask> shown = TaskLists::tasks(c.list, fileOf({*task}), c.now, calendarIn());
        EXPECT_EQ(shown.size(), 1) << c.name;
    }
}

TEST(TaskLists, NewTaskNeedsATitleAndGetsAFreshId)
{
    // The last text holds no ASCII blank, so a check that knows only ASCII whitespace would accept
    // it as a title.
    for (const QString& blank : {QString(), QString(" "), QString(" \n\t\r "), QString("\u3000\u2028\u00A0")})
        EXPECT_FALSE(TaskLists::newTask(blank, ListSelection::inbox(), now, calendarIn()));
    // Both calls get the same title, list and instant, so the ids can differ only because each
    // call makes a new one.
    const auto a = TaskLists::newTask("a", ListSelection::inbox(), now, calendarIn());
    const auto b = TaskLists::newTask("a", ListSelection::inbox(), now, calendarIn());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
}

TEST(ListSelection, EqualityAndHashTellEveryListApart)
{
    const QList<ListSelection> lists = {ListSelection::today(),         ListSelection::upcoming(),
                                        ListSelection::inbox(),         ListSelection::completed(),
                                        ListSelection::project(uid(1)), ListSelection::project(uid(2))};
    // Inserting under an equal key replaces the entry, so if two of the lists compared equal, the
    // size would fall below six. Equal hashes alone would not matter, since QHash still compares
    // the keys.
    QHash<ListSelection, int> keyed;
    for (qsizetype i = 0; i < lists.size(); ++i)
        keyed.insert(lists[i], int(i));
    EXPECT_EQ(keyed.size(), lists.size());
    for (qsizetype i = 0; i < lists.size(); ++i) {
        // The fallback -1 keeps a list that is not found from passing as index 0.
        EXPECT_EQ(keyed.value(lists[i], -1), i);
        // Every pair is compared in both directions and each list with itself, so a one-sided
        // comparison is noticed too.
        for (qsizetype j = 0; j < lists.size(); ++j)
            EXPECT_EQ(lists[i] == lists[j], i == j) << i << " " << j;
    }
    EXPECT_EQ(ListSelection::project(uid(1)), ListSelection::project(uid(1)));
    // Equal lists must have equal hashes, or a lookup with a newly made selection could miss its
    // entry.
    EXPECT_EQ(qHash(ListSelection::project(uid(1))), qHash(ListSelection::project(uid(1))));
    EXPECT_EQ(ListSelection::project(uid(7)).projectId(), uid(7));
    EXPECT_FALSE(ListSelection::today().projectId());
}
