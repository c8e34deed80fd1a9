#pragma once

#include "platform/NotificationCenter.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

namespace pelmora::test {

// A notification centre in memory for the reminder client's tests: it keeps what it is given, fails where the
// test says, records every call in order ("add task.A", "removePending task.A,task.B", ...) and lets the test play
// the system: a request coming due, a user's answer.
class ScriptedNotificationCenter final : public NotificationCenter {
public:
    void setDelegate(NotificationCenterDelegate* delegate) override { m_delegate = delegate; }
    void setNotificationCategories(const QList<NotificationActionCategory>& categories) override;
    QCoro::Task<QList<NotificationActionCategory>> notificationCategories() override;
    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<void> add(NotificationRequest request) override;
    QCoro::Task<QList<NotificationRequest>> pendingNotificationRequests() override;
    QCoro::Task<QList<DeliveredNotification>> deliveredNotifications() override;
    void removePendingNotificationRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;

    // The pending request comes due: asks the delegate (as for an active application) and, unless it answers
    // none, moves the request to the delivered list. The delegate's answer; nothing when no such request.
    QCoro::Task<std::optional<quint32>> comeDue(QString identifier);
    // The user answers a delivered notification with an action identifier.
    QCoro::Task<void> respond(NotificationRequest request, QString actionIdentifier);

    NotificationAuthorization authorization = NotificationAuthorization::authorized;
    // What requestAuthorization() answers, or the error it throws.
    bool grants = true;
    std::optional<QString> requestFailure;
    // Identifier -> the error add() throws for it (once).
    QHash<QString, QString> addFailures;

    QList<NotificationActionCategory> categories;
    QList<NotificationRequest> pending;
    QList<DeliveredNotification> delivered;
    QStringList calls;

private:
    NotificationCenterDelegate* m_delegate = nullptr;
    quint32 m_nextId = 1;
};

} // namespace pelmora::test
