#include "FakeReminderScheduler.h"

#include <QCoroFuture>
#include <utility>

namespace pelmora::test {

QCoro::Task<void> FakeReminderScheduler::synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey)
{
    m_synchronizations.append(Synchronization{std::move(tasks), std::move(spaceKey)});
    co_return;
}

QCoro::Task<void> FakeReminderScheduler::requestPermissionIfNeeded()
{
    ++m_permissionRequests;
    if (m_holdingPermission) {
        auto promise = std::make_shared<QPromise<void>>();
        const QFuture<void> released = promise->future();
        promise->start();
        m_heldPermissions.append(promise);
        co_await released;
    }
    if (m_authorization == ReminderAuthorization::notDetermined && m_permissionAnswer)
        setAuthorization(*m_permissionAnswer);
}

void FakeReminderScheduler::releasePermission()
{
    Q_ASSERT(!m_heldPermissions.isEmpty());
    m_heldPermissions.takeFirst()->finish();
}

void FakeReminderScheduler::releaseAllPermissions()
{
    for (const auto& promise : std::exchange(m_heldPermissions, {}))
        promise->finish();
}

void FakeReminderScheduler::setAuthorization(ReminderAuthorization authorization)
{
    m_authorization = authorization;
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
