/*
 * Brings the pending and delivered reminders held by a ReminderClient into line with the newest
 * task list, and words the state of affairs for the user. A hand-over stores the list and raises a
 * generation number; one worker coroutine then runs passes until it finishes one whose number is
 * still the current one. A pass asks for the authorization, plans, removes what is stale and adds
 * what is missing, and gives up after an await once its number is outdated. Authorization, error
 * and overflow count are the shared results: the passes and the permission request write them
 * through setters, and message() picks one text from them.
 */
#include "Reminders.h"

#include "platform/L10n.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace pelmora {

using veltrum::Instant;
using veltrum::PlannedReminder;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

const QString remindersModule = QStringLiteral("notifications");

// Fire dates are compared as the seconds since 1970 that a request carries, so a reminder read back from
// the centre equals the one it was made from, bit for bit.
bool sameReminder(const PlannedReminder& a, const PlannedReminder& b)
{
    return a.taskID == b.taskID && a.title == b.title &&
           a.fireDate.secondsSince1970() == b.fireDate.secondsSince1970();
}

bool containsReminder(const QList<PlannedReminder>& list, const PlannedReminder& reminder)
{
    return std::any_of(list.begin(), list.end(), [&](const PlannedReminder& r) { return sameReminder(r, reminder); });
}

} // namespace

Reminders::Reminders(std::shared_ptr<ReminderClient> client, veltrum::AppLog* log,
                     std::shared_ptr<const veltrum::Clock> clock, QObject* parent)
    : ReminderScheduler(parent), m_client(std::move(client)), m_log(log ? log : &veltrum::AppLog::shared()),
      m_clock(std::move(clock))
{
}

Reminders::~Reminders() = default;

void Reminders::setAuthorization(ReminderAuthorization value)
{
    // An equal value ends here, so listeners of changed() are not woken by a pass that found
    // nothing new. The two setters below follow the same rule.
    if (m_authorization == value)
        return;
    m_authorization = value;
    emit changed();
}

void Reminders::setError(const std::optional<QString>& value)
{
    if (m_error == value)
        return;
    m_error = value;
    emit changed();
}

void Reminders::setOverflowCount(qint64 value)
{
    if (m_overflowCount == value)
        return;
    m_overflowCount = value;
    emit changed();
}

// The order of the tests is the priority of the texts: a stored error hides a denied permission,
// which hides the overflow notice. With an error set and 6 reminders left over, the user reads
// just the error.
std::optional<QString> Reminders::message() const
{
    if (m_error)
        return m_error;
    if (m_authorization == ReminderAuthorization::denied)
        return L10n::tr(QStringLiteral("Notifications are off. Enable Pelmora in System Settings → Notifications."));
    // An unanswered permission matters once an unfinished task has a reminder; with done tasks or
    // tasks without one, the overflow test follows.
    if (m_authorization == ReminderAuthorization::notDetermined &&
        std::any_of(m_latestTasks.begin(), m_latestTasks.end(),
                    [](const TodoTask& task) { return !task.done && task.remindAt.has_value(); }))
        return L10n::tr(QStringLiteral("Notifications need permission. Set a reminder to allow notifications."));
    if (m_overflowCount >= 1)
        return L10n::format(L10n::tr(QStringLiteral("The nearest 64 reminders are scheduled. %lld more will be "
                                                    "queued when Pelmora is next active.")),
                            m_overflowCount);
    return std::nullopt;
}

QCoro::Task<void> Reminders::requestPermissionIfNeeded()
{
    // The scheduler may be destroyed while a coroutine is suspended, so members are touched after
    // an await just when this pointer still holds.
    QPointer<Reminders> self(this);
    const ReminderAuthorization answer = co_await m_client->authorization();
    if (!self)
        co_return;
    setAuthorization(answer);
    if (m_authorization != ReminderAuthorization::notDetermined)
        co_return;
    // Copied out of the member because the catch block logs even when the scheduler has gone.
    veltrum::AppLog* const log = m_log;
    try {
        const bool granted = co_await m_client->requestPermission();
        if (!self)
            co_return;
        setAuthorization(granted ? ReminderAuthorization::allowed : ReminderAuthorization::denied);
        log->record(remindersModule, QStringLiteral("permission_checked"), veltrum::LogLevel::info);
        // An answer, even a refusal, clears the earlier error; otherwise that error would hide the
        // denied text in message().
        setError(std::nullopt);
    } catch (const std::exception& failure) {
        log->record(remindersModule, QStringLiteral("permission_failed"), veltrum::LogLevel::warn, std::nullopt,
                    std::nullopt, std::nullopt, L10n::errorDescription(failure));
        if (self)
            setError(L10n::format(L10n::tr(QStringLiteral("Could not request notifications: %@")),
                                  L10n::errorDescription(failure)));
    }
}

QCoro::Task<void> Reminders::synchronize(QList<TodoTask> tasks, QString spaceKey)
{
    // The key has to be in place before a pass lists or names requests, since the client works on
    // the space set here.
    m_client->setSpaceKey(spaceKey);
    m_latestTasks = std::move(tasks);
    // This outdates a running pass: it stops at its next check, and the worker then goes round
    // again with the list stored above.
    ++m_generation;
    if (!m_worker.isValid() || m_worker.isReady())
        m_worker = veltrum::SharedTask<void>(work(QPointer<Reminders>(this)));
    // A copy: the worker clears the member when it ends, while the waiters are resumed.
    const veltrum::SharedTask<void> worker = m_worker;
    try {
        co_await worker;
    } catch (...) {
        // The worker logs what it can; the caller only waits.
    }
}

QCoro::Task<void> Reminders::work(QPointer<Reminders> self)
{
    if (!self)
        co_return;
    // The number and the list are read together, with no await between them. If two hand-overs
    // raise 5 to 7 during a pass, the next round takes 7 and the newest list, and 6 gets no pass
    // of its own.
    qint64 version = self->m_generation;
    for (;;) {
        try {
            co_await reconcile(self, self->m_latestTasks, version);
        } catch (const std::exception& failure) {
            if (self)
                self->m_log->record(remindersModule, QStringLiteral("schedule_failed"), veltrum::LogLevel::warn,
                                    std::nullopt, std::nullopt, std::nullopt, L10n::errorDescription(failure));
        }
        if (!self)
            co_return;
        // A pass that failed with an exception counts as done too: without a newer hand-over the
        // worker ends here and does not repeat it.
        if (self->m_generation == version) {
            self->m_worker = {};
            co_return;
        }
        version = self->m_generation;
    }
}

QCoro::Task<void> Reminders::reconcile(QPointer<Reminders> self, QList<TodoTask> tasks, qint64 version)
{
    // The null test comes first, as the generation can be read just while the scheduler lives.
    const auto superseded = [&] { return !self || self->m_generation != version; };
    // Kept apart from the scheduler, which may go at any suspension.
    const std::shared_ptr<ReminderClient> client = self->m_client;
    veltrum::AppLog* const log = self->m_log;
    const std::shared_ptr<const veltrum::Clock> clock = self->m_clock;

    const ReminderAuthorization answer = co_await client->authorization();
    if (superseded())
        co_return;
    self->setAuthorization(answer);

    // Each task id counts once, its first occurrence.
    QHash<Uuid, const TodoTask*> byID;
    // The pointers lead into tasks, a by-value parameter that lives as long as the coroutine, so
    // they hold across the awaits below.
    byID.reserve(tasks.size());
    bool duplicated = false;
    for (const TodoTask& task : tasks) {
        if (byID.contains(task.id))
            duplicated = true;
        else
            byID.insert(task.id, &task);
    }
    QList<TodoTask> unique;
    if (duplicated) {
        // Comparing addresses keeps the occurrence the hash points to: of ids A, B, A the third
        // entry is dropped.
        for (const TodoTask& task : tasks)
            if (byID.value(task.id) == &task)
                unique << task;
    }
    const QList<PlannedReminder> plan =
        veltrum::ReminderPlan::pending(duplicated ? unique : tasks, clock->now());
    // Without permission this stays empty, so the steps below remove the pending reminders and add
    // none.
    QList<PlannedReminder> wanted;
    qint64 overflow = 0;
    if (answer == ReminderAuthorization::allowed) {
        // A plan of 70 gives 64 wanted and an overflow of 6; a plan of 10 gives 10 and 0.
        wanted = plan.mid(0, cap);
        overflow = std::max<qint64>(0, plan.size() - cap);
    }
    self->setOverflowCount(overflow);

    const QList<PlannedReminder> pending = co_await client->pending();
    if (superseded())
        co_return;
    const QList<PlannedReminder> delivered = co_await client->delivered();
    if (superseded())
        co_return;

    // A changed title or time makes the old request stale although its task remains. It is removed
    // before the new one is added, because removal goes by task id and would otherwise hit the new
    // request.
    QList<Uuid> stalePending;
    for (const PlannedReminder& reminder : pending)
        if (!containsReminder(wanted, reminder))
            stalePending << reminder.taskID;
    client->removePending(stalePending);

    QList<Uuid> staleDelivered;
    for (const PlannedReminder& reminder : delivered) {
        const TodoTask* task = byID.value(reminder.taskID);
        // A delivered notification stays while its task exists, is unfinished and still has nearly
        // the same time: a difference of 0.4 seconds keeps it, a reminder moved by a minute
        // removes it.
        if (!task || task->done || !task->remindAt ||
            std::abs(task->remindAt->secondsSince1970() - reminder.fireDate.secondsSince1970()) >= 1.0)
            staleDelivered << reminder.taskID;
    }
    client->removeDelivered(staleDelivered);

    std::optional<QString> firstFailure;
    for (const PlannedReminder& reminder : wanted) {
        if (containsReminder(pending, reminder))
            continue;
        if (superseded())
            co_return;
        // The clock is read again because time passed during the awaits; a reminder due exactly
        // now is skipped as well.
        if (!(reminder.fireDate > clock->now()))
            continue;
        // One failed request does not hold up the rest: each failure is logged, and the first
        // one's text is shown at the end.
        try {
            co_await client->add(reminder);
        } catch (const std::exception& failure) {
            const QString description = L10n::errorDescription(failure);
            log->record(remindersModule, QStringLiteral("schedule_failed"), veltrum::LogLevel::warn, std::nullopt,
                        std::nullopt, std::nullopt, description);
            if (!firstFailure)
                firstFailure = description;
        }
    }
    // While permission is undecided an earlier error is left standing. With a denial nothing was
    // wanted, so the error is cleared below and message() can show the denied text.
    if (superseded() || answer == ReminderAuthorization::notDetermined)
        co_return;
    if (firstFailure)
        self->setError(L10n::format(
            L10n::tr(QStringLiteral("Some reminders could not be scheduled: %@ Retry to schedule them again.")),
            *firstFailure));
    else
        self->setError(std::nullopt);
}

} // namespace pelmora
