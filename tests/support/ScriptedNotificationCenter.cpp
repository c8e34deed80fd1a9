/*
 * Keeps notification requests in two lists, pending and delivered, and moves them from one to the
 * other as the test plays the system. The calls the application makes through the interface append
 * a line to calls before they do anything else, so a call that then throws is recorded too.
 * comeDue() and respond() are driven by the test and leave calls alone; they reach the application
 * through the delegate.
 */
#include "ScriptedNotificationCenter.h"

#include <algorithm>

namespace pelmora::test {

void ScriptedNotificationCenter::setNotificationCategories(const QList<NotificationActionCategory>& given)
{
    calls << QStringLiteral("setNotificationCategories");
    categories = given;
}

QCoro::Task<QList<NotificationActionCategory>> ScriptedNotificationCenter::notificationCategories()
{
    calls << QStringLiteral("notificationCategories");
    // QCoro 0.8 moves a non-const value given to co_return.
    const QList<NotificationActionCategory> copy = categories;
    // Giving the member itself would leave categories empty after the first question; the const
    // copy keeps it for the next one.
    co_return copy;
}

QCoro::Task<NotificationAuthorization> ScriptedNotificationCenter::authorizationStatus()
{
    calls << QStringLiteral("authorizationStatus");
    co_return authorization;
}

QCoro::Task<bool> ScriptedNotificationCenter::requestAuthorization()
{
    calls << QStringLiteral("requestAuthorization");
    // Not cleared by the throw, unlike an entry of addFailures: each request fails until the test
    // resets it.
    if (requestFailure)
        throw NotificationError(*requestFailure);
    co_return grants;
}

QCoro::Task<void> ScriptedNotificationCenter::add(NotificationRequest request)
{
    calls << QStringLiteral("add ") + request.identifier;
    if (const auto failure = addFailures.find(request.identifier); failure != addFailures.end()) {
        // Copied out first, because the iterator is no longer valid after erase(). The failed
        // request is not stored; adding the same identifier again succeeds.
        const QString detail = *failure;
        addFailures.erase(failure);
        throw NotificationError(detail);
    }
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [&](const NotificationRequest& r) { return r.identifier == request.identifier; });
    // A request with a known identifier replaces the earlier one at its place in the list, so
    // adding "task.A" twice leaves one entry.
    if (found != pending.end())
        *found = std::move(request);
    else
        pending.append(std::move(request));
    co_return;
}

QCoro::Task<QList<NotificationRequest>> ScriptedNotificationCenter::pendingNotificationRequests()
{
    calls << QStringLiteral("pending");
    // QCoro 0.8 moves a non-const value given to co_return.
    const QList<NotificationRequest> copy = pending;
    co_return copy;
}

QCoro::Task<QList<DeliveredNotification>> ScriptedNotificationCenter::deliveredNotifications()
{
    calls << QStringLiteral("delivered");
    // QCoro 0.8 moves a non-const value given to co_return.
    const QList<DeliveredNotification> copy = delivered;
    co_return copy;
}

void ScriptedNotificationCenter::removePendingNotificationRequests(const QStringList& identifiers)
{
    calls << QStringLiteral("removePending ") + identifiers.join(u',');
    pending.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
}

void ScriptedNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    calls << QStringLiteral("removeDelivered ") + identifiers.join(u',');
    // Matches the identifier of the request, so several deliveries of one request go together.
    delivered.removeIf([&](const DeliveredNotification& d) { return identifiers.contains(d.request.identifier); });
}

QCoro::Task<std::optional<quint32>> ScriptedNotificationCenter::comeDue(QString identifier)
{
    const auto found = std::find_if(pending.cbegin(), pending.cend(),
                                    [&](const NotificationRequest& r) { return r.identifier == identifier; });
    if (found == pending.cend())
        co_return std::nullopt;
    // Copied, because found points into the list that the next line changes.
    const NotificationRequest request = *found;
    // Removed before the delegate is asked: a request it adds under the same identifier while
    // answering stays pending.
    pending.removeIf([&](const NotificationRequest& r) { return r.identifier == identifier; });
    quint32 answer = NotificationCenterDelegate::presentSound | NotificationCenterDelegate::presentList |
                     NotificationCenterDelegate::presentBanner;
    if (m_delegate)
        answer = co_await m_delegate->willPresent(request);
    // With presentNone the request ends up in neither list and no id is used.
    if (answer != NotificationCenterDelegate::presentNone)
        delivered.append(DeliveredNotification{request, {}, m_nextId++, QStringLiteral(":1.1")});
    co_return answer;
}

QCoro::Task<void> ScriptedNotificationCenter::respond(NotificationRequest request, QString actionIdentifier)
{
    // Without a delegate the answer goes nowhere and the task simply ends.
    if (!m_delegate)
        co_return;
    // Built outside the co_await: g++ 12 destroys a braced temporary of a co_await expression twice.
    NotificationResponse response{std::move(request), std::move(actionIdentifier)};
    co_await m_delegate->didReceive(std::move(response));
}

} // namespace pelmora::test
