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

QList<TodoTask> AppState::baseTasks() const
{
    return veltrum::TaskLists::tasks(m_selection, m_file, m_today, m_calendar);
}

TagFilter AppState::activeTagFilter() const
{
    return m_tagFilters.value(m_selection);
}

QList<TodoTask> AppState::tasks() const
{
    QList<TodoTask> list = baseTasks();
    const TagFilter filter = activeTagFilter();
    if (filter.isEmpty())
        return list;
    list.removeIf([&](const TodoTask& task) { return !filter.matches(task); });
    return list;
}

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
    QList<TodoTask> list = tasks();
    const std::optional<QString> key = completedSectionKey();
    if (key && m_collapsedCompletedLists.contains(*key))
        list.removeIf([](const TodoTask& task) { return task.done; });
    return list;
}

int AppState::count(const ListSelection& list) const
{
    return ListCounts::count(list, m_file, m_today, m_calendar);
}

ListCounts AppState::counts() const
{
    return ListCounts::of(m_file, m_today, m_calendar);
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
    QSet<QString> collapsed = m_collapsedCompletedLists;
    if (collapsed.remove(*key)) {
        setCollapsedCompletedLists(collapsed);
        return;
    }
    if (const std::optional<TodoTask> selected = selectedTask(); selected && selected->done) {
        setSelectedID(std::nullopt);
        setDetailsClosed(true);
    }
    collapsed.insert(*key);
    setCollapsedCompletedLists(collapsed);
}

} // namespace pelmora
