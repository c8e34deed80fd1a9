/*
 * Derives what the lists show from m_file. The cached index turns the selection, day and calendar
 * into positions in m_file.tasks, and the task getters copy the tasks at those positions, narrowed
 * by the selection's tag filter and, for the visible ones, by whether the completed section is
 * collapsed. Counts come from the same index, so they ignore the tag filter. Projects and tags are
 * sorted afresh on each call.
 */
#include "state/AppState.h"

#include "model/TaskLists.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TagFilter;
using veltrum::TodoTask;

namespace {

// By order, then the id's upper-case text (Uuid order is that text's order); stable.
template <typename T> QList<T> sortedByOrder(QList<T> items)
{
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.id < b.id;
    });
    return items;
}

} // namespace

const TaskListIndex& AppState::listIndex() const
{
    // Cheap when little changed since the last read: only the tasks whose list fields changed move.
    m_listIndex.update(m_selection, m_file, m_today, m_calendar);
    return m_listIndex;
}

// The positions fit m_file.tasks only as it is at this call, so use them before the tasks change.
const QList<qsizetype>& AppState::baseTaskPositions() const
{
    return listIndex().order();
}

namespace {

// The tasks at `positions` that pass `keep`, copied in that order.
template <typename Keep>
QList<TodoTask> tasksAtPositions(const QList<TodoTask>& all, const QList<qsizetype>& positions, Keep keep)
{
    QList<TodoTask> list;
    list.reserve(positions.size());
    for (const qsizetype position : positions) {
        const TodoTask& task = all.at(position);
        if (keep(task))
            list.append(task);
    }
    return list;
}

} // namespace

QList<TodoTask> AppState::baseTasks() const
{
    return tasksAtPositions(m_file.tasks, baseTaskPositions(), [](const TodoTask&) { return true; });
}

// A selection with no stored filter yields a default one, which the getters treat as letting every
// task through if it is empty.
TagFilter AppState::activeTagFilter() const
{
    return m_tagFilters.value(m_selection);
}

QList<TodoTask> AppState::tasks() const
{
    const TagFilter filter = activeTagFilter();
    if (filter.isEmpty())
        return baseTasks();
    return tasksAtPositions(m_file.tasks, baseTaskPositions(), [&](const TodoTask& task) { return filter.matches(task); });
}

// No key means the list has no section to collapse. The project id is upper-cased so that one
// project always gives the same key.
std::optional<QString> AppState::completedSectionKey(const ListSelection& list)
{
    switch (list.kind()) {
    case ListSelection::Kind::today:
        return QStringLiteral("today");
    case ListSelection::Kind::project:
        return QStringLiteral("project:") + list.projectId()->upper();
    case ListSelection::Kind::upcoming:
    case ListSelection::Kind::inbox:
    case ListSelection::Kind::completed:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> AppState::completedSectionKey() const
{
    return completedSectionKey(m_selection);
}

QList<TodoTask> AppState::visibleTasks() const
{
    const TagFilter filter = activeTagFilter();
    const std::optional<QString> key = completedSectionKey();
    // Without a key nothing is hidden, so done tasks stay visible in lists that have no such
    // section.
    const bool hideDone = key && m_collapsedCompletedLists.contains(*key);
    return tasksAtPositions(m_file.tasks, baseTaskPositions(), [&](const TodoTask& task) {
        return !(hideDone && task.done) && (filter.isEmpty() || filter.matches(task));
    });
}

int AppState::count(const ListSelection& list) const
{
    return listIndex().counts().of(list);
}

ListCounts AppState::counts() const
{
    return listIndex().counts();
}

QList<veltrum::Project> AppState::sortedProjects() const
{
    return sortedByOrder(m_file.projects);
}

QList<veltrum::Tag> AppState::sortedTags() const
{
    return sortedByOrder(m_file.tags);
}

void AppState::toggleCompletedSection()
{
    const std::optional<QString> key = completedSectionKey();
    if (!key)
        return;
    // Changed as a copy, so the setter still finds the old set in the member.
    QSet<QString> collapsed = m_collapsedCompletedLists;
    // A successful remove means the section was collapsed: it opens, and the selection stays as it
    // is.
    if (collapsed.remove(*key)) {
        setCollapsedCompletedLists(collapsed);
        return;
    }
    // Collapsing takes the done tasks out of visibleTasks(), so a selected done task is deselected
    // and its details closed first; otherwise the selection would point to a task without a row.
    if (const std::optional<TodoTask> selected = selectedTask(); selected && selected->done) {
        setSelectedID(std::nullopt);
        setDetailsClosed(true);
    }
    collapsed.insert(*key);
    setCollapsedCompletedLists(collapsed);
}

} // namespace pelmora
