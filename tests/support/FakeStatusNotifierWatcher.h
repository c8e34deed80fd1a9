#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace pelmora::test {

// What the tray host's watcher keeps: the items that registered. Answers on a thread of its own, so that a
// program's blocking question ("is there a tray?") is answered while the test itself waits.
class StatusNotifierWatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList registeredItems() const;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// A tray host on a test's own bus: owns org.kde.StatusNotifierWatcher at /StatusNotifierWatcher on the
// connection it is given, says a host is registered, and records the items (as "service" or
// "service/path") that register with it.
class FakeStatusNotifierWatcher {
public:
    explicit FakeStatusNotifierWatcher(QDBusConnection bus);
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
    FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

    bool isRegistered() const { return m_registered; }
    QStringList items() const { return m_object->registeredItems(); }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    StatusNotifierWatcherObject* m_object = nullptr;
    bool m_registered = false;
};

} // namespace pelmora::test
