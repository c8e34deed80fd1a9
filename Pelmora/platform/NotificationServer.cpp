/*
 * Talks to the desktop's notification service over the message bus without blocking the caller.
 * Requests go out as asynchronous calls: capabilities() and notify() are coroutines that resume
 * with the reply, while closeNotification() sends and forgets. The other direction begins with
 * startListening(), which subscribes to two signals and follows who owns the service name. Signals
 * are passed on with their sender's unique bus name, the same form of name notify() returns, so a
 * caller can match sender and id to the notification it showed.
 */
#include "platform/NotificationServer.h"

#include "platform/NotificationCenter.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPointer>

namespace pelmora {

FreedesktopNotificationServer::FreedesktopNotificationServer(QDBusConnection bus, int timeoutMs, QObject* parent)
    : NotificationServer(parent), m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

QCoro::Task<std::optional<QStringList>> FreedesktopNotificationServer::capabilities()
{
    // Failure is an answer here, not an exception: no bus, an error reply and an empty reply all
    // give nothing, whereas notify() throws in the same cases.
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QDBusPendingCall pending = m_bus.asyncCall(
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")), m_timeoutMs);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<ShownNotification> FreedesktopNotificationServer::notify(NotifyArguments arguments)
{
    if (!m_bus.isConnected())
        throw NotificationError(QStringLiteral("no message bus"));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The order and the C++ types of these values make up the call's D-Bus signature,
    // susssasa{sv}i; turning a quint32 into an int, for instance, would change it.
    call << arguments.appName << arguments.replacesId << arguments.appIcon << arguments.summary << arguments.body
         << arguments.actions << arguments.hints << arguments.expireTimeout;
    QDBusPendingCall pending = m_bus.asyncCall(call, m_timeoutMs);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    // A timeout ends up here too, as QtDBus turns it into an error message. The error's name
    // stands in when it brings no text.
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw NotificationError(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    // Stays false for an empty reply and for a first value that is no number, so both end in the
    // exception below instead of passing as id 0.
    bool ok = false;
    const quint32 id = reply.arguments().isEmpty() ? 0 : reply.arguments().constFirst().toUInt(&ok);
    if (!ok)
        throw NotificationError(QStringLiteral("the notification server gave no id"));
    co_return ShownNotification{id, reply.service()};
}

void FreedesktopNotificationServer::closeNotification(quint32 id)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << id;
    // Nothing waits for the answer: a notification the server already closed is no error worth telling.
    m_bus.asyncCall(call, m_timeoutMs);
}

void FreedesktopNotificationServer::startListening()
{
    if (m_listening)
        return;
    // Set before the connection is checked, so a second call does nothing even when the first
    // found no bus.
    m_listening = true;
    if (!m_bus.isConnected()) {
        // Queued, so that ownerChanged() comes after this method has returned, just as it does
        // when a bus has to be asked.
        QMetaObject::invokeMethod(
            this, [this] { setOwner(QString()); }, Qt::QueuedConnection);
        return;
    }
    // Naming the service makes the bus library deliver these signals only from the name's current owner: a
    // program that merely sends a signal with the same interface and member is not heard. The slots take the
    // whole message to learn the sender.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(QDBusMessage)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(QDBusMessage)));
    // The watcher is in place before the owner is asked for, so a change that follows the answer
    // is not missed.
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &FreedesktopNotificationServer::onOwnerChanged);

    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << service;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, m_timeoutMs), this);
    // An error is the bus's normal answer when nobody owns the name, hence the empty owner. The
    // watcher is still emitting its signal here, so it must go by deleteLater().
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // The bus answers in order: an owner change announced before this answer is older than it.
        setOwner(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                     ? reply.arguments().constFirst().toString()
                     : QString());
    });
}

void FreedesktopNotificationServer::onActionInvoked(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // A slot that takes the raw message gets signals of any signature, so the shape is checked
    // here.
    if (arguments.size() != 2)
        return;
    emit actionInvoked(message.service(), arguments.at(0).toUInt(), arguments.at(1).toString());
}

void FreedesktopNotificationServer::onNotificationClosed(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 2)
        return;
    emit notificationClosed(message.service(), arguments.at(0).toUInt(), arguments.at(1).toUInt());
}

void FreedesktopNotificationServer::onOwnerChanged(const QString& name, const QString& oldOwner,
                                                   const QString& newOwner)
{
    Q_UNUSED(oldOwner);
    if (name == service)
        setOwner(newOwner);
}

void FreedesktopNotificationServer::setOwner(const QString& owner)
{
    // Stored before the signal goes out, so a slot that calls currentOwner() sees the new name.
    // Repeats are not filtered: the same owner may be reported twice.
    m_owner = owner;
    emit ownerChanged(owner);
}

} // namespace pelmora
