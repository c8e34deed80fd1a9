/*
 * Counts tasks for the sidebar lists, either all lists in one pass or a single list on request.
 * Both ways place an open task by its due day through dayListOf and fix today's key before the
 * loop, so every task of one pass is judged against the same day. A done task counts only in
 * Completed; an open one lands in exactly one day list and, if it has a project, in that project
 * as well. The two ways must keep the same rules, or a single count would differ from the full
 * one.
 */
#include "state/ListCounts.h"

#include "model/TaskLists.h"

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// The list an open task is counted in besides its project: Today, Upcoming or Inbox by its due day.
enum class DayList { today, upcoming, inbox };

// Overdue tasks belong to Today: a due day of yesterday or today gives today, and only tomorrow or
// later gives upcoming.
DayList dayListOf(const TodoTask& task, const QString& todayKey)
{
    if (!task.due)
        return DayList::inbox;
    // Day keys compare as text in day order.
    return *task.due > todayKey ? DayList::upcoming : DayList::today;
}

} // namespace

int ListCounts::of(const ListSelection& list) const
{
    switch (list.kind()) {
    case ListSelection::Kind::today:
        return today;
    case ListSelection::Kind::upcoming:
        return upcoming;
    case ListSelection::Kind::inbox:
        return inbox;
    case ListSelection::Kind::completed:
        return completed;
    case ListSelection::Kind::project:
        // value() answers 0 for a project that was never counted and adds no entry.
        return projects.value(*list.projectId());
    }
    return 0;
}

ListCounts ListCounts::of(const veltrum::TodoFile& file, veltrum::Instant now, const veltrum::Calendar& calendar)
{
    const QString todayKey = veltrum::TaskLists::dayKey(now, calendar);
    ListCounts counts;
    for (const TodoTask& task : file.tasks) {
        if (task.done) {
            ++counts.completed;
            continue;
        }
        switch (dayListOf(task, todayKey)) {
        case DayList::today:
            ++counts.today;
            break;
        case DayList::upcoming:
            ++counts.upcoming;
            break;
        case DayList::inbox:
            ++counts.inbox;
            break;
        }
        // Outside the switch because a project comes on top of the day list: an open task due
        // today in a project raises both numbers.
        if (task.projectId)
            ++counts.projects[*task.projectId];
    }
    return counts;
}

int ListCounts::count(const ListSelection& list, const veltrum::TodoFile& file, veltrum::Instant now,
                      const veltrum::Calendar& calendar)
{
    const bool needsDay = list.kind() == ListSelection::Kind::today || list.kind() == ListSelection::Kind::upcoming ||
                          list.kind() == ListSelection::Kind::inbox;
    // The completed and project cases never read the key, so it is worked out only for the three
    // day lists.
    const QString todayKey = needsDay ? veltrum::TaskLists::dayKey(now, calendar) : QString();
    int count = 0;
    for (const TodoTask& task : file.tasks) {
        switch (list.kind()) {
        case ListSelection::Kind::completed:
            count += task.done ? 1 : 0;
            break;
        case ListSelection::Kind::project:
            count += !task.done && task.projectId == list.projectId() ? 1 : 0;
            break;
        case ListSelection::Kind::today:
            count += !task.done && dayListOf(task, todayKey) == DayList::today ? 1 : 0;
            break;
        case ListSelection::Kind::upcoming:
            count += !task.done && dayListOf(task, todayKey) == DayList::upcoming ? 1 : 0;
            break;
        case ListSelection::Kind::inbox:
            count += !task.done && dayListOf(task, todayKey) == DayList::inbox ? 1 : 0;
            break;
        }
    }
    return count;
}

} // namespace pelmora
