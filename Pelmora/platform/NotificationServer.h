#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace pelmora {

// The arguments of one Notify call, in the protocol's order.
struct NotifyArguments {
    QString appName;
    quint32 replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    // Pairs of action key and label.
    QStringList actions;
    QVariantMap hints;
    qint32 expireTimeout = -1;

    friend bool operator==(const NotifyArguments&, const NotifyArguments&) = default;
};

// What showed a notification: the server's id for it and the server's unique bus name.
struct ShownNotification {
    quint32 id = 0;
    QString serverName;
};

// The desktop's notification server as the centre uses it. Every call answers asynchronously; none blocks.
class NotificationServer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The server's capabilities ("actions", "body-markup", ...); nothing when no server answers.
    virtual QCoro::Task<std::optional<QStringList>> capabilities() = 0;
    // Throws NotificationError when no server answers or it refuses.
    virtual QCoro::Task<ShownNotification> notify(NotifyArguments arguments) = 0;
    // Asks the current server to close one of its notifications; the answer is not awaited.
    virtual void closeNotification(quint32 id) = 0;

    // Starts following the server's answers and its owner; ownerChanged() reports the owner found first.
    virtual void startListening() = 0;
    // The unique name of the server that owns the service now; empty when there is none or it is not known yet.
    virtual QString currentOwner() const = 0;

signals:
    // Only from the current owner of the service.
    void actionInvoked(const QString& sender, quint32 id, const QString& actionKey);
    void notificationClosed(const QString& sender, quint32 id, quint32 reason);
    // A new owner (empty: none).
    void ownerChanged(const QString& owner);
};

// org.freedesktop.Notifications on a message bus.
class FreedesktopNotificationServer final : public NotificationServer {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
    static constexpr int defaultTimeoutMs = 5000;

    explicit FreedesktopNotificationServer(QDBusConnection bus, int timeoutMs = defaultTimeoutMs,
                                           QObject* parent = nullptr);

    QCoro::Task<std::optional<QStringList>> capabilities() override;
    QCoro::Task<ShownNotification> notify(NotifyArguments arguments) override;
    void closeNotification(quint32 id) override;
    void startListening() override;
    QString currentOwner() const override { return m_owner; }

private slots:
    void onActionInvoked(const QDBusMessage& message);
    void onNotificationClosed(const QDBusMessage& message);
    void onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void setOwner(const QString& owner);

    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_listening = false;
    QString m_owner;
    QDBusServiceWatcher* m_watcher = nullptr;
};

} // namespace pelmora
