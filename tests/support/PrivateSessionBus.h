#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pelmora::test {

// A message bus of the test's own: a dbus-daemon with a minimal configuration (no service activation, every
// name may be owned) on a socket in a temporary folder, stopped when the object goes. Tests that run at the
// same time never see each other's names. Check isRunning() before use.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // Why the daemon is not running, for the failure message.
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // A new connection to the bus under a name unique in this process; disconnected with the bus.
    QDBusConnection connect();

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace pelmora::test
