/*
 * Runs gnome-keyring-daemon as a child process against a given bus and talks to it over a D-Bus
 * connection of its own. start() prepares the environment, launches the daemon, feeds it the
 * password on standard input and then waits for the Secret Service name to appear.
 * lockDefaultCollection() uses the connection start() made, so it may be called only after start()
 * has returned true. The destructor drops the connection first and then stops the process.
 */
#include "PrivateKeyring.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

namespace pelmora::test {

PrivateKeyring::~PrivateKeyring()
{
    // The handle goes before the name is disconnected, since QtDBus closes a named connection only
    // when no copy of it is left.
    m_connection.reset();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Ten seconds to end by itself, then it is killed; the second wait collects the killed
        // process and returns at once if it has already ended.
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}

bool PrivateKeyring::start(const QString& busAddress, QString* error)
{
    if (!m_home.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // Home, data, configuration and runtime folders all point into the temporary folder, so the
    // daemon neither reads nor changes the user's own keyrings and its control socket stays apart
    // from theirs.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    // Else the new daemon hands its work to the wrapper's daemon instead of starting its own.
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_daemon.setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(30000)) {
        *error = m_daemon.errorString();
        return false;
    }
    // The daemon creates its login collection, unlocked, only with a password that is not empty. Written out
    // now: the caller may run no event loop that would write it later.
    m_daemon.write("private-keyring");
    if (!m_daemon.waitForBytesWritten(30000)) {
        *error = m_daemon.errorString();
        return false;
    }
    // The daemon reads the password up to the end of its input, so it unlocks nothing until this
    // channel is closed.
    m_daemon.closeWriteChannel();
    // QtDBus hands back the existing connection when a name is already in use, so a random name
    // keeps two keyrings in one process apart.
    m_connectionName = QStringLiteral("private-keyring-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, m_connectionName));
    if (!m_connection->isConnected()) {
        *error = QStringLiteral("cannot connect to the private bus");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // A started process does not own its name yet, so the bus is asked every 20 ms. A query that
    // fails reads as false and is simply repeated.
    while (!m_connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
        if (waited.elapsed() > 30000 || m_daemon.state() != QProcess::Running) {
            *error = QStringLiteral("the keyring daemon did not appear on the bus: %1")
                         .arg(QString::fromUtf8(m_daemon.readAllStandardError()));
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool PrivateKeyring::lockDefaultCollection(QString* error)
{
    QDBusMessage alias = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = m_connection->call(alias);
    // The Secret Service answers with the path "/" when no collection has the alias, so a valid
    // reply alone does not prove that there is one.
    if (!collection.isValid() || collection.value().path() == QStringLiteral("/")) {
        *error = QStringLiteral("no default collection: %1").arg(collection.error().message());
        return false;
    }
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes a list of object paths, even for a single collection.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    const QDBusMessage locked = m_connection->call(lock);
    if (locked.type() != QDBusMessage::ReplyMessage) {
        *error = locked.errorMessage();
        return false;
    }
    return true;
}

} // namespace pelmora::test
