#pragma once

#include "editing/SchedulePopover.h"
#include "model/TodoTask.h"
#include "support/Instant.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace pelmora {

class AppState;
class DateBinding;
class ScheduleField;
class ScheduleTimeField;
class StyledButton;

// The reminder of the task in the detail panel: the "Reminder" field with its popover (due-time shortcut,
// month grid from now on, time field, removal), a line on the reminder's condition, a refused submission's
// message and the reminder service's status with its retry. One submission or retry runs at a time; the
// editor may go while one waits, and the state's operation still completes.
class TaskReminderEditor : public QWidget {
    Q_OBJECT
public:
    TaskReminderEditor(AppState* state, const veltrum::TodoTask& task, QWidget* parent = nullptr);
    ~TaskReminderEditor() override;

    void showTask(const veltrum::TodoTask& task);

    ScheduleField* field() const { return m_field; }
    SchedulePopover* popover() const { return m_popover; }
    bool isPicking() const { return m_popover != nullptr; }
    bool isSubmitting() const { return m_submitting; }
    veltrum::Instant draft() const { return m_draft; }
    std::optional<QString> validationMessage() const { return m_validation; }

    void openPopover();
    void closePopover();
    // Sets (an instant) or removes (none) the reminder; answers whether a submission runs now.
    bool submit(std::optional<veltrum::Instant> instant);
    void retry();

private:
    static QCoro::Task<void> runSubmit(QPointer<TaskReminderEditor> self, QPointer<AppState> state, veltrum::Uuid id,
                                       std::optional<veltrum::Instant> instant);
    static QCoro::Task<void> runRetry(QPointer<TaskReminderEditor> self, QPointer<AppState> state);

    QWidget* makeStatus(QWidget* parent, const char* name);
    void refresh();
    void refreshStatus(QWidget* block, bool inPopover);
    void draftChanged();
    void popoverClosed();
    veltrum::Instant now() const;

    QPointer<AppState> m_state;
    veltrum::TodoTask m_task;
    veltrum::Instant m_draft;
    bool m_submitting = false;
    std::optional<QString> m_validation;

    ScheduleField* m_field = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_condition = nullptr;
    QLabel* m_validationLabel = nullptr;
    QWidget* m_status = nullptr;

    QPointer<SchedulePopover> m_popover;
    DateBinding* m_draftBinding = nullptr;
    QList<QWidget*> m_popoverControls;
    StyledButton* m_atDueTime = nullptr;
    QLabel* m_futureWarning = nullptr;
    QWidget* m_popoverStatus = nullptr;
    StyledButton* m_set = nullptr;
    std::optional<veltrum::Instant> m_dueInstant;
};

} // namespace pelmora
