/*
 * Adds tasks to the open file and changes their state, dates, project and subtasks. Changes to an
 * existing task run through edit(), which applies a mutation to a copy, fits the result to the tag
 * and length rules, and stores it only if it differs. The callers check their input beforehand and
 * afterwards settle the selection where the change may have moved the task out of the visible
 * list. A new task is built and appended by addTask directly.
 */
#include "state/AppState.h"
#include "state/TaskLookup.h"

#include "model/TagRules.h"
#include "model/TaskDates.h"
#include "model/TaskLists.h"
#include "state/StorageText.h"
#include "support/Text.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::Subtask;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// A title or name as operations take it: trimmed, kept within its limit, and trimmed again in case the cut
// left white space at the end.
QString trimmedTitle(const QString& title)
{
    // Trimming first keeps leading blanks from using up the limit. With a limit of five, "abcd ef"
    // would be cut to "abcd " and end as "abcd".
    return veltrum::Text::trimmed(StorageText::clampTitle(veltrum::Text::trimmed(title)));
}

// The texts a mutation changed, brought within the storage limits. A title made blank would be refused by
// every later save, so it keeps its previous value; a new subtask without a title is dropped.
void keepWithinLimits(TodoTask& task, const TodoTask& before)
{
    // Only a text the mutation touched is shortened, so ticking a task does not alter an old title
    // or note.
    if (task.title != before.title) {
        task.title = StorageText::clampTitle(task.title);
        if (veltrum::Text::trimmed(task.title).isEmpty())
            task.title = before.title;
    }
    if (task.notes != before.notes)
        task.notes = StorageText::clampNotes(task.notes);
    QList<Subtask> kept;
    kept.reserve(task.subtasks.size());
    for (Subtask subtask : std::as_const(task.subtasks)) {
        // Matched by id, not by position, since the mutation may have added, removed or moved
        // subtasks.
        const auto old = std::find_if(before.subtasks.cbegin(), before.subtasks.cend(),
                                      [&](const Subtask& s) { return s.id == subtask.id; });
        const bool isNew = old == before.subtasks.cend();
        // The test for a new subtask must come first: old is then the end iterator and must not be
        // read.
        if (isNew || old->title != subtask.title) {
            subtask.title = StorageText::clampTitle(subtask.title);
            if (veltrum::Text::trimmed(subtask.title).isEmpty()) {
                if (isNew)
                    continue;
                subtask.title = old->title;
            }
        }
        kept.append(subtask);
    }
    task.subtasks = kept;
}

} // namespace

// Returns the first match or -1. The index holds only until the list changes, so callers look it
// up afresh.
qsizetype AppState::taskIndex(const Uuid& id) const
{
    for (qsizetype i = 0; i < m_file.tasks.size(); ++i) {
        if (m_file.tasks.at(i).id == id)
            return i;
    }
    return -1;
}

void AppState::edit(const Uuid& id, const TaskMutation& mutation)
{
    if (!canEdit())
        return;
    const qsizetype index = taskIndex(id);
    if (index < 0)
        return;
    // Serves both as the source of values to fall back on and as the yardstick for whether
    // anything changed.
    const TodoTask before = m_file.tasks.at(index);
    TodoTask task = before;
    mutation(task);
    task.tags = veltrum::TagRules::normalized(task.tags, m_file.tags);
    keepWithinLimits(task, before);

    // Compared after the rules have been applied. A title replaced by blanks gets its old value
    // back, so that edit counts as no change and marks nothing for saving.
    const bool changed = !(task == before);
    // Written back only when it changed: the save in flight shares the list until then.
    if (changed)
        m_file.tasks[index] = std::move(task);
    // Views redraw also for an edit that changed nothing.
    notifyWritten(Aspect::data, &AppState::fileChanged);
    if (!changed)
        return;
    // Under a tag filter any edit may make the task stop matching, for instance by removing a tag.
    if (activeTagFilter().count() > 0)
        reconcileSelection();
    markChanged();
}

std::optional<Uuid> AppState::addTask(const QString& title, veltrum::Instant now)
{
    if (!canEdit())
        return std::nullopt;
    std::optional<TodoTask> task = veltrum::TaskLists::newTask(title, m_selection, now, m_calendar);
    if (!task)
        return std::nullopt;
    task->title = trimmedTitle(task->title);
    if (task->title.isEmpty())
        return std::nullopt;
    const veltrum::TagFilter filter = activeTagFilter();
    // The new task takes over tags from the active filter, since it would otherwise tend to vanish
    // from the list it was typed into.
    task->tags = filter.inherited(sortedTags());

    m_file.tasks.append(*task);
    notifyWritten(Aspect::data, &AppState::fileChanged);
    // If the task still does not match the filter, the selection is cleared instead of pointing at
    // a hidden task.
    setSelectedID(filter.matches(*task) ? OptionalId(task->id) : std::nullopt);
    setDetailsClosed(false);
    markChanged();
    acknowledgeOfflineDataNoticeIfNeeded();
    return task->id;
}

void AppState::toggle(const Uuid& id, veltrum::Instant now)
{
    edit(id, [&](TodoTask& task) {
        task.done = !task.done;
        // The completion time exists only while the task is done; unticking clears it.
        task.doneAt = task.done ? std::optional<veltrum::Instant>(now) : std::nullopt;
    });
    // Also when the edit changed nothing.
    const std::optional<QString> key = completedSectionKey();
    // With the completed section folded, a selected task that is done has no visible row, so it is
    // deselected and its details close.
    if (key && m_collapsedCompletedLists.contains(*key)) {
        if (const std::optional<TodoTask> selected = selectedTask(); selected && selected->done) {
            setSelectedID(std::nullopt);
            setDetailsClosed(true);
        }
    }
    reconcileSelection();
}

void AppState::setDueDate(const Uuid& id, const std::optional<veltrum::Instant>& date,
                          const veltrum::Calendar& calendar)
{
    if (!canEdit() || taskIndex(id) < 0)
        return;
    const std::optional<QString> dueKey =
        date ? std::optional<QString>(veltrum::TaskLists::dayKey(*date, calendar)) : std::nullopt;
    const auto mutation = [&](TodoTask& task) {
        task.due = dueKey;
        // No task keeps a due time without a due day; a new day keeps it.
        if (!dueKey)
            task.dueTime.reset();
    };
    // Changing a task that is not selected leaves the person in the current list.
    if (m_selectedID != id) {
        edit(id, mutation);
        reconcileSelection();
        return;
    }

    // Read before the edit, so the choice below rests on how the drawer stood when the date was
    // set.
    const bool drawerClosed = m_detailsClosed;
    edit(id, mutation);
    // A filtered list is never switched.
    if (drawerClosed || holdsTask(tasks(), id) || activeTagFilter().count() > 0) {
        reconcileSelection();
        return;
    }

    // Looked up again because the edit has announced a change since the first check.
    const qsizetype index = taskIndex(id);
    if (index < 0)
        return;
    const TodoTask task = m_file.tasks.at(index);
    // Picks the list that will show the task: done goes to completed, no day to the inbox, today
    // or earlier to today, and a later day to upcoming. A task due yesterday thus lands in today.
    // The day keys are compared as text, so they must sort in day order.
    ListSelection target = ListSelection::upcoming();
    if (task.done)
        target = ListSelection::completed();
    else if (!dueKey)
        target = ListSelection::inbox();
    else if (*dueKey <= veltrum::TaskLists::dayKey(m_today, calendar))
        target = ListSelection::today();
    // The target list's own filter must not hide the task it is switched to for.
    const auto targetFilter = m_tagFilters.constFind(target);
    if (targetFilter != m_tagFilters.cend() && !targetFilter->matches(task)) {
        m_tagFilters.remove(target);
        notifyWritten(Aspect::filters, &AppState::tagFiltersChanged);
    }
    setSelection(target);
    setSelectedID(id);
}

void AppState::setDueTime(const Uuid& id, const std::optional<QString>& time)
{
    if (time && !veltrum::TaskDates::isValidTime(*time))
        return;
    const qsizetype index = taskIndex(id);
    // A time needs a day, so it is refused for a task without one. Passing no time clears it.
    if (index < 0 || !m_file.tasks.at(index).due)
        return;
    edit(id, [&](TodoTask& task) { task.dueTime = time; });
}

// True means the request was valid, even if the task was already in that project. The checks are
// made here because edit() reports nothing back. No project id takes the task out of its project.
bool AppState::assignTask(const Uuid& id, const std::optional<Uuid>& projectID)
{
    if (!canEdit())
        return false;
    if (projectID && std::none_of(m_file.projects.cbegin(), m_file.projects.cend(),
                                  [&](const veltrum::Project& project) { return project.id == *projectID; }))
        return false;
    if (taskIndex(id) < 0)
        return false;
    edit(id, [&](TodoTask& task) { task.projectId = projectID; });
    reconcileSelection();
    return true;
}

void AppState::addSubtask(const QString& title, const Uuid& taskID)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return;
    // edit() ignores an unknown task id, so no lookup is needed here.
    edit(taskID, [&](TodoTask& task) { task.subtasks.append(Subtask{Uuid::generate(), trimmed, false}); });
}

bool AppState::renameSubtask(const Uuid& subtaskID, const Uuid& taskID, const QString& title)
{
    const QString trimmed = trimmedTitle(title);
    if (!canEdit() || trimmed.isEmpty())
        return false;
    const qsizetype index = taskIndex(taskID);
    if (index < 0)
        return false;
    // A reference into the file's list, used only for this check, before edit() may replace the
    // task it belongs to.
    const QList<Subtask>& subtasks = m_file.tasks.at(index).subtasks;
    if (std::none_of(subtasks.cbegin(), subtasks.cend(), [&](const Subtask& s) { return s.id == subtaskID; }))
        return false;
    edit(taskID, [&](TodoTask& task) {
        for (Subtask& subtask : task.subtasks) {
            if (subtask.id == subtaskID) {
                subtask.title = trimmed;
                break;
            }
        }
    });
    return true;
}

} // namespace pelmora
