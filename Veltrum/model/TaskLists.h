#pragma once

#include "model/ListSelection.h"
#include "model/TaskDayGroup.h"
#include "model/TodoFile.h"
#include "model/TodoTask.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <cmath>
#include <QString>
#include <optional>

namespace veltrum {

// Which tasks a list shows and in which order. Pure: nothing is cached, so every call reflects the
// file passed in. Each call is one pass over the tasks plus a sort of the kept ones.
namespace TaskLists {

// "%04d-%02d-%02d" of the date's year, month and day in the calendar's zone. Keys of real days sort
// as text in day order.
QString dayKey(Instant date, const Calendar& calendar);

// Priorities in display order: high 0, medium 1, low 2.
int priorityRank(Priority priority);

// The list's tasks (copies) in display order. The order is total: the id breaks every tie.
QList<TodoTask> tasks(const ListSelection& in, const TodoFile& file, Instant now, const Calendar& calendar);

// The Upcoming list cut into one group per due day, in day order; no empty groups.
QList<TaskDayGroup> upcomingGroups(const TodoFile& file, Instant now, const Calendar& calendar);

// A new task with the shown list's defaults, so it appears in that list at once; nothing for a blank
// title. The caller adds it to the file.
std::optional<TodoTask> newTask(const QString& title, const ListSelection& in, Instant now, const Calendar& calendar);

// The rules themselves, for a task or anything with a task's list fields under the same names (id, createdAt,
// done, doneAt, due, dueTime, projectId, priority), such as a list index's own record of them.
namespace Rules {

// Year 1, the stand-in for a missing completion time: such tasks sort after every completed one.
inline constexpr Instant distantPast = Instant::fromSecondsSince2001(-63114076800.0);
// Two instants of one civil day are less than two days apart whatever the zone does; beyond that the
// calendar need not be asked.
inline constexpr double sameDayReach = 2.0 * 86400.0;

// Compares optional texts with a stand-in for a missing one. Differing values whose texts still match (a
// stored "9999" against none) fall through to the next key instead of leaving the order partial.
inline int compareWithStandIn(const std::optional<QString>& a, const std::optional<QString>& b,
                              const QString& standIn)
{
    return (a ? *a : standIn).compare(b ? *b : standIn);
}

template <typename Task> int compareCreation(const Task& a, const Task& b)
{
    if (a.createdAt < b.createdAt)
        return -1;
    if (b.createdAt < a.createdAt)
        return 1;
    // Uuid order is the order of the upper-case texts.
    if (a.id < b.id)
        return -1;
    if (b.id < a.id)
        return 1;
    return 0;
}

// Completed: newest completion first.
template <typename Task> bool precedesCompleted(const Task& a, const Task& b)
{
    const Instant doneA = a.doneAt.value_or(distantPast);
    const Instant doneB = b.doneAt.value_or(distantPast);
    if (doneA != doneB)
        return doneB < doneA; // newest first
    return compareCreation(a, b) < 0;
}

// Every other list: open first, then day, time, priority and creation.
template <typename Task> bool precedesOpenFirst(const Task& a, const Task& b)
{
    if (a.done != b.done)
        return !a.done;
    static const QString noDay = QStringLiteral("9999");
    static const QString noTime = QStringLiteral("99");
    if (const int due = compareWithStandIn(a.due, b.due, noDay))
        return due < 0;
    if (const int time = compareWithStandIn(a.dueTime, b.dueTime, noTime))
        return time < 0;
    const int rankA = priorityRank(a.priority);
    const int rankB = priorityRank(b.priority);
    if (rankA != rankB)
        return rankA < rankB;
    return compareCreation(a, b) < 0;
}

// Whether the list shows the task; `today` is the day key of `now`.
template <typename Task>
bool belongs(const Task& task, const ListSelection& in, const QString& today, Instant now, const Calendar& calendar)
{
    switch (in.kind()) {
    case ListSelection::Kind::today:
        if (!task.due || *task.due > today)
            return false;
        if (!task.done)
            return true;
        if (!task.doneAt || std::abs(task.doneAt->secondsSince(now)) >= sameDayReach)
            return false;
        return calendar.isSameDay(*task.doneAt, now);
    case ListSelection::Kind::upcoming:
        return !task.done && task.due && *task.due > today;
    case ListSelection::Kind::inbox:
        return !task.done && !task.due;
    case ListSelection::Kind::completed:
        return task.done;
    case ListSelection::Kind::project:
        return task.projectId == in.projectId();
    }
    return false;
}

} // namespace Rules

} // namespace TaskLists
} // namespace veltrum
