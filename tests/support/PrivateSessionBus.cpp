/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and reads the
 * address the daemon prints. All of this happens in the constructor, which does not throw on
 * failure: it leaves the address empty and a reason in the error text. The address is set last, so
 * a bus that has one got through every step. connect() opens connections to that address and
 * remembers their names for the destructor to close.
 */
#include "PrivateSessionBus.h"

#include <QFile>

namespace pelmora::test {

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    // The `%1` in the listen element becomes the temporary folder; with unix:dir the daemon picks
    // the socket's name inside it, which is why the address has to be read back.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_folder.path())
                   .toUtf8());
    // Closed here so that the buffered text is on disk before the daemon reads it.
    file.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without --nofork the daemon would detach, and QProcess would watch and stop the wrong
    // process. The 1 in --print-address=1 is the file descriptor of standard output.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_daemon.start();
    // Generous: other builds and tests may load the machine.
    if (!m_daemon.waitForStarted(30000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
        return;
    }
    // Output may arrive in pieces, so this waits for a whole line. It also ends when the daemon
    // exits; the line is then empty and the error branch below reports what it wrote.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(30000);
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address: %1")
                      .arg(QString::fromUtf8(m_daemon.readAllStandardError()));
        return;
    }
    m_address = address;
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
    }
}

QDBusConnection PrivateSessionBus::connect()
{
    // Shared by all buses in the process: if each counted for itself, two would both use
    // "pelmora-test-bus-1", and QtDBus would return the first one's connection for the second.
    static int count = 0;
    const QString name = QStringLiteral("pelmora-test-bus-%1").arg(++count);
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace pelmora::test
