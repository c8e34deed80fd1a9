#include "FakeStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QMutexLocker>

namespace pelmora::test {

namespace {
const QString fakeWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString fakeWatcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

QStringList StatusNotifierWatcherObject::registeredItems() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void StatusNotifierWatcherObject::RegisterStatusNotifierItem(const QString& service)
{
    // An item may name itself by its object path alone; it then lives at the caller's name.
    const QString item = service.startsWith(QLatin1Char('/')) ? message().service() + service : service;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_items.contains(item))
            m_items.append(item);
    }
}

void StatusNotifierWatcherObject::RegisterStatusNotifierHost(const QString&)
{
}

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus) : m_bus(std::move(bus))
{
    m_object = new StatusNotifierWatcherObject;
    m_registered = m_bus.registerObject(fakeWatcherPath, m_object,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties) &&
                   m_bus.registerService(fakeWatcherService);
    // Calls are delivered in the object's thread, which keeps answering while the test's thread waits.
    m_object->moveToThread(&m_thread);
    m_thread.start();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    m_bus.unregisterService(fakeWatcherService);
    m_bus.unregisterObject(fakeWatcherPath);
    m_thread.quit();
    m_thread.wait();
    delete m_object;
}

} // namespace pelmora::test
