#pragma once

#include <QDBusConnection>
#include <QObject>

namespace pelmora {

// The computer going to sleep and waking up, as logind announces it on the system bus (PrepareForSleep), and
// the screens going dark and coming back, as the screen saver announces it on the session bus (ActiveChanged).
// Without a bus or a service on it nothing is ever announced: the computer counts as always awake, and timers
// learn of a sleep only from the clock.
class SystemSleep : public QObject {
    Q_OBJECT
public:
    // Listens on the system and session buses when `listen` is true (the program's instance); tests make one
    // that does not and call prepareForSleep() and screenSaverActiveChanged() as the services would.
    explicit SystemSleep(bool listen, QObject* parent = nullptr);
    // Listens on the given connections; a disconnected one is left out.
    SystemSleep(const QDBusConnection& systemBus, const QDBusConnection& sessionBus, QObject* parent = nullptr);

    // The program's one listener, made on first use.
    static SystemSleep* shared();

    // Whether logind's announcements reach us.
    bool isListening() const { return m_listening; }
    bool isListeningToScreenSaver() const { return m_listeningToScreenSaver; }

public slots:
    // logind's signal: true before the sleep, false after the wake.
    void prepareForSleep(bool start);
    // The screen saver's signal: true when it starts (the screens are blanked or locked), false when it ends.
    void screenSaverActiveChanged(bool active);

signals:
    void sleeping();
    void resumed();
    void screensSlept();
    void screensWoke();

private:
    void listenOn(const QDBusConnection& systemBus, const QDBusConnection& sessionBus);

    bool m_listening = false;
    bool m_listeningToScreenSaver = false;
};

} // namespace pelmora
