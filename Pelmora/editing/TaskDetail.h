#pragma once

#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace pelmora {

class AppState;
class DisclosureHeading;
class PriorityControl;
class SubtaskRow;
class TaskFieldBinding;
class TaskReminderEditor;
class TaskSchedule;
class TaskTitleEditor;

// The panel of the details drawer that edits one task: title, due date and reminder, tags, priority, the
// subtasks and description sections and the creation date, in one scrolling column. It keeps no task data:
// on every change of the state it reads the first task with its id again and refreshes its rows in place
// (never re-setting a field that has the focus); with no such task it shows nothing. Drafts, edit mode
// and focus belong to the panel and go with it; the drawer makes one panel per task id.
class TaskDetail : public QScrollArea {
    Q_OBJECT
public:
    // A row that another part of the program places in the panel. It is built once per panel with the
    // state and the task as the panel found it, and refreshes itself from the state from then on.
    using RowFactory = std::function<QWidget*(AppState& state, const veltrum::TodoTask& task, QWidget* parent)>;
    // The task's tag chips, between the reminder and the priority; no row while none is installed.
    static void setTagsRowFactory(RowFactory factory);

    TaskDetail(AppState* state, const veltrum::Uuid& taskID, QWidget* parent = nullptr);
    ~TaskDetail() override;

    const veltrum::Uuid& taskID() const { return m_taskID; }
    // The task as last found, none when the state has no task with the id.
    const std::optional<veltrum::TodoTask>& task() const { return m_task; }

    // Reads the task again and brings every row up to date.
    void refresh();

    TaskTitleEditor* titleEditor() const { return m_title; }
    TaskSchedule* schedule() const { return m_schedule; }
    TaskReminderEditor* reminder() const { return m_reminder; }
    TaskFieldBinding* notesBinding() const { return m_notesBinding; }

private:
    void build(const veltrum::TodoTask& task);
    void buildSubtasks(QVBoxLayout* column);
    void buildDescription(QVBoxLayout* column);
    void addSubtaskFromDraft();
    void refreshSubtaskRows(const veltrum::TodoTask& task);
    void toggleSubtasks();
    void toggleNotes();

    QPointer<AppState> m_state;
    veltrum::Uuid m_taskID;
    std::optional<veltrum::TodoTask> m_task;

    QWidget* m_content = nullptr;
    TaskTitleEditor* m_title = nullptr;
    TaskSchedule* m_schedule = nullptr;
    TaskReminderEditor* m_reminder = nullptr;
    PriorityControl* m_priority = nullptr;
    DisclosureHeading* m_subtasksHeading = nullptr;
    QWidget* m_subtasksBody = nullptr;
    QLabel* m_noSubtasks = nullptr;
    QWidget* m_rows = nullptr;
    QHash<veltrum::Uuid, SubtaskRow*> m_subtaskRows;
    QLineEdit* m_subtaskField = nullptr;
    DisclosureHeading* m_notesHeading = nullptr;
    QWidget* m_notesBody = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    TaskFieldBinding* m_notesBinding = nullptr;
    QLabel* m_created = nullptr;
};

} // namespace pelmora
