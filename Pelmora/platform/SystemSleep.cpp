#include "platform/SystemSleep.h"

#include <QCoreApplication>

namespace pelmora {

SystemSleep::SystemSleep(bool listen, QObject* parent) : QObject(parent)
{
    if (listen)
        listenOn(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

SystemSleep::SystemSleep(const QDBusConnection& systemBus, const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent)
{
    listenOn(systemBus, sessionBus);
}

void SystemSleep::listenOn(const QDBusConnection& systemBus, const QDBusConnection& sessionBus)
{
    // Only the services' own messages: each sender is a well-known name, which the bus resolves to its current
    // owner, so another client sending the same signal is not heard.
    QDBusConnection system = systemBus;
    if (system.isConnected())
        m_listening =
            system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                           SLOT(prepareForSleep(bool)));
    QDBusConnection session = sessionBus;
    if (session.isConnected()) {
        // The freedesktop name, and GNOME's own, which announces under its name only.
        const bool freedesktop = session.connect(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
            SLOT(screenSaverActiveChanged(bool)));
        const bool gnome =
            session.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                            QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActiveChanged(bool)));
        m_listeningToScreenSaver = freedesktop || gnome;
    }
}

SystemSleep* SystemSleep::shared()
{
    static SystemSleep* const instance = new SystemSleep(true, QCoreApplication::instance());
    return instance;
}

void SystemSleep::prepareForSleep(bool start)
{
    if (start)
        emit sleeping();
    else
        emit resumed();
}

void SystemSleep::screenSaverActiveChanged(bool active)
{
    if (active)
        emit screensSlept();
    else
        emit screensWoke();
}

} // namespace pelmora
