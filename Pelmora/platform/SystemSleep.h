#pragma once

#include <QObject>

namespace pelmora {

// The computer going to sleep and waking up, as logind announces it on the system bus (PrepareForSleep).
// Without a system bus or logind nothing is ever announced; timers then learn of a sleep only from the clock.
class SystemSleep : public QObject {
    Q_OBJECT
public:
    // Listens on the system bus when `listen` is true (the program's instance); tests make one that
    // does not and call prepareForSleep() as logind would.
    explicit SystemSleep(bool listen, QObject* parent = nullptr);

    // The program's one listener, made on first use.
    static SystemSleep* shared();

    bool isListening() const { return m_listening; }

public slots:
    // logind's signal: true before the sleep, false after the wake.
    void prepareForSleep(bool start);

signals:
    void resumed();

private:
    bool m_listening = false;
};

} // namespace pelmora
