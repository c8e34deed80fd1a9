/*
 * Translates between planned reminders and the requests of a notification centre. On the way out a
 * reminder becomes a request named after its task and space, with its exact time, space and task
 * id in the user info; on the way back those entries are read to rebuild it. Naming, listing and
 * removal depend on the current space key, so it must be set before they are used. Listing also
 * clears out requests that belong to another space.
 */
#include "SystemReminderClient.h"

#include "platform/L10n.h"

#include <cmath>

namespace pelmora {

using veltrum::Instant;
using veltrum::JSON;
using veltrum::PlannedReminder;
using veltrum::Uuid;

namespace {

// request() writes these keys, and spaceOf() and decode() read them back. Renaming one cuts the
// link to requests already in the centre: without a fire date, for example, decode() returns
// nothing.
const QString userInfoFireDate = QStringLiteral("fireDate");
const QString userInfoSpaceKey = QStringLiteral("spaceKey");
const QString userInfoTaskID = QStringLiteral("taskID");

} // namespace

SystemReminderClient::SystemReminderClient(NotificationCenter& center) : m_center(center)
{
}

NotificationActionCategory SystemReminderClient::category()
{
    return {categoryIdentifier,
            {{doneActionIdentifier, L10n::tr(QStringLiteral("Done"))},
             {laterActionIdentifier, L10n::tr(QStringLiteral("Later (1 hour)"))}}};
}

void SystemReminderClient::registerActions()
{
    m_center.setNotificationCategories({category()});
}

ReminderAuthorization SystemReminderClient::reported(NotificationAuthorization status)
{
    switch (status) {
    case NotificationAuthorization::notDetermined:
        return ReminderAuthorization::notDetermined;
    case NotificationAuthorization::authorized:
    // Provisional and ephemeral permission count as allowed, so reminders are scheduled under them
    // too.
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
        return ReminderAuthorization::allowed;
    // Leaving the switch leads to the denied result, which also covers a value that matches no
    // case.
    case NotificationAuthorization::denied:
        break;
    }
    return ReminderAuthorization::denied;
}

QCoro::Task<ReminderAuthorization> SystemReminderClient::authorization()
{
    const NotificationAuthorization status = co_await m_center.authorizationStatus();
    co_return reported(status);
}

QCoro::Task<bool> SystemReminderClient::requestPermission()
{
    const bool granted = co_await m_center.requestAuthorization();
    co_return granted;
}

// The space prefix keeps the same task id in two spaces from sharing one name. The local space has
// no prefix, so the bare request id belongs to it.
QString SystemReminderClient::identifier(const Uuid& taskID, const QString& spaceKey)
{
    const QString requestID = veltrum::ReminderPlan::requestID(taskID);
    return spaceKey == localSpaceKey ? requestID : spaceKey + u':' + requestID;
}

// The user info decides, not the prefix of the identifier. A request whose entry is absent or not
// text counts as local.
QString SystemReminderClient::spaceOf(const NotificationRequest& request)
{
    if (const auto found = request.userInfo.constFind(userInfoSpaceKey); found != request.userInfo.constEnd())
        if (const std::optional<QString> text = found->string())
            return *text;
    return localSpaceKey;
}

NotificationRequest SystemReminderClient::request(const PlannedReminder& reminder, const QString& spaceKey)
{
    NotificationRequest out;
    out.identifier = identifier(reminder.taskID, spaceKey);
    out.title = QStringLiteral("Pelmora");
    out.body = reminder.title;
    out.categoryIdentifier = categoryIdentifier;
    // The time is stored as a plain number of seconds, so that a decoded reminder can be compared
    // for equality with a planned one. decode() reads this entry and not the trigger.
    out.userInfo.insert(userInfoFireDate, JSON(reminder.fireDate.secondsSince1970()));
    out.userInfo.insert(userInfoSpaceKey, JSON(spaceKey));
    out.userInfo.insert(userInfoTaskID, JSON(reminder.taskID.upper()));
    out.trigger = CalendarTrigger::at(reminder.fireDate);
    return out;
}

std::optional<PlannedReminder> SystemReminderClient::decode(const NotificationRequest& request)
{
    std::optional<Uuid> taskID;
    if (const auto found = request.userInfo.constFind(userInfoTaskID); found != request.userInfo.constEnd())
        if (const std::optional<QString> text = found->string())
            taskID = Uuid::parse(*text);
    // The identifier is the second source, for requests whose user info has no task id or one that
    // does not parse.
    if (!taskID)
        taskID = veltrum::ReminderPlan::taskID(request.identifier);
    // The category must match as well: a usable task id alone does not make a request one of ours.
    if (!taskID || request.categoryIdentifier != categoryIdentifier)
        return std::nullopt;
    const auto fire = request.userInfo.constFind(userInfoFireDate);
    if (fire == request.userInfo.constEnd())
        return std::nullopt;
    const std::optional<double> seconds = fire->number();
    // NaN equals no planned time, and a test such as "difference >= 1.0" is false for it, so such
    // a value is turned away here before it reaches comparisons.
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return PlannedReminder{*taskID, request.body, Instant::fromSecondsSince1970(*seconds)};
}

QCoro::Task<QList<PlannedReminder>> SystemReminderClient::pending()
{
    const QList<NotificationRequest> requests = co_await m_center.pendingNotificationRequests();
    QStringList foreign;
    QList<PlannedReminder> own;
    for (const NotificationRequest& request : requests) {
        // There are three outcomes: a request of another space is collected for removal, a
        // decodable one of this space is returned, and one of this space that does not decode is
        // skipped and left in the centre.
        if (spaceOf(request) != m_spaceKey)
            foreign << request.identifier;
        else if (std::optional<PlannedReminder> reminder = decode(request))
            own << std::move(*reminder);
    }
    m_center.removePendingNotificationRequests(foreign);
    co_return own;
}

QCoro::Task<QList<PlannedReminder>> SystemReminderClient::delivered()
{
    const QList<DeliveredNotification> notifications = co_await m_center.deliveredNotifications();
    QStringList foreign;
    QList<PlannedReminder> own;
    for (const DeliveredNotification& notification : notifications) {
        // The same sorting as in pending(), applied to the request inside each notification;
        // removal goes to the delivered list instead.
        if (spaceOf(notification.request) != m_spaceKey)
            foreign << notification.request.identifier;
        else if (std::optional<PlannedReminder> reminder = decode(notification.request))
            own << std::move(*reminder);
    }
    m_center.removeDeliveredNotifications(foreign);
    co_return own;
}

QCoro::Task<void> SystemReminderClient::add(PlannedReminder reminder)
{
    // The request is named with the current space key, the one identifiers() uses, so a later
    // removal by task id finds it as long as the key is unchanged.
    co_await m_center.add(request(reminder, m_spaceKey));
}

// Rebuilds the names from the ids instead of looking them up, so identifier() must give the same
// name for the same id and space each time.
QStringList SystemReminderClient::identifiers(const QList<Uuid>& taskIDs) const
{
    QStringList out;
    out.reserve(taskIDs.size());
    for (const Uuid& id : taskIDs)
        out << identifier(id, m_spaceKey);
    return out;
}

void SystemReminderClient::removePending(const QList<Uuid>& taskIDs)
{
    // Callers may pass an empty list when nothing is stale; the centre is then not called.
    if (!taskIDs.isEmpty())
        m_center.removePendingNotificationRequests(identifiers(taskIDs));
}

void SystemReminderClient::removeDelivered(const QList<Uuid>& taskIDs)
{
    if (!taskIDs.isEmpty())
        m_center.removeDeliveredNotifications(identifiers(taskIDs));
}

} // namespace pelmora
