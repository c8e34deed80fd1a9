#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

// One registered notification category with its action identifiers, in the category's order.
struct NotificationCategory {
    QString identifier;
    QStringList actions;

    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

// What the integration report asks of the notification centre. Each query answers asynchronously and
// never throws.
class NotificationCenterQueries {
public:
    // The platform's integers, which the report carries unchanged.
    enum AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

    virtual ~NotificationCenterQueries() = default;

    virtual QCoro::Task<int> authorizationStatus() = 0;
    virtual QCoro::Task<QList<NotificationCategory>> categories() = 0;
    // The identifiers of every pending notification request of the application.
    virtual QCoro::Task<QStringList> pendingRequests() = 0;
};

} // namespace pelmora
