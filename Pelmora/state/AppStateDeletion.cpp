/*
 * Takes tasks and projects out of the open file and brings them back on request. A deletion first
 * stores a record with the item and its position in m_deletions, then changes the lists, announces
 * the change and shows a notice. Undo takes the newest record out again, checks that the item has
 * not come back by itself, and puts it near its old place. A restored task is also noted for redo,
 * which simply runs the ordinary deletion once more.
 */
#include "state/AppState.h"
#include "state/TaskLookup.h"

#include "model/TagRules.h"
#include "platform/L10n.h"
#include "state/StateRules.h"
#include "support/Text.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::Project;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Position of the first project with this id, or -1; callers treat a negative result as "not in
// the file".
qsizetype projectIndex(const QList<Project>& projects, const Uuid& id)
{
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (projects.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

void AppState::notifyUndoHistory()
{
    notifyWritten(Aspect::undo, &AppState::undoHistoryChanged);
}

void AppState::showDeletionNotice(const QString& format, const QString& name)
{
    const DeletionNotice notice{Uuid::generate(), L10n::format(format, name)};
    // Kept apart from the notice itself, so undoNoticedDeletion still recognises the newest
    // deletion after its banner has been hidden.
    m_newestNoticeID = notice.id;
    setUndoError(std::nullopt);
    setDeletionNotice(notice);
}

void AppState::sayNothingWasRestored(const QString& format, const QString& name)
{
    setUndoError(L10n::format(format, name));
}

void AppState::deleteTask(const Uuid& id)
{
    if (!canEdit())
        return;
    const qsizetype index = taskIndex(id);
    if (index < 0)
        return;
    // A copy, because the record and the notice text below still need the task once it has left
    // the list.
    const TodoTask task = m_file.tasks.at(index);
    m_deletions.addTask(TaskDeletion{task, index});
    // A fresh deletion ends the chain of redoable tasks; redoDeletion puts its remaining ids back
    // after calling this.
    m_deletions.setRedoneTasks({});
    notifyUndoHistory();

    m_file.tasks.removeIf([&](const TodoTask& t) { return t.id == id; });
    notifyWritten(Aspect::data, &AppState::fileChanged);
    if (m_selectedID == id) {
        setSelectedID(std::nullopt);
        setDetailsClosed(true);
    }
    markChanged();

    // A blank title would make an empty quotation; one with other text is shown as stored, spaces and all.
    const QString name =
        veltrum::Text::trimmed(task.title).isEmpty() ? L10n::tr(QStringLiteral("Untitled")) : task.title;
    showDeletionNotice(L10n::tr(QStringLiteral("Deleted task “%@”.")), name);
}

void AppState::deleteProject(const Uuid& id)
{
    if (!canEdit())
        return;
    const qsizetype index = projectIndex(m_file.projects, id);
    if (index < 0)
        return;
    const Project project = m_file.projects.at(index);
    // Only the ids of the project's tasks are recorded. The tasks stay in the file without a
    // project, and undo uses the ids to find those to attach again.
    ProjectDeletion deletion{project, index, {}};
    for (const TodoTask& task : std::as_const(m_file.tasks)) {
        if (task.projectId == id)
            deletion.taskIDs.insert(task.id);
    }
    m_deletions.addProject(std::move(deletion));
    m_deletions.setRedoneTasks({});
    notifyUndoHistory();

    m_file.projects.removeAt(index);
    for (TodoTask& task : m_file.tasks) {
        if (task.projectId == id)
            task.projectId.reset();
    }
    notifyWritten(Aspect::data, &AppState::fileChanged);
    // The list on screen was the deleted project itself, so the view falls back to the inbox
    // instead of pointing at a project that is gone.
    if (m_selection == ListSelection::project(id)) {
        setSelectedID(std::nullopt);
        setSelection(ListSelection::inbox());
    }
    reconcileSelection();
    markChanged();
    showDeletionNotice(L10n::tr(QStringLiteral("Deleted project “%@”.")), project.name);
}

void AppState::undoDeletion()
{
    // Every way out that restores nothing says why in the window's message line.
    if (const std::optional<QString> refusal = StateRules::editRefusal(editConditions())) {
        setUndoError(L10n::format(L10n::tr(QStringLiteral("Nothing was restored: %@")), L10n::tr(*refusal)));
        return;
    }
    if (!m_deletions.canUndo()) {
        dismissDeletionNotice();
        setUndoError(L10n::tr(QStringLiteral("Nothing was restored: there is no deletion left to undo.")));
        return;
    }
    setUndoError(std::nullopt);
    // The record taken now is no longer the one the notice stood for.
    m_newestNoticeID.reset();
    // The fallback to a task is harmless: undoTaskDeletion returns at once when there is no task
    // record to take.
    switch (m_deletions.newestKind().value_or(DeletionKind::task)) {
    case DeletionKind::tag:
        undoTagDeletion();
        return;
    case DeletionKind::project:
        undoProjectDeletion();
        return;
    case DeletionKind::task:
        undoTaskDeletion();
        return;
    }
}

void AppState::undoTaskDeletion()
{
    // Taking removes the record, so it is used up even if the task turns out to be back already.
    std::optional<TaskDeletion> record = m_deletions.takeTask();
    if (!record)
        return;
    notifyUndoHistory();
    dismissDeletionNotice();
    // Back in another way meanwhile (a remote change): the record is spent, nothing is restored.
    if (taskIndex(record->task.id) >= 0) {
        sayNothingWasRestored(L10n::tr(QStringLiteral("Nothing was restored: the task “%@” is already back.")),
                              record->task.title);
        return;
    }

    TodoTask task = std::move(record->task);
    // Tags and projects may have changed since the deletion. The tags are fitted to the file's
    // present ones, and a project that no longer exists is dropped so the task does not refer to
    // nothing.
    task.tags = veltrum::TagRules::normalized(task.tags, m_file.tags);
    if (task.projectId && projectIndex(m_file.projects, *task.projectId) < 0)
        task.projectId.reset();
    const Uuid id = task.id;
    // The list may have become shorter: a task recorded at index 5 goes to the end, index 3, when
    // only three tasks are left.
    m_file.tasks.insert(std::min(record->index, m_file.tasks.size()), std::move(task));
    notifyWritten(Aspect::data, &AppState::fileChanged);
    m_deletions.addRedoneTask(id);
    notifyUndoHistory();
    // Selected only if the list now on screen holds it; the view is not switched to show it.
    if (holdsTask(tasks(), id))
        selectTask(id);
    markChanged();
}

void AppState::undoProjectDeletion()
{
    std::optional<ProjectDeletion> record = m_deletions.takeProject();
    if (!record)
        return;
    notifyUndoHistory();
    dismissDeletionNotice();
    if (projectIndex(m_file.projects, record->project.id) >= 0) {
        sayNothingWasRestored(L10n::tr(QStringLiteral("Nothing was restored: the project “%@” is already back.")),
                              record->project.name);
        return;
    }

    const Uuid id = record->project.id;
    // Limited to the current size for the same reason as a restored task: an index past the end
    // would be invalid.
    m_file.projects.insert(std::min(record->index, m_file.projects.size()), record->project);
    // Tasks put into another project meanwhile stay there; deleted ones stay deleted.
    for (TodoTask& task : m_file.tasks) {
        if (!task.projectId && record->taskIDs.contains(task.id))
            task.projectId = id;
    }
    notifyWritten(Aspect::data, &AppState::fileChanged);
    reconcileSelection();
    markChanged();
}

void AppState::undoNoticedDeletion(const OptionalId& noticeID)
{
    if (!noticeID) {
        // Without an id the request means whatever notice is showing; with none showing it is
        // ignored silently.
        if (m_deletionNotice)
            undoDeletion();
        return;
    }
    // A banner's Undo names its notice. The notice of the newest deletion still undoes it when its timer
    // hid it in the same moment; any other notice has been replaced or spent.
    const bool shown = m_deletionNotice && m_deletionNotice->id == *noticeID;
    if (shown || (!m_deletionNotice && m_newestNoticeID == noticeID)) {
        undoDeletion();
        return;
    }
    setUndoError(L10n::tr(QStringLiteral("Nothing was restored: that notice had already closed.")));
}

void AppState::dismissDeletionNotice(const OptionalId& noticeID)
{
    // With an id, only that very notice is closed, so a late request for an older one cannot hide
    // its successor. Without an id, whichever is showing goes.
    if (noticeID && (!m_deletionNotice || m_deletionNotice->id != *noticeID))
        return;
    setDeletionNotice(std::nullopt);
}

void AppState::redoDeletion()
{
    if (!canEdit() || !m_deletions.canRedo())
        return;
    QList<Uuid> rest = m_deletions.redoneTasks();
    // The last restored task is deleted first: with A and then B restored, redo deletes B and
    // leaves A for the next redo. If the task has gone meanwhile, deleteTask does nothing, but its
    // id still leaves the list.
    const Uuid id = rest.takeLast();
    // The deletion empties the list, as every new deletion does; the rest goes back afterwards.
    deleteTask(id);
    m_deletions.setRedoneTasks(rest);
    notifyUndoHistory();
}

} // namespace pelmora
