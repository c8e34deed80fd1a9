/*
 * Stores the calls for the test to read, and lets the test change the reported state through
 * setters that store the value before emitting changed(), so a directly connected slot reads the
 * new one.
 */
#include "FakeReminderScheduler.h"

namespace pelmora::test {

QCoro::Task<void> FakeReminderScheduler::synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey)
{
    m_synchronizations.append(Synchronization{std::move(tasks), std::move(spaceKey)});
    co_return;
}

QCoro::Task<void> FakeReminderScheduler::requestPermissionIfNeeded()
{
    ++m_permissionRequests;
    co_return;
}

void FakeReminderScheduler::setAuthorization(ReminderAuthorization authorization)
{
    m_authorization = authorization;
    // Emitted even when the value is the same as before.
    emit changed();
}

void FakeReminderScheduler::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit changed();
}

void FakeReminderScheduler::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit changed();
}

} // namespace pelmora::test
