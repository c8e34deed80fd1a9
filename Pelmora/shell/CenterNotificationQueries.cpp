/*
 * Answers each query by asking the shared NotificationCenter and reducing its reply to plain
 * values. Every method is a coroutine that first copies the shared pointer into its own frame and
 * uses only locals after the wait, so the centre stays alive and the answer is completed even if
 * this object goes away meanwhile.
 */
#include "shell/CenterNotificationQueries.h"

namespace pelmora {

CenterNotificationQueries::CenterNotificationQueries(std::shared_ptr<NotificationCenter> center)
    : m_center(std::move(center))
{
}

QCoro::Task<int> CenterNotificationQueries::authorizationStatus()
{
    const std::shared_ptr<NotificationCenter> center = m_center;
    co_return int(co_await center->authorizationStatus());
}

QCoro::Task<QList<NotificationCategory>> CenterNotificationQueries::categories()
{
    const std::shared_ptr<NotificationCenter> center = m_center;
    const QList<NotificationActionCategory> registered = co_await center->notificationCategories();
    QList<NotificationCategory> out;
    out.reserve(registered.size());
    // The centre's order is kept, and a category without actions gives an entry with an empty
    // list.
    for (const NotificationActionCategory& category : registered) {
        NotificationCategory entry{category.identifier, {}};
        for (const NotificationAction& action : category.actions)
            entry.actions.append(action.identifier);
        out.append(std::move(entry));
    }
    co_return out;
}

QCoro::Task<QStringList> CenterNotificationQueries::pendingRequests()
{
    const std::shared_ptr<NotificationCenter> center = m_center;
    const QList<NotificationRequest> pending = co_await center->pendingNotificationRequests();
    QStringList identifiers;
    identifiers.reserve(pending.size());
    for (const NotificationRequest& request : pending)
        identifiers.append(request.identifier);
    co_return identifiers;
}

} // namespace pelmora
