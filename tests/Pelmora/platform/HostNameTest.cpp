// The computer's name from a hostname service on a message bus of the test's own, standing in for the
// system bus.

#include "platform/HostName.h"
#include "PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSysInfo>
#include <QThread>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Answers Properties.Get of PrettyHostname with a fixed text. It lives on a thread of its own: the lookup
// blocks the thread that asks.
class FakeHostnameService final : public QDBusVirtualObject {
public:
    FakeHostnameService(QDBusConnection bus, QString pretty) : m_bus(std::move(bus)), m_pretty(std::move(pretty)) {}

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QList<QVariant> args = message.arguments();
        // Only this one property is answered; for any other call, false tells Qt that the message
        // was not handled.
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || args.size() != 2 ||
            args.at(0).toString() != QLatin1String("org.freedesktop.hostname1") ||
            args.at(1).toString() != QLatin1String("PrettyHostname"))
            return false;
        // Properties.Get returns a D-Bus variant, so the text is wrapped in QDBusVariant; a bare
        // QString would give the reply the signature s instead of v.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_pretty))));
        return true;
    }

private:
    QDBusConnection m_bus;
    QString m_pretty;
};

// The expected fallback is read from the machine running the test, so the cases hold on any host,
// including one without a name.
std::optional<QString> machineName()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

} // namespace

TEST(HostName, ThePrettyNameWinsAndTheHostNameStandsInForNone)
{
    struct Case {
        const char* name;
        std::optional<QString> pretty; // nothing: no hostname service on the bus
        std::optional<QString> expected;
    };
    // An empty QString still starts the service, which then answers with an empty name; only
    // nullopt leaves the bus without one. Both must end in the same fallback.
    const Case cases[] = {
        {"pretty name", QStringLiteral("Ada's laptop"), QStringLiteral("Ada's laptop")},
        {"empty pretty name", QString(), machineName()},
        {"no service", std::nullopt, machineName()},
    };
    for (const Case& test : cases) {
        // A new bus for each case keeps a service registered by an earlier one from answering.
        test::PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        QThread serviceThread;
        serviceThread.start();
        std::unique_ptr<FakeHostnameService> service;
        QDBusConnection serviceBus = bus.connect();
        if (test.pretty) {
            service = std::make_unique<FakeHostnameService>(serviceBus, *test.pretty);
            // Moved before it is registered, so that calls are handled on the service thread. On
            // this thread they would wait for the event loop while lookUp blocks it.
            service->moveToThread(&serviceThread);
            ASSERT_TRUE(serviceBus.registerVirtualObject(QStringLiteral("/org/freedesktop/hostname1"), service.get()));
            ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.hostname1")));
        }

        EXPECT_EQ(HostName::lookUp(bus.connect(), 5000), test.expected) << test.name;

        // The object leaves the bus before its thread stops, so no call is sent to a thread that
        // no longer handles events. The wait is needed because a QThread must not be destroyed
        // while it runs.
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/hostname1"));
        serviceThread.quit();
        serviceThread.wait();
    }
}
