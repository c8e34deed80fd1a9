/*
 * Lets a person choose, set and remove one task's reminder, holding the choice as a draft until it
 * is submitted. The popover's pickers write m_draft through one DateBinding; submit checks the
 * draft and starts a coroutine that awaits the state, then clears m_submitting and refreshes.
 * refresh turns the task copy, the draft, the validation message and m_submitting into what the
 * widgets show, so a change to any of these has to be followed by a call to it. The popover is
 * built anew at each opening, and the pointers into it are dropped when it closes.
 */
#include "editing/TaskReminderEditor.h"

#include "editing/DateBinding.h"
#include "editing/PopoverDefaultAction.h"
#include "editing/ScheduleButtonStyle.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "ui/ScheduleSecondaryButtonStyle.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskSchedule.h"
#include "editing/TaskScheduleRules.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/ReminderScheduler.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "ui/StyledButton.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The status block: the service's message over its button, on the track colour.
class StatusBlock : public QWidget {
public:
    explicit StatusBlock(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Theme::track().resolve(this));
    }
};

// The text is set as plain text because these labels also carry the reminder service's message,
// where any markup characters must appear literally.
QLabel* caption(const char* name, const ThemeColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyles::font(TextStyle::caption));
    Theme::setColor(label, QPalette::WindowText, color);
    return label;
}

} // namespace

// m_draft is initialised through now(), which reads m_state, so m_state has to stay declared
// before m_draft in the class.
TaskReminderEditor::TaskReminderEditor(AppState* state, const veltrum::TodoTask& task, QWidget* parent)
    : QWidget(parent), m_state(state), m_task(task), m_draft(now())
{
    setObjectName(QStringLiteral("taskReminder"));
    setFont(TextStyles::systemFont(13));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_field = new ScheduleField(L10n::tr(QStringLiteral("Reminder")), QStringLiteral("bell"), this);
    m_field->button()->setObjectName(QStringLiteral("reminderField"));
    connect(m_field, &ScheduleField::clicked, this, &TaskReminderEditor::openPopover);
    column->addWidget(m_field);

    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName(QStringLiteral("reminderUpdating"));
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto* spinner = new QProgressBar(m_progressRow);
    // A range of 0 to 0 puts the bar in its busy mode, which shows activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    progress->addWidget(spinner);
    QLabel* updating = caption("reminderUpdatingText", Theme::muted(), m_progressRow);
    updating->setFont(TextStyles::systemFont(13));
    L10n::setStaticText(updating, QStringLiteral("Updating reminder…"));
    progress->addWidget(updating, 1);
    column->addWidget(m_progressRow);

    m_condition = caption("reminderCondition", Theme::muted(), this);
    column->addWidget(m_condition);
    m_validationLabel = caption("reminderValidation", Theme::high(), this);
    column->addWidget(m_validationLabel);
    m_status = makeStatus(this, "reminderStatus");
    column->addWidget(m_status);

    // The reminder service may be absent even when there is a state, so the two connections are
    // guarded separately.
    if (state != nullptr) {
        if (ReminderScheduler* reminders = state->reminders())
            connect(reminders, &ReminderScheduler::changed, this, &TaskReminderEditor::refresh);
        connect(state, &AppState::reminderBannerDismissedChanged, this, &TaskReminderEditor::refresh);
    }
    refresh();
}

TaskReminderEditor::~TaskReminderEditor()
{
    // The connections to this editor are cut before the delete, so a closed signal sent during it
    // cannot run popoverClosed on an editor that is being destroyed.
    if (m_popover != nullptr) {
        m_popover->disconnect(this);
        delete m_popover;
    }
}

// Time comes from the state's clock, so every future-or-past decision here follows that one clock.
// Without a state the result is a default Instant.
veltrum::Instant TaskReminderEditor::now() const
{
    return m_state != nullptr ? m_state->clock().now() : veltrum::Instant();
}

// Builds the block used both under the field and inside the popover. The label and button carry
// the same object names in both, so refreshStatus looks them up within the block it is given. The
// button's text is left to refreshStatus as well.
QWidget* TaskReminderEditor::makeStatus(QWidget* parent, const char* name)
{
    auto* block = new StatusBlock(parent);
    block->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(caption("reminderStatusMessage", Theme::muted(), block));
    auto* button = new StyledButton(ScheduleSecondaryButtonStyle::shared(), block);
    button->setObjectName(QStringLiteral("reminderRetry"));
    themeButtonFocus(button, 8);
    connect(button, &QAbstractButton::clicked, this, &TaskReminderEditor::retry);
    column->addWidget(button, 0, Qt::AlignLeft);
    return block;
}

void TaskReminderEditor::refreshStatus(QWidget* block, bool inPopover)
{
    // A message exists only if both the state and the service do, so the code below may
    // dereference them once message has a value.
    ReminderScheduler* reminders = m_state != nullptr ? m_state->reminders() : nullptr;
    const std::optional<QString> message = reminders != nullptr ? reminders->message() : std::nullopt;
    // Under the field the block gives way to the banner's dismissal of this very message (a different one
    // shows again, as the banner does); inside the popover it always shows.
    const bool shows =
        message &&
(inPopover || !m_state->reminderProblemDismissed(*message));
    block->setVisible(shows);
    if (!shows)
        return;
    block->findChild<QLabel*>(QStringLiteral("reminderStatusMessage"))->setText(*message);
    auto* button = block->findChild<StyledButton*>(QStringLiteral("reminderRetry"));
    // A running operation takes precedence over the authorization in choosing the label. Only the
    // text varies: a click goes to retry in each case.
    button->setText(m_submitting ? L10n::tr(QStringLiteral("Updating reminder…"))
                    : reminders->authorization() == ReminderAuthorization::denied
                        ? L10n::tr(QStringLiteral("Open notification settings"))
                        : L10n::tr(QStringLiteral("Retry")));
    button->setEnabled(!m_submitting);
}

void TaskReminderEditor::showTask(const veltrum::TodoTask& task)
{
    // Both comparisons need the previous copy of the task, so they come before m_task is replaced.
    // The popover closes only on the step from open to done; a task that was already done keeps it
    // open, which lets its reminder still be removed there.
    const bool otherTask = task.id != m_task.id;
    const bool completed = task.done && !m_task.done;
    m_task = task;
    if (otherTask)
        m_validation.reset();
    if (otherTask || completed)
        closePopover();
    refresh();
}

void TaskReminderEditor::refresh()
{
    if (m_state == nullptr)
        return;
    const veltrum::Calendar& calendar = m_state->calendar();
    const veltrum::Instant current = now();
    m_field->setTitle(L10n::tr(QStringLiteral("Reminder")));
    m_field->setValue(m_task.remindAt ? TaskScheduleRules::reminderLabel(*m_task.remindAt, calendar, L10n::language())
                                      : L10n::tr(QStringLiteral("None")),
                      m_task.remindAt.has_value());
    m_field->setPresented(isPicking());
    // A completed task without a reminder has nothing to edit, so its field is disabled. A
    // completed task that still has one keeps the field enabled, since the popover offers the
    // removal.
    m_field->button()->setEnabled(!m_submitting && !(m_task.done && !m_task.remindAt));

    m_progressRow->setVisible(m_submitting);
    // At most one line applies, and none during a submission, when the progress row stands in its
    // place. Completion outranks a passed time. A reminder exactly at the current instant counts
    // as passed: with both at 09:00, 09:00 > 09:00 is false.
    QString condition;
    if (!m_submitting) {
        if (m_task.done)
            condition = L10n::tr(m_task.remindAt ? QStringLiteral("Reminder inactive while this task is completed.")
                                                 : QStringLiteral("Reopen this task to add a reminder."));
        else if (m_task.remindAt && !(*m_task.remindAt > current))
            condition = L10n::tr(QStringLiteral("Reminder time has passed."));
    }
    m_condition->setText(condition);
    m_condition->setVisible(!condition.isEmpty());

    m_validationLabel->setText(m_validation.value_or(QString()));
    // While the popover is open, the refusal shows there through m_futureWarning, and the status
    // through the popover's own block, so the copies under the field are hidden.
    m_validationLabel->setVisible(!isPicking() && m_validation.has_value());
    if (isPicking())
        m_status->hide();
    else
        refreshStatus(m_status, false);

    if (!isPicking())
        return;
    // The Set button is not in this list because it also needs a future draft; it is handled
    // below. The status button is handled by refreshStatus.
    for (QWidget* control : std::as_const(m_popoverControls))
        control->setEnabled(!m_submitting);
    // The shortcut is drawn as selected only while the draft equals the due instant exactly;
    // moving the draft by a minute clears it.
    if (m_atDueTime != nullptr)
        m_atDueTime->setButtonStyle(ScheduleButtonStyle::shared(m_dueInstant && m_draft == *m_dueInstant));
    // m_validation keeps the warning visible after a refused submission until the draft changes or
    // a new submission starts.
    if (m_futureWarning != nullptr)
        m_futureWarning->setVisible(!(m_draft > current) || m_validation.has_value());
    if (m_popoverStatus != nullptr)
        refreshStatus(m_popoverStatus, true);
    if (m_set != nullptr) {
        const bool future = m_draft > current;
        m_set->setText(L10n::tr(m_submitting ? QStringLiteral("Setting…") : QStringLiteral("Set reminder")));
        m_set->setEnabled(!m_submitting && future);
        auto* faded = qobject_cast<QGraphicsOpacityEffect*>(m_set->graphicsEffect());
        // The opacity effect is what makes the disabled state visible: 1.0 when enabled, 0.45
        // otherwise.
        if (faded != nullptr)
            faded->setOpacity(m_set->isEnabled() ? 1.0 : 0.45);
    }
}

// Builds the popover's content for the task as it is now. A completed task gets no pickers and no
// Set button, only the status, the removal if there is a reminder, and Cancel. m_popover is
// assigned last, so a refresh during the building stops before the popover's part.
void TaskReminderEditor::openPopover()
{
    if (m_state == nullptr || isPicking())
        return;
    const veltrum::Calendar& calendar = m_state->calendar();
    // Each opening starts afresh.
    m_draft = TaskScheduleRules::initialReminder(m_task, now(), calendar);
    m_validation.reset();
    // Taken once per opening: the shortcut's presence, its target and its highlight all rest on
    // this value until the next opening.
    m_dueInstant = TaskScheduleRules::futureDueTime(m_task, now(), calendar);
    m_popoverControls.clear();
    m_atDueTime = nullptr;
    m_futureWarning = nullptr;
    m_set = nullptr;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The shortcut, the date picker and the time field share this binding, so m_draft is the
    // single value they edit. The setter only stores it; clearing the old refusal and updating the
    // widgets happen in draftChanged.
    m_draftBinding =
        new DateBinding([this] { return m_draft; }, [this](veltrum::Instant value) { m_draft = value; }, content);
    connect(m_draftBinding, &DateBinding::changed, this, &TaskReminderEditor::draftChanged);

    if (!m_task.done) {
        if (m_dueInstant) {
            m_atDueTime = new StyledButton(ScheduleButtonStyle::shared(false), content);
            m_atDueTime->setObjectName(QStringLiteral("atDueTime"));
            m_atDueTime->setSymbol(QStringLiteral("calendar.badge.clock"), 12);
            m_atDueTime->setFont(TextStyles::systemFont(12, QFont::Medium));
            L10n::setStaticText(m_atDueTime, QStringLiteral("At due time"));
            m_atDueTime->setFixedHeight(32);
            m_atDueTime->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            themeButtonFocus(m_atDueTime, ScheduleButtonStyle::cornerRadius);
            connect(m_atDueTime, &QAbstractButton::clicked, this, [this] {
                if (m_dueInstant && m_draftBinding != nullptr)
                    m_draftBinding->setValue(*m_dueInstant);
            });
            column->addWidget(m_atDueTime);
            m_popoverControls.append(m_atDueTime);
        }
        auto* picker = new ScheduleDatePicker(m_draftBinding, now(), calendar, stateClock(*m_state), content);
        column->addWidget(picker);
        m_popoverControls.append(picker);
        // The callback holds a guarded pointer, so it answers false instead of touching an editor
        // that has gone.
        const QPointer<TaskReminderEditor> self(this);
        auto* time = new ScheduleTimeField(m_draftBinding, calendar, [self] {
            // Keeps the focus in the field unless a submission is under way.
            return self != nullptr && self->submit(self->m_draft);
        });
        time->setObjectName(QStringLiteral("reminderTime"));
        time->setParent(content);
        column->addWidget(time);
        m_popoverControls.append(time);
        m_futureWarning = caption("reminderFutureWarning", Theme::high(), content);
        L10n::setStaticText(m_futureWarning, QStringLiteral("Choose a future date and time."));
        column->addWidget(m_futureWarning);
    }
    m_popoverStatus = makeStatus(content, "reminderPopoverStatus");
    column->addWidget(m_popoverStatus);
    if (m_task.remindAt) {
        auto* remove = new StyledButton(ScheduleSecondaryButtonStyle::shared(), content);
        remove->setObjectName(QStringLiteral("removeReminder"));
        remove->setSymbol(QStringLiteral("bell.slash"), 12);
        L10n::setStaticText(remove, QStringLiteral("Remove reminder"));
        themeButtonFocus(remove, 8);
        connect(remove, &QAbstractButton::clicked, this, [this] { submit(std::nullopt); });
        column->addWidget(remove, 0, Qt::AlignLeft);
        m_popoverControls.append(remove);
    }

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    StyledButton* cancel = scheduleFooterButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Cancel"),
                                                "cancelReminder", footer);
    connect(cancel, &QAbstractButton::clicked, this, &TaskReminderEditor::closePopover);
    m_popoverControls.append(cancel);
    footerRow->addWidget(cancel);
    footerRow->addStretch(1);
    if (!m_task.done) {
        m_set =
            scheduleFooterButton(AccentButtonStyle::shared(), QStringLiteral("Set reminder"), "setReminder", footer);
        m_set->setGraphicsEffect(new QGraphicsOpacityEffect(m_set));
        connect(m_set, &QAbstractButton::clicked, this, [this] { submit(m_draft); });
        footerRow->addWidget(m_set);
    }

    m_popover = new SchedulePopover(L10n::tr(QStringLiteral("Remind me")), QStringLiteral("bell.badge"), content,
                                    footer, m_field->button());
    // This path does not look at whether the Set button is enabled; submit repeats the checks, so
    // a past draft ends in the validation message.
    new PopoverDefaultAction(m_popover, [this] {
        if (m_set != nullptr && !m_task.done)
            submit(m_draft);
    });
    connect(m_popover, &Popover::closed, this, &TaskReminderEditor::popoverClosed);
    // Runs after m_popover is set, so that isPicking is true and the new controls are brought up
    // to date before they appear.
    refresh();
    m_popover->popup();
}

void TaskReminderEditor::draftChanged()
{
    if (isPicking())
        m_validation.reset();
    refresh();
}

// Only hides the popover. The cleanup hangs on its closed signal, so closing by any other route
// ends in popoverClosed too.
void TaskReminderEditor::closePopover()
{
    if (m_popover != nullptr)
        m_popover->hide();
}

void TaskReminderEditor::popoverClosed()
{
    if (m_popover == nullptr)
        return;
    // m_popover is cleared first, so isPicking turns false and a repeated closed signal returns at
    // the top. The pointers to the popover's widgets go with it, as they would dangle once it is
    // deleted. The deletion is deferred because this runs inside a signal of the popover itself.
    SchedulePopover* popover = m_popover;
    m_popover = nullptr;
    m_popoverControls.clear();
    m_atDueTime = nullptr;
    m_futureWarning = nullptr;
    m_popoverStatus = nullptr;
    m_set = nullptr;
    m_draftBinding = nullptr;
    popover->returnFocus(m_field->button());
    popover->deleteLater();
    // However it closed, the field takes the focus back.
    refresh();
}

// The answer is true also when an earlier operation is still running, in which case the new
// instant is not taken up. Removal passes no instant and so skips the checks on completion and
// time.
bool TaskReminderEditor::submit(std::optional<veltrum::Instant> instant)
{
    if (m_submitting || m_state == nullptr)
        return m_submitting;
    if (instant && m_task.done)
        return false;
    // Checked here as well as in refresh, because time moves on while the popover is open. A draft
    // of 09:00 enabled Set at 08:59, but at 09:00 or later it is refused.
    if (instant && !(*instant > now())) {
        m_validation = L10n::tr(QStringLiteral("Choose a future date and time."));
        refresh();
        return false;
    }
    m_validation.reset();
    // The flag must be set before the coroutine starts. A QCoro task runs at once up to its first
    // suspension, so runSubmit may finish and clear the flag before it returns; setting it
    // afterwards would leave the editor locked. For the same reason the result below is read from
    // the flag.
    m_submitting = true;
    refresh();
    runSubmit(QPointer<TaskReminderEditor>(this), m_state, m_task.id, instant);
    return m_submitting;
}

// Shares m_submitting with submit, so a retry and a submission exclude each other.
void TaskReminderEditor::retry()
{
    if (m_submitting || m_state == nullptr)
        return;
    m_submitting = true;
    refresh();
    runRetry(QPointer<TaskReminderEditor>(this), m_state);
}

// Static, with its arguments taken by value, because the coroutine can outlive the editor that
// started it. After the wait nothing of the editor may be used until self has been checked.
QCoro::Task<void> TaskReminderEditor::runSubmit(QPointer<TaskReminderEditor> self, QPointer<AppState> state,
                                                veltrum::Uuid id, std::optional<veltrum::Instant> instant)
{
    bool stored = false;
    if (state != nullptr)
        stored = co_await state->setReminder(id, instant);
    // The panel may have been rebuilt while the state waited; its operation has completed either way.
    if (self == nullptr)
        co_return;
    self->m_submitting = false;
    // Enabled again first, so the field can take the focus back when the popover closes.
    self->refresh();
    // If nothing was stored the popover stays open with its draft, ready for another attempt.
    if (stored)
        self->closePopover();
}

// Follows runSubmit, but leaves an open popover as it is, since a retry does not submit the draft.
QCoro::Task<void> TaskReminderEditor::runRetry(QPointer<TaskReminderEditor> self, QPointer<AppState> state)
{
    if (state != nullptr)
        co_await state->retryReminders();
    if (self == nullptr)
        co_return;
    self->m_submitting = false;
    self->refresh();
}

} // namespace pelmora
