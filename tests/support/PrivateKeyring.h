#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace pelmora::test {

// A keyring daemon of the test's own on a private bus (see PrivateSessionBus), its files in a private home,
// its login collection created unlocked; stopped when the object goes. Locking a collection cannot be undone
// without asking the user, so tests that lock one use this, never the shared keyring.
class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Starts the daemon on the bus at busAddress and waits until it owns its name. False with a reason when
    // it does not come up.
    bool start(const QString& busAddress, QString* error);
    // Locks the default collection through the service's own call, which never asks anything.
    bool lockDefaultCollection(QString* error);

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_connection;
    QString m_connectionName;
};

} // namespace pelmora::test
