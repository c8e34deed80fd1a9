#include "state/AppState.h"

#include "model/TaskLists.h"
#include "platform/L10n.h"

#include <cmath>

namespace pelmora {

using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Reminders are kept in whole seconds since 1970, rounded down (also before 1970).
Instant wholeSeconds(Instant instant)
{
    return Instant::fromSecondsSince1970(double(instant.wholeSecondsSince1970()));
}

// A reminder may be set only on an open task, for a time still to come.
bool acceptsReminder(const TodoTask& task, Instant rounded, Instant now)
{
    return !task.done && rounded > now;
}

} // namespace

QCoro::Task<bool> AppState::setReminder(Uuid id, std::optional<Instant> date)
{
    const QPointer<AppState> self(this);
    if (!canEdit() || taskIndex(id) < 0)
        co_return false;
    const std::optional<Instant> rounded = date ? std::optional<Instant>(wholeSeconds(*date)) : std::nullopt;

    if (rounded) {
        if (!acceptsReminder(m_file.tasks.at(taskIndex(id)), *rounded, m_clock->now()))
            co_return false;
        if (const std::shared_ptr<ReminderScheduler> reminders = m_reminders) {
            co_await reminders->requestPermissionIfNeeded();
            if (!self)
                co_return false;
            // The prompt let other work run: the task may be gone, done, or the time passed.
            const qsizetype index = taskIndex(id);
            if (!canEdit() || index < 0 || !acceptsReminder(m_file.tasks.at(index), *rounded, m_clock->now()))
                co_return false;
        }
    }

    edit(id, [&](TodoTask& task) { task.remindAt = rounded; });
    const bool flushed = co_await flush();
    if (!self || !flushed)
        co_return false;
    // Clearing a reminder never needs the notice.
    if (rounded)
        co_await presentReminderIssueIfNeeded();
    co_return true;
}

QCoro::Task<void> AppState::presentReminderIssueIfNeeded()
{
    const std::shared_ptr<ReminderScheduler> reminders = m_reminders;
    if (!reminders)
        co_return;
    const ReminderAuthorization authorization = reminders->authorization();
    if (authorization == ReminderAuthorization::allowed && !reminders->error())
        co_return;
    const std::optional<QString> message = reminders->message();
    if (!message)
        co_return;
    const std::function<QCoro::Task<bool>(QString, QString)> present = m_hooks.presentReminderNotice;
    if (!present)
        co_return;

    const QPointer<AppState> self(this);
    const QString actionTitle = authorization == ReminderAuthorization::denied
                                    ? L10n::tr(QStringLiteral("Open notification settings"))
                                    : L10n::tr(QStringLiteral("Retry"));
    bool chosen = false;
    try {
        chosen = co_await present(*message, actionTitle);
    } catch (...) {
        // A notice that failed to show offered nothing.
    }
    if (self && chosen)
        co_await retryReminders();
}

QCoro::Task<void> AppState::retryReminders()
{
    if (m_isRetryingReminders)
        co_return;
    const QPointer<AppState> self(this);
    setIsRetryingReminders(true);
    const std::shared_ptr<ReminderScheduler> reminders = m_reminders;
    if (reminders) {
        co_await reminders->requestPermissionIfNeeded();
        if (!self)
            co_return;
    }
    co_await refreshReminders();
    if (!self)
        co_return;
    if (reminders && reminders->authorization() == ReminderAuthorization::denied && m_hooks.openNotificationSettings)
        m_hooks.openNotificationSettings();
    setIsRetryingReminders(false);
}

QCoro::Task<bool> AppState::handleReminderAction(ReminderAction action, veltrum::PlannedReminder reminder, Instant now,
                                                 std::optional<QString> expectedSpaceKey)
{
    const QPointer<AppState> self(this);
    // An action that arrives during start-up waits for the first load.
    co_await load(false);
    if (!self)
        co_return false;
    if (expectedSpaceKey && *expectedSpaceKey != dataSpaceKey())
        co_return false;
    if (!canEdit())
        co_return false;
    const qsizetype index = taskIndex(reminder.taskID);
    if (index < 0)
        co_return false;
    const TodoTask found = m_file.tasks.at(index);
    // A notification whose reminder was moved or cleared after it was scheduled is stale.
    if (!found.remindAt || !(std::abs(found.remindAt->secondsSince(reminder.fireDate)) < 1.0))
        co_return false;

    switch (action) {
    case ReminderAction::open: {
        exitSimpleMode(); // may complete a pending simple-mode preview
        const qsizetype current = taskIndex(found.id);
        const TodoTask task = current >= 0 ? m_file.tasks.at(current) : found;
        ListSelection list = ListSelection::inbox();
        if (task.done)
            list = ListSelection::completed();
        else if (task.projectId)
            list = ListSelection::project(*task.projectId);
        else if (task.due)
            list = *task.due <= veltrum::TaskLists::dayKey(m_today, m_calendar) ? ListSelection::today()
                                                                                : ListSelection::upcoming();
        setSelection(list);
        // The whole filter of that list goes, so the task is there to select.
        clearTagFilter(std::nullopt);
        selectTask(task.id);
        break;
    }
    case ReminderAction::done:
        if (found.done)
            co_return false;
        edit(found.id, [&](TodoTask& task) {
            task.done = true;
            task.doneAt = now;
        });
        // The task may have left the list on screen.
        reconcileSelection();
        break;
    case ReminderAction::later:
        if (found.done)
            co_return false;
        edit(found.id, [&](TodoTask& task) { task.remindAt = wholeSeconds(now).addingSeconds(3600); });
        break;
    }

    const bool flushed = co_await flush();
    if (!self)
        co_return false;
    co_await refreshReminders();
    co_return flushed;
}

} // namespace pelmora
