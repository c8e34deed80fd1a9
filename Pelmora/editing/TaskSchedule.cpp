/*
 * Edits the due day and due time of one task, held as the copy m_task, and sends changes to the
 * AppState by task id. The day is chosen in a popover: openPopover fills m_draft, the presets and
 * the date picker change it through m_draftBinding, and setDate passes it on. The time skips the
 * draft and is stored as soon as it changes. A non-null m_popover is what counts as picking.
 * Closing means hiding, and the popover's closed signal then runs popoverClosed, which does the
 * cleanup. refresh redraws the controls from m_task, which is replaced in showTask.
 */
#include "editing/TaskSchedule.h"

#include "editing/DateBinding.h"
#include "ui/MiniSwitch.h"
#include "editing/PopoverDefaultAction.h"
#include "editing/ScheduleButtonStyle.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "editing/SchedulePopover.h"
#include "ui/ScheduleSecondaryButtonStyle.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskScheduleRules.h"
#include "model/TaskDates.h"
#include "platform/L10n.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "ui/StyledButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

// The key goes to L10n as the button's text, while name becomes the object name and is not shown.
StyledButton* scheduleFooterButton(std::shared_ptr<const ButtonStyle> style, const QString& key, const char* name,
                                   QWidget* parent)
{
    auto* button = new StyledButton(std::move(style), parent);
    button->setObjectName(QString::fromLatin1(name));
    L10n::setStaticText(button, key);
    themeButtonFocus(button, 8);
    return button;
}

// The aliasing constructor pairs an empty owner with the clock's address. The result is non-null
// but has a use count of 0, so dropping the last copy deletes nothing.
std::shared_ptr<const veltrum::Clock> stateClock(const AppState& state)
{
    // Not owning: the controls that read it go with the panel, long before the state.
    return std::shared_ptr<const veltrum::Clock>(std::shared_ptr<void>(), &state.clock());
}

// m_draft starts from now(), which reads m_state. This works because the header declares m_state
// before m_draft, and members are initialized in that order.
TaskSchedule::TaskSchedule(AppState* state, const veltrum::TodoTask& task, QWidget* parent)
    : QWidget(parent), m_state(state), m_task(task), m_draft(now())
{
    setObjectName(QStringLiteral("taskSchedule"));
    setFont(TextStyles::systemFont(13));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_field = new ScheduleField(L10n::tr(QStringLiteral("Due date")), QStringLiteral("calendar"), this);
    m_field->setObjectName(QStringLiteral("dueDate"));
    m_field->button()->setObjectName(QStringLiteral("dueDateField"));
    connect(m_field, &ScheduleField::clicked, this, &TaskSchedule::openPopover);
    column->addWidget(m_field);

    m_timeRow = new QWidget(this);
    auto* timeColumn = new QVBoxLayout(m_timeRow);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(10);
    auto* switchRow = new QHBoxLayout;
    auto* switchLabel = new QLabel(m_timeRow);
    switchLabel->setTextFormat(Qt::PlainText);
    Theme::setColor(switchLabel, QPalette::WindowText, Theme::muted());
    L10n::setStaticText(switchLabel, QStringLiteral("Due time"));
    m_switch = new MiniSwitch(m_timeRow);
    m_switch->setObjectName(QStringLiteral("dueTimeSwitch"));
    L10n::setStaticText(m_switch, QStringLiteral("Due time"), "accessibleName");
    switchLabel->setBuddy(m_switch);
    switchRow->addWidget(switchLabel);
    switchRow->addStretch(1);
    switchRow->addWidget(m_switch);
    timeColumn->addLayout(switchRow);
    // Listens to clicked, not toggled: refresh calls setChecked, which can send toggled but not
    // clicked, so a redraw does not write to the state. Switching on stores "09:00", switching off
    // clears the time.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_state != nullptr)
            m_state->setDueTime(m_task.id, on ? std::optional<QString>(QStringLiteral("09:00")) : std::nullopt);
        // The click has already flipped the switch. This sets it back to what m_task says, so a
        // change the state did not take does not stay on show.
        refresh();
    });

    // The getter works the value out from m_task at each read, so after showTask replaces the task
    // the binding needs just a notifyChanged to show the new time.
    m_timeBinding = new DateBinding([this] { return TaskScheduleRules::timeValue(m_task, now(), m_state->calendar()); },
                                    [this](veltrum::Instant value) {
                                        // Only the hour and minute count; each change is stored at once.
                                        if (m_state != nullptr)
                                            m_state->setDueTime(
                                                m_task.id, TaskScheduleRules::dueTimeText(value, m_state->calendar()));
                                    },
                                    this);
    m_timeField = new ScheduleTimeField(m_timeBinding, m_state->calendar(), {}, m_timeRow);
    m_timeField->setObjectName(QStringLiteral("dueTimeField"));
    timeColumn->addWidget(m_timeField);
    column->addWidget(m_timeRow);

    // Comes last because refresh uses the field, the time row, the switch, the time field and its
    // binding.
    refresh();
}

TaskSchedule::~TaskSchedule()
{
    // The popover is a window of its own; it goes with the editor, without handing focus back.
    if (m_popover != nullptr) {
        // Cuts the link first. A closed signal sent during the deletion would otherwise run
        // popoverClosed, which moves the focus and redraws an editor that is being destroyed.
        m_popover->disconnect(this);
        delete m_popover;
    }
}

// Gives a default Instant once the state is gone.
veltrum::Instant TaskSchedule::now() const
{
    return m_state != nullptr ? m_state->clock().now() : veltrum::Instant();
}

void TaskSchedule::showTask(const veltrum::TodoTask& task)
{
    // Compared before m_task is overwritten. An open popover must not outlive a change of task,
    // since setDate uses m_task.id and would store one task's draft on another. For the same task
    // the popover stays open with its draft.
    const bool otherTask = task.id != m_task.id;
    m_task = task;
    if (otherTask)
        closePopover();
    refresh();
}

void TaskSchedule::refresh()
{
    if (m_state == nullptr)
        return;
    // The day decides what shows. With a day but no time, the row and its unchecked switch are
    // visible and the time field is hidden; without a day the whole row is hidden, even if a time
    // is set.
    const bool hasDay = m_task.due.has_value();
    const QString value = hasDay ? L10n::dayLabel(*m_task.due, m_state->today(), m_state->calendar(), L10n::language())
                                 : L10n::tr(QStringLiteral("None"));
    m_field->setTitle(L10n::tr(QStringLiteral("Due date")));
    m_field->setValue(value, hasDay);
    m_field->setPresented(isPicking());
    m_timeRow->setVisible(hasDay);
    m_switch->setChecked(m_task.dueTime.has_value());
    m_timeField->setVisible(hasDay && m_task.dueTime.has_value());
    // The time field reads the stored time again, unless the person is typing in it.
    if (!m_timeField->isFocused())
        m_timeBinding->notifyChanged();
    refreshPresets();
}

// Highlights the preset whose day matches the draft, whichever control set it: picking tomorrow in
// the date picker lights "Tomorrow" too. The comparison is by calendar day, so the time within the
// draft does not matter. With the popover closed m_presets is empty and the loop does nothing.
void TaskSchedule::refreshPresets()
{
    if (m_state == nullptr)
        return;
    const veltrum::Calendar& calendar = m_state->calendar();
    const QList<veltrum::DuePreset> presets = veltrum::DuePresets::allCases();
    for (qsizetype i = 0; i < m_presets.size() && i < presets.size(); ++i) {
        const veltrum::Instant target = veltrum::TaskDates::date(presets[i], now(), calendar);
        m_presets[i]->setButtonStyle(ScheduleButtonStyle::shared(calendar.isSameDay(m_draft, target)));
    }
}

void TaskSchedule::openPopover()
{
    // A second call while the popover is open would build another one and reset the draft.
    if (m_state == nullptr || isPicking())
        return;
    // Each opening starts from the stored day, never from an earlier cancelled choice.
    const std::optional<veltrum::Instant> stored =
        m_task.due ? veltrum::TaskDates::date(*m_task.due, m_state->calendar()) : std::nullopt;
    // Falls back to the current moment both when the task has no day and when its day gives no
    // date.
    m_draft = stored.value_or(now());

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(6);
    m_presets.clear();
    // Titles and object names are matched to DuePresets::allCases() by index, so a change in that
    // order needs the same change in both lists. value(i) gives an empty string past the end
    // instead of failing.
    const QStringList titles{QStringLiteral("Today"), QStringLiteral("Tomorrow"), QStringLiteral("Next week")};
    const QStringList names{QStringLiteral("presetToday"), QStringLiteral("presetTomorrow"),
                            QStringLiteral("presetNextWeek")};
    const QList<veltrum::DuePreset> presets = veltrum::DuePresets::allCases();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        auto* preset = new StyledButton(ScheduleButtonStyle::shared(false), content);
        preset->setObjectName(names.value(i));
        L10n::setStaticText(preset, titles.value(i));
        preset->setFont(TextStyles::systemFont(11, QFont::Medium));
        preset->setFixedHeight(30);
        preset->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        themeButtonFocus(preset, ScheduleButtonStyle::cornerRadius);
        // Copied so that the click handler keeps its own preset after the loop has moved on.
        const veltrum::DuePreset which = presets[i];
        // Writes through the binding, not straight to m_draft, because the binding's changed
        // signal is what updates the highlight. m_draftBinding is created after this loop, but the
        // handler looks it up at click time, when it is set.
        connect(preset, &QAbstractButton::clicked, this, [this, which] {
            if (m_state != nullptr)
                m_draftBinding->setValue(veltrum::TaskDates::date(which, now(), m_state->calendar()));
        });
        presetRow->addWidget(preset, 1);
        m_presets.append(preset);
    }
    column->addLayout(presetRow);

    // The setter touches m_draft alone, so nothing reaches the state before setDate. The binding
    // is a child of content and is deleted with it, which is why popoverClosed clears the pointer.
    m_draftBinding =
        new DateBinding([this] { return m_draft; }, [this](veltrum::Instant value) { m_draft = value; }, content);
    connect(m_draftBinding, &DateBinding::changed, this, &TaskSchedule::refreshPresets);
    column->addWidget(
        new ScheduleDatePicker(m_draftBinding, std::nullopt, m_state->calendar(), stateClock(*m_state), content));

    // Decided once per opening: a task without a due day gets no removal button.
    if (m_task.due) {
        auto* remove = new StyledButton(ScheduleSecondaryButtonStyle::shared(), content);
        remove->setObjectName(QStringLiteral("removeDueDate"));
        remove->setSymbol(QStringLiteral("calendar.badge.minus"), 12);
        L10n::setStaticText(remove, QStringLiteral("Remove due date"));
        themeButtonFocus(remove, 8);
        connect(remove, &QAbstractButton::clicked, this, &TaskSchedule::removeDate);
        column->addWidget(remove, 0, Qt::AlignLeft);
    }

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    StyledButton* cancel = scheduleFooterButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Cancel"),
                                                "cancelDueDate", footer);
    StyledButton* set =
        scheduleFooterButton(AccentButtonStyle::shared(), QStringLiteral("Set date"), "setDate", footer);
    footerRow->addWidget(cancel);
    footerRow->addStretch(1);
    footerRow->addWidget(set);
    connect(cancel, &QAbstractButton::clicked, this, &TaskSchedule::closePopover);
    connect(set, &QAbstractButton::clicked, this, &TaskSchedule::setDate);

    m_popover = new SchedulePopover(L10n::tr(QStringLiteral("Due date")), QStringLiteral("calendar"), content, footer,
                                    m_field->button());
    // Runs the same setDate as the "Set date" button.
    new PopoverDefaultAction(m_popover, [this] { setDate(); });
    connect(m_popover, &Popover::closed, this, &TaskSchedule::popoverClosed);
    // The presets were created unlit; this lights the one that matches the starting draft, if
    // there is one.
    refreshPresets();
    m_field->setPresented(true);
    // Shown last, when the closed signal is connected and the presets are up to date.
    m_popover->popup();
}

// Once popoverClosed has cleared m_popover, a further trigger stops at the guard, so one opening
// stores the day once.
void TaskSchedule::setDate()
{
    if (!isPicking() || m_state == nullptr)
        return;
    m_state->setDueDate(m_task.id, m_draft, m_state->calendar());
    closePopover();
}

// Sends no day and ignores the draft. The due time is not part of this call.
void TaskSchedule::removeDate()
{
    if (!isPicking() || m_state == nullptr)
        return;
    m_state->setDueDate(m_task.id, std::nullopt, m_state->calendar());
    closePopover();
}

// Hides without storing, which is all that Cancel needs: the next openPopover overwrites the
// draft. m_popover stays set until popoverClosed clears it.
void TaskSchedule::closePopover()
{
    if (m_popover != nullptr)
        m_popover->hide();
}

void TaskSchedule::popoverClosed()
{
    // However it closed (a button, Escape, a click outside), the field takes the focus back.
    if (m_popover == nullptr)
        return;
    SchedulePopover* popover = m_popover;
    // Cleared before the focus moves and refresh runs, so isPicking() is already false for
    // whatever they trigger.
    m_popover = nullptr;
    // These buttons and the draft binding go with the popover. Emptying the list keeps the refresh
    // below from restyling buttons that are about to be deleted.
    m_presets.clear();
    m_draftBinding = nullptr;
    popover->returnFocus(m_field->button());
    // Deferred because this runs from the popover's own closed signal, and deleting the sender at
    // once would pull it away while it is still emitting.
    popover->deleteLater();
    m_field->setPresented(false);
    refresh();
}

} // namespace pelmora
