/*
 * Moves signal numbers from a signal handler into Qt through a non-blocking pipe: the handler
 * writes one byte, the notifier wakes drain(), and drain() emits received() for each byte. The
 * write end is a file-wide variable because a handler is given no object, so only one SignalPipe
 * may exist at a time.
 */
#include "shell/SignalPipe.h"

#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace {

volatile sig_atomic_t writeEnd = -1;

extern "C" void writeSignalNumber(int signalNumber)
{
    // The interrupted code may be about to read errno from its own call, and write() can change
    // it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the signals already waiting there will start the same quit.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalPipe::SignalPipe(const QList<int>& signalNumbers, QObject* parent) : QObject(parent)
{
    Q_ASSERT(writeEnd == -1);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Signals cannot be caught: no pipe (%s)", strerror(errno));
        return;
    }
    m_readFd = fds[0];
    writeEnd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::drain);

    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, &action, &previous) == 0)
            m_previous.append({signalNumber, previous});
    }
}

SignalPipe::~SignalPipe()
{
    // Handlers go back before the pipe closes; otherwise a signal in between would write to a
    // closed descriptor.
    for (const auto& [signalNumber, previous] : std::as_const(m_previous))
        ::sigaction(signalNumber, &previous, nullptr);
    if (m_readFd >= 0) {
        ::close(writeEnd);
        writeEnd = -1;
        ::close(m_readFd);
    }
}

void SignalPipe::drain()
{
    unsigned char bytes[16];
    for (;;) {
        // Once the pipe is empty, read() returns -1 instead of blocking, which ends the loop.
        const ssize_t count = ::read(m_readFd, bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}

} // namespace pelmora
