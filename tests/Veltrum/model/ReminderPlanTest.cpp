/*
 * These tests run ReminderPlan on small task lists around a fixed clock time and compare the
 * resulting plan. A plan holds the open tasks whose reminder lies strictly after that time, sorted
 * by fire date and then by id, and cut to an optional limit. The last test covers the text form
 * that carries a task id in a request and is read back from it.
 */
#include "model/ReminderPlan.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrum;
using veltrum::testing::at;
using veltrum::testing::uid;

namespace {

const Instant now = at(2025, 3, 5, 10, 0);

// Drops title and fire date, so a comparison checks only which tasks were planned and in what
// order.
QList<Uuid> idsOf(const QList<PlannedReminder>& planned)
{
    QList<Uuid> ids;
    for (const PlannedReminder& p : planned)
        ids.append(p.taskID);
    return ids;
}

} // namespace

TEST(ReminderPlan, PlansOpenTasksWithAFutureReminder)
{
    const QList<TodoTask> tasks = {
        {.id = uid(1), .title = "done", .remindAt = now.addingSeconds(60), .done = true},
        {.id = uid(2), .title = "no reminder"},
        {.id = uid(3), .title = "due exactly now", .remindAt = now},
        {.id = uid(4), .title = "past", .remindAt = now.addingSeconds(-1)},
        {.id = uid(5), .title = "  one second later \n", .remindAt = now.addingSeconds(1)},
        {.id = uid(6), .title = " \n\t", .remindAt = now.addingSeconds(0.5)},
    };
    const QList<PlannedReminder> planned = ReminderPlan::pending(tasks, now);
    // Task 6 was listed last but fires half a second before task 5, so it comes first. Titles
    // arrive trimmed, and one with only white space becomes "Untitled".
    EXPECT_EQ(planned, (QList<PlannedReminder>{{uid(6), "Untitled", now.addingSeconds(0.5)},
                                               {uid(5), "one second later", now.addingSeconds(1)}}));
}

TEST(ReminderPlan, EqualFireDatesAreOrderedByIdWhateverTheInputOrder)
{
    const Instant fire = at(2025, 3, 6, 9, 0);
    QList<TodoTask> tasks = {
        {.id = uid(30), .title = "c", .remindAt = fire},
        {.id = uid(10), .title = "a", .remindAt = fire},
        {.id = uid(5), .title = "later", .remindAt = fire.addingSeconds(1)},
        {.id = uid(20), .title = "b", .remindAt = fire},
        {.id = uid(40), .title = "earlier", .remindAt = fire.addingSeconds(-1)},
    };
    // The date decides before the id: 40 has the highest id but fires first, 5 the lowest but
    // fires last. Only 10, 20 and 30 share a date and fall back to the id.
    const QList<Uuid> expected = {uid(40), uid(10), uid(20), uid(30), uid(5)};
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(idsOf(ReminderPlan::pending(tasks, now)), expected);
        // Moves the first task to the end, so each round sees a different input order.
        std::rotate(tasks.begin(), tasks.begin() + 1, tasks.end());
    }
}

TEST(ReminderPlan, LimitKeepsTheEarliest)
{
    QList<TodoTask> tasks;
    // Added latest first, so cutting before sorting would keep ids 5 and 4 instead of 1 and 2.
    for (int n = 5; n >= 1; --n)
        tasks.append({.id = uid(n), .title = "t", .remindAt = now.addingSeconds(n * 60)});
    const struct {
        qint64 limit;
        QList<Uuid> expected;
    } cases[] = {
        {2, {uid(1), uid(2)}},
        {0, {}},
        {-3, {}},
        {std::numeric_limits<qint64>::min(), {}},
        {5, {uid(1), uid(2), uid(3), uid(4), uid(5)}},
        {std::numeric_limits<qint64>::max(), {uid(1), uid(2), uid(3), uid(4), uid(5)}},
    };
    // Zero and negative limits give an empty plan, and a limit above the task count gives the full
    // one. The extreme values catch narrowing: the maximum squeezed into 32 bits would become -1
    // and empty the plan.
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(ReminderPlan::pending(tasks, now, c.limit)), c.expected) << c.limit;
}

TEST(ReminderPlan, RequestIdsRoundTrip)
{
    const Uuid id = *Uuid::parse(u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    const QString request = ReminderPlan::requestID(id);
    // The id is written in upper case although it was parsed from lower case. Reading accepts both
    // cases for the hex digits, but the prefix must be exactly "task.".
    EXPECT_EQ(request, "task.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(ReminderPlan::taskID(request), id);
    EXPECT_EQ(ReminderPlan::taskID("task.0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), id);

    const char* foreign[] = {
        "Task.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        "TASK.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        "note.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        "task.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
        "task.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 ",
        "task.{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
        "task.0A1B2C3D4E5F60718293A4B5C6D7E8F9",
        "task.",
        "",
        "task.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG",
    };
    // Each text must give no id at all. The near misses are a prefix in another case, one digit
    // too few, a trailing blank, braces, absent hyphens and a G among the hex digits.
    for (const char* text : foreign)
        EXPECT_FALSE(ReminderPlan::taskID(QString::fromUtf8(text))) << text;
}
