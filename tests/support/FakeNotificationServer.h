#pragma once

#include "platform/NotificationServer.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pelmora::test {

// A notification server on a test's own bus: owns org.freedesktop.Notifications on the connection it is given,
// records every call and sends ActionInvoked and NotificationClosed when the test says so.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(QDBusConnection bus,
                                    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body"),
                                                                QStringLiteral("body-markup")});
    ~FakeNotificationServer() override;

    bool isRegistered() const { return m_registered; }
    // The server's unique name on the bus.
    QString uniqueName() const { return m_bus.baseService(); }
    // Gives the name up, as a server that quits does.
    void stop();

    void invokeAction(quint32 id, const QString& key) { emit ActionInvoked(id, key); }
    void close(quint32 id, quint32 reason) { emit NotificationClosed(id, reason); }

    QList<NotifyArguments> notified;
    QList<quint32> closeRequests;
    int capabilityQuestions = 0;
    // Takes GetCapabilities, or Notify, and never answers, as a hung server.
    bool silent = false;
    bool silentNotify = false;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_nextId = 1;
};

} // namespace pelmora::test
