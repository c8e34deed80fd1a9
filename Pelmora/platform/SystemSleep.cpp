#include "platform/SystemSleep.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace pelmora {

SystemSleep::SystemSleep(bool listen, QObject* parent) : QObject(parent)
{
    if (!listen)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Only logind's own messages: the sender is its well-known name, resolved by the bus to its owner.
    m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              this, SLOT(prepareForSleep(bool)));
}

SystemSleep* SystemSleep::shared()
{
    static SystemSleep* const instance = new SystemSleep(true, QCoreApplication::instance());
    return instance;
}

void SystemSleep::prepareForSleep(bool start)
{
    if (!start)
        emit resumed();
}

} // namespace pelmora
