#pragma once

#include "editing/SchedulePopover.h"
#include "model/TodoTask.h"
#include "support/Instant.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;

namespace veltrum {
class Clock;
}

namespace pelmora {

class AppState;
class ButtonStyle;
class StyledButton;

// A footer button of a schedule popover with its focus ring.
StyledButton* scheduleFooterButton(std::shared_ptr<const ButtonStyle> style, const QString& key, const char* name,
                                   QWidget* parent);

// The state's clock for the schedule controls, which hold theirs by shared pointer.
std::shared_ptr<const veltrum::Clock> stateClock(const AppState& state);
class DateBinding;
class MiniSwitch;
class ScheduleField;

class ScheduleTimeField;

// The due day and time of the task in the detail panel: the "Due date" field with its popover (presets,
// month grid, removal), and, for a task with a due day, the "Due time" switch and time field. Every change
// is one call of the state; the day being chosen is a draft of the popover's, stored only by "Set date".
class TaskSchedule : public QWidget {
    Q_OBJECT
public:
    TaskSchedule(AppState* state, const veltrum::TodoTask& task, QWidget* parent = nullptr);
    ~TaskSchedule() override;

    // The task as the panel found it now; the popover and drafts stay.
    void showTask(const veltrum::TodoTask& task);

    ScheduleField* field() const { return m_field; }
    MiniSwitch* timeSwitch() const { return m_switch; }
    ScheduleTimeField* timeField() const { return m_timeField; }
    SchedulePopover* popover() const { return m_popover; }
    bool isPicking() const { return m_popover != nullptr; }
    veltrum::Instant draft() const { return m_draft; }

    void openPopover();
    void setDate();
    void removeDate();
    void closePopover();

private:
    void refresh();
    void refreshPresets();
    void popoverClosed();
    veltrum::Instant now() const;

    QPointer<AppState> m_state;
    veltrum::TodoTask m_task;
    veltrum::Instant m_draft;

    ScheduleField* m_field = nullptr;
    QWidget* m_timeRow = nullptr;
    MiniSwitch* m_switch = nullptr;
    DateBinding* m_timeBinding = nullptr;
    ScheduleTimeField* m_timeField = nullptr;
    QPointer<SchedulePopover> m_popover;
    DateBinding* m_draftBinding = nullptr;
    QList<StyledButton*> m_presets;
};

} // namespace pelmora
