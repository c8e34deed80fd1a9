#pragma once

#include <QList>
#include <QObject>
#include <csignal>
#include <utility>

class QSocketNotifier;

namespace pelmora {

// Turns process signals (SIGTERM, SIGINT) into a Qt signal on the main thread. The handler only writes the
// signal's number into a pipe, the one thing a signal handler may safely do; the main thread reads it
// through a socket notifier. One per process; the previous handlers come back when it goes.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;

    // Whether the pipe and the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void drain();

    // Each caught signal with the handling it had before.
    QList<std::pair<int, struct sigaction>> m_previous;
    QSocketNotifier* m_notifier = nullptr;
    int m_readFd = -1;
};

} // namespace pelmora
