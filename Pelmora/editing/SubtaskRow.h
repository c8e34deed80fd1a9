#pragma once

#include "model/TodoTask.h"
#include "ui/KeyboardFocusVisibility.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace pelmora {

class AppState;

class StyledButton;

// The subtask's title as stored (plain text). Clicking it does nothing; assistive technology gets one named
// action, "Edit subtask: …", that begins the renaming.
class SubtaskTitle : public QLabel {
    Q_OBJECT
public:
    explicit SubtaskTitle(QWidget* parent = nullptr);

    // The translated name of the edit action, kept up to date by the row.
    QString editActionName() const { return m_editActionName; }
    void setEditActionName(const QString& name) { m_editActionName = name; }
    void requestEdit() { emit editRequested(); }

signals:
    void editRequested();

private:
    QString m_editActionName;
};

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
    // The row's controls in Tab order; hidden ones are skipped by Tab.
    QList<QWidget*> focusChain() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    void remove();
    void refresh();

    QPointer<AppState> m_state;
    // The focus-ring scope of the window the row is in; found again whenever the row is shown, as the panel
    // builds its rows before the drawer puts it into a window.
    KeyboardFocusScopeWatch m_scope;
    veltrum::Uuid m_taskID;
    veltrum::Subtask m_subtask;
    bool m_editing = false;
    bool m_hovering = false;
    // When the row last left the editing, in event time; Delete ignores presses within a double-click.
    std::optional<quint64> m_leftEditingAt;

    QWidget* m_line = nullptr;
    StyledButton* m_check = nullptr;
    SubtaskTitle* m_title = nullptr;
    StyledButton* m_edit = nullptr;
    StyledButton* m_delete = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_fieldFrame = nullptr;
    StyledButton* m_done = nullptr;
    StyledButton* m_cancel = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace pelmora
