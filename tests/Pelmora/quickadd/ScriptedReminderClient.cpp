/*
 * Answers the scheduler's calls from lists and flags that a test sets. Each asynchronous call
 * first records itself, then passes a gate that may suspend it, and only afterwards reads its
 * answer or changes the lists. A test can therefore see that a call has begun, alter the outcome
 * while it waits, and let it go on with release(). Removals are not asynchronous and take effect
 * at once.
 */
#include "ScriptedReminderClient.h"

#include "platform/NotificationCenter.h"

#include <utility>

namespace pelmora::test {

using veltrum::PlannedReminder;
using veltrum::Uuid;

QCoro::Task<ReminderAuthorization> ScriptedReminderClient::authorization()
{
    calls << QStringLiteral("authorization");
    co_await gate(QStringLiteral("authorization"));
    co_return answer;
}

QCoro::Task<bool> ScriptedReminderClient::requestPermission()
{
    calls << QStringLiteral("requestPermission");
    co_await gate(QStringLiteral("requestPermission"));
    // Read after the gate, so a failure set or cleared while the call is held still counts.
    if (permissionFailure)
        throw NotificationError(*permissionFailure);
    co_return grants;
}

QCoro::Task<QList<PlannedReminder>> ScriptedReminderClient::pending()
{
    calls << QStringLiteral("pending");
    co_await gate(QStringLiteral("pending"));
    // Taken when the call goes on, not when it was made, so changes to the list during a hold are
    // part of the answer.
    const QList<PlannedReminder> copy = pendingList;
    co_return copy;
}

QCoro::Task<QList<PlannedReminder>> ScriptedReminderClient::delivered()
{
    calls << QStringLiteral("delivered");
    co_await gate(QStringLiteral("delivered"));
    const QList<PlannedReminder> copy = deliveredList;
    co_return copy;
}

QCoro::Task<void> ScriptedReminderClient::add(PlannedReminder reminder)
{
    calls << QStringLiteral("add ") + reminder.title;
    co_await gate(QStringLiteral("add"));
    // A refused add leaves the list as it was, including an older request for the same task.
    if (const auto failure = addFailures.constFind(reminder.title); failure != addFailures.constEnd())
        throw NotificationError(*failure);
    // Keeps one request for each task: a newer one takes the place of the older.
    pendingList.removeIf([&](const PlannedReminder& r) { return r.taskID == reminder.taskID; });
    pendingList << reminder;
}

// An id with no entry in the list is written as the id itself, so a removal of something unknown
// still shows in the record.
QString ScriptedReminderClient::titles(const QList<Uuid>& taskIDs, const QList<PlannedReminder>& among) const
{
    QStringList out;
    for (const Uuid& id : taskIDs) {
        QString title = id.upper();
        for (const PlannedReminder& r : among)
            if (r.taskID == id)
                title = r.title;
        out << title;
    }
    return out.join(u',');
}

void ScriptedReminderClient::removePending(const QList<Uuid>& taskIDs)
{
    // An empty removal leaves no trace, so tests that compare the exact calls do not see it.
    if (taskIDs.isEmpty())
        return;
    // The titles must be looked up before the entries are removed.
    calls << QStringLiteral("removePending ") + titles(taskIDs, pendingList);
    pendingList.removeIf([&](const PlannedReminder& r) { return taskIDs.contains(r.taskID); });
}

void ScriptedReminderClient::removeDelivered(const QList<Uuid>& taskIDs)
{
    if (taskIDs.isEmpty())
        return;
    calls << QStringLiteral("removeDelivered ") + titles(taskIDs, deliveredList);
    deliveredList.removeIf([&](const PlannedReminder& r) { return taskIDs.contains(r.taskID); });
}

int ScriptedReminderClient::release()
{
    // The handles are moved out first because a resumed coroutine may reach another gate and push
    // a new handle while the loop runs. Those wait for the next release and are not counted in
    // this one.
    const auto waiting = std::exchange(m_waiting, {});
    for (auto handle : waiting)
        handle.resume();
    return int(waiting.size());
}

} // namespace pelmora::test
