#include "model/TaskLists.h"

#include "support/Text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrum::TaskLists {

namespace {

// Year 1, the stand-in for a missing completion time: such tasks sort after every completed one.
constexpr Instant distantPast = Instant::fromSecondsSince2001(-63114076800.0);

// Two instants of one civil day are less than two days apart whatever the zone does; beyond that
// the calendar need not be asked.
constexpr double sameDayReach = 2.0 * 86400.0;

int priorityRank(Priority priority)
{
    switch (priority) {
    case Priority::high:
        return 0;
    case Priority::medium:
        return 1;
    case Priority::low:
        return 2;
    }
    return 2;
}

// Compares optional texts with a stand-in for a missing one. Differing values whose texts still match
// (a stored "9999" against none) fall through to the next key instead of leaving the order partial.
int compareWithStandIn(const std::optional<QString>& a, const std::optional<QString>& b, const QString& standIn)
{
    if (a == b)
        return 0;
    return (a ? *a : standIn).compare(b ? *b : standIn);
}

int compareCreation(const TodoTask& a, const TodoTask& b)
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

bool precedesCompleted(const TodoTask& a, const TodoTask& b)
{
    const Instant doneA = a.doneAt.value_or(distantPast);
    const Instant doneB = b.doneAt.value_or(distantPast);
    if (doneA != doneB)
        return doneB < doneA; // newest first
    return compareCreation(a, b) < 0;
}

bool precedesOpenFirst(const TodoTask& a, const TodoTask& b)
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

bool belongs(const TodoTask& task, const ListSelection& in, const QString& today, Instant now, const Calendar& calendar)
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

} // namespace

QString dayKey(Instant date, const Calendar& calendar)
{
    const DateComponents c = calendar.components(date);
    const QLatin1Char zero('0');
    return QStringLiteral("%1-%2-%3").arg(c.year, 4, 10, zero).arg(c.month, 2, 10, zero).arg(c.day, 2, 10, zero);
}

QList<TodoTask> tasks(const ListSelection& in, const TodoFile& file, Instant now, const Calendar& calendar)
{
    const bool needsToday = in.kind() == ListSelection::Kind::today || in.kind() == ListSelection::Kind::upcoming;
    const QString today = needsToday ? dayKey(now, calendar) : QString();

    // Sort pointers and copy once: a task is a dozen implicitly shared members.
    std::vector<const TodoTask*> kept;
    for (const TodoTask& task : file.tasks) {
        if (belongs(task, in, today, now, calendar))
            kept.push_back(&task);
    }
    // Stable, so that even duplicate ids (never in valid data) keep file order.
    if (in.kind() == ListSelection::Kind::completed) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const TodoTask* a, const TodoTask* b) { return precedesCompleted(*a, *b); });
    } else {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const TodoTask* a, const TodoTask* b) { return precedesOpenFirst(*a, *b); });
    }

    QList<TodoTask> result;
    result.reserve(qsizetype(kept.size()));
    for (const TodoTask* task : kept)
        result.append(*task);
    return result;
}

QList<TaskDayGroup> upcomingGroups(const TodoFile& file, Instant now, const Calendar& calendar)
{
    // The Upcoming order is by due text first, so each day's tasks are already contiguous and in order.
    QList<TaskDayGroup> groups;
    for (TodoTask& task : tasks(ListSelection::upcoming(), file, now, calendar)) {
        if (groups.isEmpty() || groups.last().id != *task.due)
            groups.append(TaskDayGroup{*task.due, {}});
        groups.last().tasks.append(std::move(task));
    }
    return groups;
}

std::optional<TodoTask> newTask(const QString& title, const ListSelection& in, Instant now, const Calendar& calendar)
{
    const QString trimmed = Text::trimmed(title);
    if (trimmed.isEmpty())
        return std::nullopt;

    TodoTask task;
    task.id = Uuid::generate();
    task.title = trimmed;
    task.notes = QString();
    task.priority = Priority::low;
    task.done = false;
    task.createdAt = now;

    switch (in.kind()) {
    case ListSelection::Kind::today:
        task.due = dayKey(now, calendar);
        break;
    case ListSelection::Kind::upcoming:
        task.due = dayKey(calendar.addingDays(now, 1), calendar);
        break;
    case ListSelection::Kind::inbox:
        break;
    case ListSelection::Kind::completed:
        task.done = true;
        task.doneAt = now;
        break;
    case ListSelection::Kind::project:
        task.projectId = in.projectId();
        break;
    }
    return task;
}

} // namespace veltrum::TaskLists
