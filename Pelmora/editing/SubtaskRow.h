#pragma once

#include "model/TodoTask.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace pelmora {

class AppState;
class StyledButton;

// One subtask in the detail panel: its check box, its title (renamed in place) and Delete. The edit button
// shows while the pointer is over the line, or while it has the focus and the window shows focus rings;
// hidden, it lets clicks through but stays in the Tab chain. Subtasks have no undo, so Delete ignores a
// press that comes within a double-click of leaving the editing (Cancel sits where Delete sits).
class SubtaskRow : public QWidget {
    Q_OBJECT
public:
    SubtaskRow(AppState* state, const veltrum::Uuid& taskID, const veltrum::Subtask& subtask,
               QWidget* parent = nullptr);

    // The subtask as the task holds it now; editing, draft and focus stay.
    void showSubtask(const veltrum::Subtask& subtask);
    const veltrum::Subtask& subtask() const { return m_subtask; }

    bool isEditing() const { return m_editing; }
    bool isEmpty() const;
    bool editVisible() const;
    void beginEditing();
    // Stores the draft through the state; stays in editing when it refuses.
    void commit();
    void cancel();

    QString editActionName() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void remove();
    void refresh();

    QPointer<AppState> m_state;
    veltrum::Uuid m_taskID;
    veltrum::Subtask m_subtask;
    bool m_editing = false;
    bool m_hovering = false;
    // When the row last left the editing, in event time; Delete ignores presses within a double-click.
    std::optional<quint64> m_leftEditingAt;

    QWidget* m_line = nullptr;
    StyledButton* m_check = nullptr;
    QLabel* m_title = nullptr;
    StyledButton* m_edit = nullptr;
    StyledButton* m_delete = nullptr;
    QLineEdit* m_field = nullptr;
    StyledButton* m_done = nullptr;
    StyledButton* m_cancel = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace pelmora
