#pragma once

#include "support/Error.h"
#include "support/Instant.h"
#include "support/Json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

// One button of a notification: the identifier its answer carries and the title shown on it.
struct NotificationAction {
    QString identifier;
    QString title;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// A kind of notification and its buttons, in the order they are offered.
struct NotificationActionCategory {
    QString identifier;
    QList<NotificationAction> actions;

    friend bool operator==(const NotificationActionCategory&, const NotificationActionCategory&) = default;
};

// A trigger that fires once, at a date and time of the Gregorian calendar in UTC, to the whole second. UTC
// keeps it on the same instant whatever the local zone does (daylight saving, travel).
struct CalendarTrigger {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // The components of an instant, its fraction of a second dropped.
    static CalendarTrigger at(veltrum::Instant instant);
    // The instant the components name, as whole seconds since 1970; nothing when they name no valid UTC
    // time (month 13, 30 February, second 60).
    std::optional<qint64> secondsSince1970() const;

    friend bool operator==(const CalendarTrigger&, const CalendarTrigger&) = default;
};

// A notification to show at its trigger. A request added with the identifier of a pending one replaces it.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;
    // Kept as given; numbers come back as the same doubles, texts unit for unit.
    veltrum::JSON::Object userInfo;
    CalendarTrigger trigger;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// A request that was shown and is still listed by the notification server that showed it.
struct DeliveredNotification {
    NotificationRequest request;
    veltrum::Instant date;
    // The server's id of the notification and the unique bus name of the server that issued it: an id means
    // something only to that server.
    quint32 serverId = 0;
    QString serverName;

    friend bool operator==(const DeliveredNotification&, const DeliveredNotification&) = default;
};

// The user's answer to a shown notification.
struct NotificationResponse {
    NotificationRequest request;
    // One of the category's action identifiers, NotificationCenter::defaultActionIdentifier (the notification
    // itself was clicked) or NotificationCenter::dismissActionIdentifier (closed by the user).
    QString actionIdentifier;

    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

// The permission to show notifications, with the platform's integers.
enum class NotificationAuthorization { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

// A request the centre cannot take or show.
class NotificationError : public veltrum::Error {
public:
    explicit NotificationError(QString detail) : m_detail(std::move(detail)) {}
    QString description() const override;
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

// Who hears what happens to notifications. Both calls run on the main thread.
class NotificationCenterDelegate {
public:
    // Presentation flags: what willPresent may answer; none means the notification is not shown.
    static constexpr quint32 presentNone = 0;
    static constexpr quint32 presentSound = 2;
    static constexpr quint32 presentList = 8;
    static constexpr quint32 presentBanner = 16;

    virtual ~NotificationCenterDelegate() = default;

    // A request came due while the application is active. The centre holds nothing of its own across
    // this call: the delegate may add and remove requests while it runs.
    virtual QCoro::Task<quint32> willPresent(NotificationRequest request) = 0;
    // The user clicked a notification, chose one of its actions or closed it.
    virtual QCoro::Task<void> didReceive(NotificationResponse response) = 0;
};

// The application's notifications: categories and their actions, the permission, requests waiting for their
// trigger, and the notifications shown and still listed. Used on the main thread only.
class NotificationCenter {
public:
    static inline const QString defaultActionIdentifier = QStringLiteral("default");
    static inline const QString dismissActionIdentifier = QStringLiteral("dismiss");

    virtual ~NotificationCenter() = default;

    // Not owned; set it to null before it goes.
    virtual void setDelegate(NotificationCenterDelegate* delegate) = 0;

    // Replaces every registered category; the titles apply to notifications shown from now on.
    virtual void setNotificationCategories(const QList<NotificationActionCategory>& categories) = 0;
    virtual QCoro::Task<QList<NotificationActionCategory>> notificationCategories() = 0;

    // Never fails.
    virtual QCoro::Task<NotificationAuthorization> authorizationStatus() = 0;
    // Whether notifications can be shown; never asks the user.
    virtual QCoro::Task<bool> requestAuthorization() = 0;

    // Adds or replaces a request; completes once it is kept, and throws the error that kept it from being kept.
    virtual QCoro::Task<void> add(NotificationRequest request) = 0;
    // In the order they were first added.
    virtual QCoro::Task<QList<NotificationRequest>> pendingNotificationRequests() = 0;
    // In the order they were shown.
    virtual QCoro::Task<QList<DeliveredNotification>> deliveredNotifications() = 0;
    // Identifiers that name nothing are ignored.
    virtual void removePendingNotificationRequests(const QStringList& identifiers) = 0;
    // Also closes the notifications on the server that shows them.
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
};

} // namespace pelmora
