/*
 * Exports this object on the given D-Bus connection, with its slots as the methods clients call
 * and its signals sent out on the bus. Each call is recorded before its reply is decided, so a
 * test also sees the calls left unanswered.
 */
#include "FakeNotificationServer.h"

namespace pelmora::test {

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus)), m_capabilities(std::move(capabilities))
{
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // already call it.
    m_registered = m_bus.isConnected() &&
                   m_bus.registerObject(FreedesktopNotificationServer::path, this,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   m_bus.registerService(FreedesktopNotificationServer::service);
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
}

void FakeNotificationServer::stop()
{
    // Lets the destructor call this again after a test's own stop().
    if (!m_registered)
        return;
    m_registered = false;
    m_bus.unregisterService(FreedesktopNotificationServer::service);
    m_bus.unregisterObject(FreedesktopNotificationServer::path);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    ++capabilityQuestions;
    if (silent)
        setDelayedReply(true);
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    notified.append(NotifyArguments{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // With a delayed reply Qt ignores the returned value; as none is sent later, the caller waits
    // until its own timeout.
    if (silentNotify) {
        setDelayedReply(true);
        return 0;
    }
    // A replacement keeps its id and uses up no new one: replacesId 0, 0, 1 returns 1, 2, 1.
    return replacesId != 0 ? replacesId : m_nextId++;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closeRequests.append(id);
    // What the protocol asks of a server: closed by a call, reason 3.
    emit NotificationClosed(id, 3);
}

} // namespace pelmora::test
