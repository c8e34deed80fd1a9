#include "model/TaskLists.h"

#include "support/Text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace veltrum::TaskLists {

namespace {

using Rules::belongs;
using Rules::compareCreation;
using Rules::precedesCompleted;
using Rules::precedesOpenFirst;

// The digits of `text` read as one number, or -1 unless the text has exactly that
// length, the separator at the given positions and ASCII digits everywhere else.
int digitsIn(const QString& text, qsizetype length, std::initializer_list<qsizetype> separators, QChar separator)
{
    if (text.size() != length)
        return -1;
    int value = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (std::find(separators.begin(), separators.end(), i) != separators.end()) {
            if (c != separator)
                return -1;
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c.unicode() - u'0');
        } else {
            return -1;
        }
    }
    return value;
}

// Done, due day, due time and priority packed into one integer whose order is the open-first order of
// those four steps, for tasks whose due texts have the usual shapes "DDDD-DD-DD" and "DD:DD". For
// those shapes text order is numeric order. The stand-ins: "9999" sorts after every "9998-…" and before
// every "9999-…" (it is a prefix), "99" after every "98:…" and before every "99:…"; hence the doubled
// codes with odd values for real texts. Any other text makes the task fall back to text comparison.
constexpr quint64 noSortKey = ~quint64(0);

quint64 sortKey(const TodoTask& task)
{
    quint64 day = 9999ull * 10000 * 2;
    if (task.due) {
        const int digits = digitsIn(*task.due, 10, {4, 7}, u'-');
        if (digits < 0)
            return noSortKey;
        day = quint64(digits) * 2 + 1;
    }
    quint64 time = 9900ull * 2;
    if (task.dueTime) {
        const int digits = digitsIn(*task.dueTime, 5, {2}, u':');
        if (digits < 0)
            return noSortKey;
        time = quint64(digits) * 2 + 1;
    }
    // day < 2^28, time < 2^15, rank < 2^2
    return (quint64(task.done) << 50) | (day << 17) | (time << 2) | quint64(priorityRank(task.priority));
}

struct Keyed {
    quint64 key;
    const TodoTask* task;
};

bool precedesKeyed(const Keyed& a, const Keyed& b)
{
    if (a.key == noSortKey || b.key == noSortKey)
        return precedesOpenFirst(*a.task, *b.task);
    if (a.key != b.key)
        return a.key < b.key;
    return compareCreation(*a.task, *b.task) < 0;
}

// The list's tasks in display order, as pointers into the file: sorting and grouping move pointers,
// and each task is copied once at the end.
std::vector<const TodoTask*> sorted(const ListSelection& in, const TodoFile& file, Instant now,
                                    const Calendar& calendar)
{
    const bool needsToday = in.kind() == ListSelection::Kind::today || in.kind() == ListSelection::Kind::upcoming;
    const QString today = needsToday ? dayKey(now, calendar) : QString();

    std::vector<const TodoTask*> kept;
    for (const TodoTask& task : file.tasks) {
        if (belongs(task, in, today, now, calendar))
            kept.push_back(&task);
    }
    // Stable, so that even duplicate ids (never in valid data) keep file order.
    if (in.kind() == ListSelection::Kind::completed) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const TodoTask* a, const TodoTask* b) { return precedesCompleted(*a, *b); });
        return kept;
    }
    // Comparing texts dominated the sort; packed keys make most comparisons one integer compare.
    std::vector<Keyed> keyed;
    keyed.reserve(kept.size());
    for (const TodoTask* task : kept)
        keyed.push_back(Keyed{sortKey(*task), task});
    std::stable_sort(keyed.begin(), keyed.end(), precedesKeyed);
    for (size_t i = 0; i < keyed.size(); ++i)
        kept[i] = keyed[i].task;
    return kept;
}

} // namespace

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

QString dayKey(Instant date, const Calendar& calendar)
{
    const DateComponents c = calendar.components(date);
    const QLatin1Char zero('0');
    return QStringLiteral("%1-%2-%3").arg(c.year, 4, 10, zero).arg(c.month, 2, 10, zero).arg(c.day, 2, 10, zero);
}

QList<TodoTask> tasks(const ListSelection& in, const TodoFile& file, Instant now, const Calendar& calendar)
{
    const std::vector<const TodoTask*> kept = sorted(in, file, now, calendar);
    QList<TodoTask> result;
    result.reserve(qsizetype(kept.size()));
    for (const TodoTask* task : kept)
        result.append(*task);
    return result;
}

QList<TaskDayGroup> upcomingGroups(const TodoFile& file, Instant now, const Calendar& calendar)
{
    // The Upcoming order is by due text first, so each day's tasks are already contiguous and in order.
    const std::vector<const TodoTask*> kept = sorted(ListSelection::upcoming(), file, now, calendar);
    QList<TaskDayGroup> groups;
    for (auto first = kept.cbegin(); first != kept.cend();) {
        const QString& day = *(*first)->due;
        const auto last = std::find_if(first, kept.cend(), [&](const TodoTask* task) { return *task->due != day; });
        TaskDayGroup group{day, {}};
        group.tasks.reserve(last - first);
        for (auto it = first; it != last; ++it)
            group.tasks.append(**it);
        groups.append(std::move(group));
        first = last;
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
