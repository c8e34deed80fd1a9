/*
 * Gives a data folder one owning process, decided by a lock on a file, and passes a later launch's
 * request to that owner over a local socket. claim() alternates tryLock() and sendReopen() until
 * one succeeds or the wait is over; the process that gets the lock goes on to listen(), whose
 * connections end up in serve(). Each connection carries one line each way, "reopen" and "ok". The
 * asking side blocks, while the owner answers from its event loop.
 */
#include "shell/SingleInstance.h"

#include "support/Digest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora {

namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
constexpr int retryPauseMs = 100;
constexpr qsizetype longestMessage = 64;

// Only the user who owns this process may ask it for anything; the folder is private already, this holds
// even if it is not.
bool sameUser(const QLocalSocket* socket)
{
    // The kernel supplies these for the peer of a Unix socket, so the check does not depend on
    // what the peer sends. A failed query counts as another user.
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_runtimeFolder(std::move(runtimeFolder)), m_key(keyFor(dataFolder))
{
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance()
{
    // The server goes before the lock: closing it removes the socket file, and once the lock is
    // free a new owner may have its own socket at that path.
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::canonicalFolder(const QString& dataFolder)
{
    // The longest part that exists is resolved; what follows it is appended as written, cleaned.
    QString existing = QDir::cleanPath(QDir(dataFolder).absolutePath());
    QStringList missing;
    // Walks up to the first existing folder: with only /home/a present, /home/a/x/y leaves "x",
    // "y" in `missing`, prepended because the walk starts at the end.
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.path() == existing)
            break;
        missing.prepend(info.fileName());
        existing = info.path();
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    for (const QString& part : std::as_const(missing))
        canonical = QDir::cleanPath(canonical + QLatin1Char('/') + part);
    return canonical;
}

QString SingleInstance::keyFor(const QString& dataFolder)
{
    // The key has 40 characters however long the folder's path is, which matters because a Unix
    // socket path on Linux holds only about 108 bytes.
    return QStringLiteral("pelmora-") + veltrum::sha256Hex(canonicalFolder(dataFolder).toUtf8()).left(32);
}

QString SingleInstance::lockPath() const
{
    return m_runtimeFolder + QLatin1Char('/') + m_key + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_runtimeFolder + QLatin1Char('/') + m_key + QStringLiteral(".socket");
}

SingleInstance::Outcome SingleInstance::claim(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // The lock is tried again in every round, so an owner that quits during the wait can be
        // succeeded. Once the lock is held, a failing listen() ends the claim without a retry.
        if (tryLock())
            return listen() ? Outcome::owner : Outcome::unavailable;
        // Bounded to 1 to 1000 ms: with 5000 ms left it passes 1000, with 300 left 300, with none
        // left 1. claim(0) therefore still tries the lock and the owner once each.
        if (sendReopen(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000)))))
            return Outcome::reopenSent;
        if (deadline.hasExpired())
            return Outcome::unavailable;
        QThread::msleep(retryPauseMs);
    }
}

bool SingleInstance::tryLock()
{
    if (m_lockFd < 0) {
        // The descriptor is kept for later rounds, which repeat only the flock. O_CLOEXEC keeps an
        // executed child from holding the lock on, and O_NOFOLLOW refuses a symbolic link at this
        // path.
        m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0) {
            m_failure = QStringLiteral("cannot open %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        m_failure = QStringLiteral("cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(errno)));
    else
        m_failure = QStringLiteral("another Pelmora process uses this data folder and does not answer");
    return false;
}

bool SingleInstance::listen()
{
    // We hold the lock, so a socket file still there was left by an owner that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer();
    // Must precede listen(), which applies the access rights as it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_failure = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Part of a line waits for the next readyRead; more than 64 bytes without a line end drop
        // the connection.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestMessage)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(longestMessage + 1);
        if (line == reopenMessage) {
            // Written and flushed before the signal, because directly connected slots run inside
            // the emit and the asker's wait is limited.
            socket->write(acknowledgement);
            socket->flush();
            emit reopenRequested();
        }
        socket->disconnectFromServer();
    });
}

bool SingleInstance::sendReopen(int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Fails while the owner is not listening yet; claim() then pauses and tries again. `waitMs`
    // limits connecting, writing and reading separately, not their sum.
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(reopenMessage);
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(waitMs);
    // Gathers an answer that arrives in pieces, such as "o" and then "k\n", until a line end, too
    // many bytes or the deadline.
    while (!answer.endsWith('\n') && answer.size() <= longestMessage) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    return answer == acknowledgement;
}

} // namespace pelmora
