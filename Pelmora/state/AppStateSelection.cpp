/*
 * Keeps the chosen list, the selected task and the details shown in step with the file. Choosing a
 * list or refreshing the date runs reconcileSelection, which drops a selected task that tasks() no
 * longer holds. Writing a selection also runs revealSelectedCompletedTask, so a done task does not
 * stay hidden in a collapsed section. selectTask and selectProject ignore an id they cannot find.
 */
#include "state/AppState.h"
#include "state/TaskLookup.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;
using veltrum::Uuid;

void AppState::setSelection(const ListSelection& selection)
{
    assign(m_selection, selection, Aspect::selection, &AppState::selectionChanged);
    // Also after an equal write.
    reconcileSelection();
    revealSelectedCompletedTask();
}

void AppState::setSelectedID(const OptionalId& id)
{
    assign(m_selectedID, id, Aspect::selection, &AppState::selectedIDChanged);
    revealSelectedCompletedTask();
}

std::optional<TodoTask> AppState::selectedTask() const
{
    if (!m_selectedID)
        return std::nullopt;
    // Searches the whole file, not the list on screen; an id without a task gives nothing.
    for (const TodoTask& task : m_file.tasks) {
        if (task.id == *m_selectedID)
            return task;
    }
    return std::nullopt;
}

std::optional<veltrum::Project> AppState::projectDetails() const
{
    // A selected task takes precedence: the project shows only while no task is selected.
    if (selectedTask())
        return std::nullopt;
    const std::optional<Uuid> projectID = m_selection.projectId();
    if (!projectID)
        return std::nullopt;
    for (const veltrum::Project& project : m_file.projects) {
        if (project.id == *projectID)
            return project;
    }
    return std::nullopt;
}

bool AppState::showsDetails() const
{
    if (m_detailsClosed)
        return false;
    return selectedTask() || projectDetails();
}

void AppState::selectTask(const Uuid& id)
{
    if (!holdsTask(tasks(), id))
        return;
    setSelectedID(id);
    setDetailsClosed(false);
}

void AppState::selectProject(const Uuid& id)
{
    const bool exists = std::any_of(m_file.projects.cbegin(), m_file.projects.cend(),
                                    [&](const veltrum::Project& project) { return project.id == id; });
    if (!exists)
        return;
    // Cleared before the list changes: a selected task that the project's list also holds would
    // survive the reconcile and keep projectDetails empty.
    setSelectedID(std::nullopt);
    setSelection(ListSelection::project(id));
    setDetailsClosed(false);
}

void AppState::moveSelection(int offset)
{
    const QList<TodoTask> visible = visibleTasks();
    if (visible.isEmpty())
        return;
    const auto found = m_selectedID ? std::find_if(visible.cbegin(), visible.cend(),
                                                   [&](const TodoTask& task) { return task.id == *m_selectedID; })
                                    : visible.cend();
    qsizetype target;
    // With five visible rows and row 3 selected, an offset of 4 wants 7 and lands on 4.
    if (found != visible.cend()) {
        // Clamped, never wrapped; computed wide so that extreme offsets cannot overflow.
        const qint64 wanted = qint64(found - visible.cbegin()) + qint64(offset);
        target = qsizetype(std::clamp<qint64>(wanted, 0, qint64(visible.size()) - 1));
    } else {
        // No visible row is selected, so the size of the offset does not count: backwards starts
        // at the last row, otherwise at the first.
        target = offset < 0 ? visible.size() - 1 : 0;
    }
    selectTask(visible.at(target).id);
}

void AppState::refreshToday()
{
    setToday(m_clock->now());
    reconcileSelection();
}

void AppState::reconcileSelection()
{
    // Before the first load the lists are empty: stored keys would all look stale.
    if (m_loaded) {
        QSet<QString> valid{QStringLiteral("today")};
        for (const veltrum::Project& project : m_file.projects)
            valid.insert(QStringLiteral("project:") + project.id.upper());
        // Works on a copy, since intersect changes the set it is called on. The key of a deleted
        // project drops out here.
        const QSet<QString> kept = QSet<QString>(m_collapsedCompletedLists).intersect(valid);
        if (kept != m_collapsedCompletedLists)
            setCollapsedCompletedLists(kept);
    }
    // Done tasks count even when their section is collapsed.
    if (m_selectedID && !holdsTask(tasks(), *m_selectedID))
        setSelectedID(std::nullopt);
}

void AppState::revealSelectedCompletedTask()
{
    const std::optional<QString> key = completedSectionKey();
    if (!key || !m_collapsedCompletedLists.contains(*key) || !m_selectedID)
        return;
    for (const TodoTask& task : tasks()) {
        if (task.id == *m_selectedID) {
            // An open task leaves the section collapsed; only a done one unfolds it.
            if (task.done) {
                QSet<QString> collapsed = m_collapsedCompletedLists;
                collapsed.remove(*key);
                setCollapsedCompletedLists(collapsed);
            }
            return;
        }
    }
}

} // namespace pelmora
