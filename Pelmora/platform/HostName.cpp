#include "platform/HostName.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace pelmora::HostName {

namespace {

// Sign-in waits for the answer; a hostname service that is slow to start must not hold it up for long.
constexpr int kHostNameTimeoutMs = 250;

} // namespace

std::optional<QString> lookUp(const QDBusConnection& systemBus, int timeoutMs)
{
    if (systemBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        const QDBusMessage reply = systemBus.call(call, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // An empty pretty name means none was set.
            const QString pretty = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
            if (!pretty.isEmpty())
                return pretty;
        }
    }
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        return host;
    return std::nullopt;
}

std::optional<QString> computerName()
{
    static const std::optional<QString> name = lookUp(QDBusConnection::systemBus(), kHostNameTimeoutMs);
    return name;
}

} // namespace pelmora::HostName
