/*
 * Checks the plain data a task row is drawn from, without making a widget. A table drives
 * TaskRowMeta::make: each case shapes a fresh task, picks a list and perhaps a project, and
 * compares the result field by field with an expected value. The moment, calendar and language are
 * passed in, so the results do not depend on the machine's clock or locale. Two further tests
 * cover how the calendar decides which day is today, and how blank titles are worded in the row
 * and in the drag preview.
 */
#include "window/TaskRowMeta.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Priority;
using veltrum::Project;
using veltrum::TodoTask;
using Ink = TaskRowMeta::Ink;

namespace {

// Wednesday 5 March 2025, 10:00 UTC.
const veltrum::Instant today = at(2025, 3, 5, 10);
// The project handed to make when a case sets withProject. Its id also serves in the shape
// functions and in the case for a project's own list.
const Project work{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0};

// One line of the table. The name goes into the failure trace, shape turns a plain task into the
// case's task, and expected is the whole result.
struct MetaCase {
    const char* name;
    ListSelection list;
    std::function<void(TodoTask&)> shape;
    // Kept apart from the task's projectId because make takes the project as its own argument.
    // That allows a task whose projectId is set while no project is passed, as when the project is
    // gone.
    bool withProject;
    TaskRowMeta expected;
};

// The expectations start from a plain open task named "Pay rent" and say only what differs.
TaskRowMeta plain(std::function<void(TaskRowMeta&)> change)
{
    // A default-constructed meta stands for a row with no marks, so a field that change leaves
    // alone is expected to keep its default.
    TaskRowMeta meta;
    meta.title = QStringLiteral("Pay rent");
    change(meta);
    return meta;
}

// The fixed grey label for a task without a project to show. Today uses it for tasks with no
// project; Inbox uses it only if the task has a projectId but no project was passed.
const TaskRowMeta::ProjectLabel inboxLabel{QColor(0x8B, 0x93, 0xA1), QStringLiteral("Inbox")};
// The same colour as the project's "#7048C9", written as components, so the label is checked
// against a parsed colour.
const TaskRowMeta::ProjectLabel workLabel{QColor(0x70, 0x48, 0xC9), QStringLiteral("Work")};

} // namespace

TEST(TaskRowMeta, FollowsTheRulesOfEachList)
{
    // The lambdas capture nothing: work and the two labels live at namespace scope and can be used
    // directly.
    const MetaCase cases[] = {
        {"done high task: no flag, muted bell, struck muted title", ListSelection::inbox(),
         [](TodoTask& t) {
             t.done = true;
             t.priority = Priority::high;
             // An hour before the test's moment, on a task that is already done. The bell stays in
             // the row but loses its accent and changes its wording.
             t.remindAt = at(2025, 3, 5, 9);
         },
         false, plain([](TaskRowMeta& m) {
             m.struckThrough = true;
             m.titleInk = Ink::muted;
             m.bell = TaskRowMeta::Bell{Ink::muted, QStringLiteral("Inactive reminder")};
         })},
        {"open high task with a reminder: flag and accent bell", ListSelection::inbox(),
         [](TodoTask& t) {
             t.priority = Priority::high;
             // A day ahead on an open task, which gives the bell its accent ink.
             t.remindAt = at(2025, 3, 6, 9);
         },
         false, plain([](TaskRowMeta& m) {
             m.flag = true;
             m.bell = TaskRowMeta::Bell{Ink::accentInk, QStringLiteral("Has reminder")};
         })},
        {"low and medium priority show no flag", ListSelection::inbox(),
         [](TodoTask& t) { t.priority = Priority::low; }, false, plain([](TaskRowMeta&) {})},
        {"Today hides today's label but keeps the time", ListSelection::today(),
         [](TodoTask& t) {
             // Due on the very day of the Today list, so the label would repeat what the list says
             // and is left out. The time still tells something and stays.
             t.due = QStringLiteral("2025-03-05");
             t.dueTime = QStringLiteral("09:30");
         },
         false, plain([](TaskRowMeta& m) {
             m.project = inboxLabel;
             m.dueTime = QStringLiteral("9:30 AM"); // the English clock, as the time field shows it
         })},
        {"yesterday's open task is late", ListSelection::today(),
         [](TodoTask& t) { t.due = QStringLiteral("2025-03-04"); }, false, plain([](TaskRowMeta& m) {
             m.project = inboxLabel;
             // The form is month, day and short weekday without leading zeros. The high ink is
             // what marks the task as late.
             m.due = TaskRowMeta::DueLabel{QStringLiteral("3.4 Tue"), Ink::high};
         })},
        {"last week's done task is muted, not late", ListSelection::completed(),
         [](TodoTask& t) {
             // A week before the test's day. Were the task open, this would be late as in the case
             // above; being done takes precedence and keeps the ink muted.
             t.due = QStringLiteral("2025-02-26");
             t.done = true;
         },
         true, plain([](TaskRowMeta& m) {
             m.struckThrough = true;
             m.titleInk = Ink::muted;
             // The shape function sets no projectId here, so the label comes from the project
             // argument alone.
             m.project = workLabel;
             m.due = TaskRowMeta::DueLabel{QStringLiteral("2.26 Wed"), Ink::muted};
         })},
        {"Inbox names today and tomorrow in words", ListSelection::inbox(),
         [](TodoTask& t) { t.due = QStringLiteral("2025-03-06"); }, false, plain([](TaskRowMeta& m) {
             // 6 March is one day after the test's 5 March, so the word replaces the numeric form.
             m.due = TaskRowMeta::DueLabel{QStringLiteral("Tomorrow"), Ink::muted};
         })},
        {"another year carries the year", ListSelection::inbox(),
         [](TodoTask& t) { t.due = QStringLiteral("2026-01-02"); }, false, plain([](TaskRowMeta& m) {
             // The year is put in front because it differs from the current one: 2026-01-02
             // becomes "2026.1.2 Fri".
             m.due = TaskRowMeta::DueLabel{QStringLiteral("2026.1.2 Fri"), Ink::muted};
         })},
        {"Upcoming shows no due label, only the time", ListSelection::upcoming(),
         [](TodoTask& t) {
             t.due = QStringLiteral("2025-03-07");
             t.dueTime = QStringLiteral("14:00");
         },
         true, plain([](TaskRowMeta& m) {
             // A list of several projects still names the project, while the due day is dropped
             // even though it is two days ahead. The stored 14:00 turns into the English
             // twelve-hour form.
             m.project = workLabel;
             m.dueTime = QStringLiteral("2:00 PM");
         })},
        {"a time without a day is not shown", ListSelection::inbox(),
         [](TodoTask& t) { t.dueTime = QStringLiteral("08:00"); }, false, plain([](TaskRowMeta&) {})},
        {"Inbox hides a missing project", ListSelection::inbox(), [](TodoTask&) {}, false, plain([](TaskRowMeta&) {})},
        {"Inbox names a task's project", ListSelection::inbox(), [](TodoTask& t) { t.projectId = work.id; }, true,
         plain([](TaskRowMeta& m) { m.project = workLabel; })},
        {"a project whose project is gone shows the grey Inbox label", ListSelection::inbox(),
         [](TodoTask& t) { t.projectId = windowId(999); }, false,
         plain([](TaskRowMeta& m) { m.project = inboxLabel; })},
        {"a project's own list shows no project label", ListSelection::project(work.id),
         [](TodoTask& t) { t.projectId = work.id; }, true, plain([](TaskRowMeta&) {})},
        {"all subtasks done in accent ink", ListSelection::inbox(),
         [](TodoTask& t) {
             for (int i = 0; i < 3; ++i)
                 t.subtasks.append(veltrum::Subtask{windowId(500 + i), QStringLiteral("step"), true});
         },
         false, plain([](TaskRowMeta& m) {
             // Done count and total, then the ink, the short text for the row and the longer
             // wording. Accent ink needs every subtask done, here 3 of 3.
             m.subtasks =
                 TaskRowMeta::SubtaskCount{3, 3, Ink::accentInk, QStringLiteral("3/3"), QStringLiteral("Subtasks 3/3")};
         })},
        {"some subtasks open in muted ink", ListSelection::inbox(),
         [](TodoTask& t) {
             // Indexes 0 and 1 are done and 2 is open, so the count is 2/3 and the ink stays
             // muted.
             for (int i = 0; i < 3; ++i)
                 t.subtasks.append(veltrum::Subtask{windowId(500 + i), QStringLiteral("step"), i < 2});
         },
         false, plain([](TaskRowMeta& m) {
             m.subtasks =
                 TaskRowMeta::SubtaskCount{2, 3, Ink::muted, QStringLiteral("2/3"), QStringLiteral("Subtasks 2/3")};
         })},
        {"tags are noted for the summary", ListSelection::inbox(),
         [](TodoTask& t) {
             // The ids need not belong to real tags: make gets no tag list and only notes that the
             // task has some.
             t.tags.append(veltrum::TaskTag{windowId(1), windowId(101)});
         },
         false, plain([](TaskRowMeta& m) { m.hasTags = true; })},
    };
    for (const MetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new task for every case, so nothing that one shape function sets can leak into the
        // next.
        TodoTask task = makeTask(1, QStringLiteral("Pay rent"));
        c.shape(task);
        const TaskRowMeta meta = TaskRowMeta::make(task, c.withProject ? std::optional<Project>(work) : std::nullopt,
                                                   c.list, today, veltrum::Calendar::utc(), AppLanguage::english);
        // Compared one field at a time and without stopping, so a failure names each field that
        // differs. A field added to TaskRowMeta needs its own line here, or the table will not
        // check it.
        EXPECT_EQ(meta.title, c.expected.title);
        EXPECT_EQ(meta.struckThrough, c.expected.struckThrough);
        EXPECT_EQ(meta.titleInk, c.expected.titleInk);
        EXPECT_EQ(meta.flag, c.expected.flag);
        EXPECT_EQ(meta.bell, c.expected.bell);
        EXPECT_EQ(meta.project, c.expected.project);
        EXPECT_EQ(meta.due, c.expected.due);
        EXPECT_EQ(meta.dueTime, c.expected.dueTime);
        EXPECT_EQ(meta.subtasks, c.expected.subtasks);
        EXPECT_EQ(meta.hasTags, c.expected.hasTags);
    }
}

TEST(TaskRowMeta, TodayAndLatenessFollowTheUsersCalendar)
{
    // 23:30 on 4 March in UTC is already 5 March in Tokyo: the task due on the 4th is late there, and one due
    // on the 5th is today's and unlabelled in Today.
    const veltrum::Instant lateEvening = at(2025, 3, 4, 23, 30);
    // Tokyo is nine hours ahead of UTC, so the moment above reads 08:30 on 5 March there. The zone
    // is looked up by id and must be known to the system.
    const veltrum::Calendar tokyo(QTimeZone("Asia/Tokyo"));
    TodoTask task = makeTask(1, QStringLiteral("Call"));
    task.due = QStringLiteral("2025-03-04");
    EXPECT_EQ(
        TaskRowMeta::make(task, std::nullopt, ListSelection::inbox(), lateEvening, tokyo, AppLanguage::english).due,
        (TaskRowMeta::DueLabel{QStringLiteral("3.4 Tue"), Ink::high}));
    // Same task and same moment, only the calendar differs: in UTC it is still the 4th, so the
    // task is due today and not late.
    EXPECT_EQ(TaskRowMeta::make(task, std::nullopt, ListSelection::inbox(), lateEvening, veltrum::Calendar::utc(),
                                AppLanguage::english)
                  .due,
              (TaskRowMeta::DueLabel{QStringLiteral("Today"), Ink::muted}));
    // By the UTC day this would be tomorrow and would have a label; its absence shows that Today
    // compares with the day in Tokyo.
    task.due = QStringLiteral("2025-03-05");
    EXPECT_FALSE(TaskRowMeta::make(task, std::nullopt, ListSelection::today(), lateEvening, tokyo, AppLanguage::english)
                     .due.has_value());
}

// The two functions draw the line differently: the row replaces a title that is blank, the drag
// preview only one that is empty.
TEST(TaskRowMeta, BlankTitlesReadUntitledButTheDragPreviewKeepsSpaces)
{
    struct TitleCase {
        QString stored;
        QString row;
        QString drag;
    };
    // The ideographic space U+3000 counts as blank along with newline and tab. The last case shows
    // that a title with visible text is not trimmed at either end.
    const TitleCase cases[] = {
        {QStringLiteral("   "), QStringLiteral("Untitled"), QStringLiteral("   ")},
        {QString(), QStringLiteral("Untitled"), QStringLiteral("Untitled")},
        {QStringLiteral("\n\u3000\t"), QStringLiteral("Untitled"), QStringLiteral("\n\u3000\t")},
        {QStringLiteral("  keep my spaces "), QStringLiteral("  keep my spaces "), QStringLiteral("  keep my spaces ")},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(TaskRowRules::displayTitle(c.stored, AppLanguage::english), c.row);
        EXPECT_EQ(TaskRowRules::dragTitle(c.stored, AppLanguage::english), c.drag);
    }
}
