// The sleep source on a message bus of the test's own, standing in for both the system and the session bus.

#include "platform/SystemSleep.h"
#include "EventPump.h"
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Sends a one-argument signal and waits until the bus has taken it: a call on the same connection comes back
// only after the bus has handled everything sent before it.
void announce(QDBusConnection& from, const QString& path, const QString& interface, const QString& member, bool value)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal << value;
    ASSERT_TRUE(from.send(signal));
    from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

} // namespace

TEST(SystemSleep, HearsLogindAndTheScreenSaverAndNobodyElse)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection logind = bus.connect();
    QDBusConnection screenSaver = bus.connect();
    QDBusConnection gnomeScreenSaver = bus.connect();
    QDBusConnection stranger = bus.connect();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(screenSaver.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(gnomeScreenSaver.registerService(QStringLiteral("org.gnome.ScreenSaver")));

    const QDBusConnection listener = bus.connect();
    SystemSleep sleep(listener, listener);
    EXPECT_TRUE(sleep.isListening());
    EXPECT_TRUE(sleep.isListeningToScreenSaver());
    QSignalSpy sleeping(&sleep, &SystemSleep::sleeping);
    QSignalSpy resumed(&sleep, &SystemSleep::resumed);
    QSignalSpy screensSlept(&sleep, &SystemSleep::screensSlept);
    QSignalSpy screensWoke(&sleep, &SystemSleep::screensWoke);
    const auto counts = [&] {
        return QList<qsizetype>{sleeping.size(), resumed.size(), screensSlept.size(), screensWoke.size()};
    };

    const QString login1Path = QStringLiteral("/org/freedesktop/login1");
    const QString login1Interface = QStringLiteral("org.freedesktop.login1.Manager");
    const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    const QString saverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
    struct Case {
        const char* name;
        QDBusConnection* from;
        QString path;
        QString interface;
        QString member;
        bool value;
        QList<qsizetype> after;
    };
    const QList<Case> cases = {
        {"someone else pretending to be logind",
         &stranger,
         login1Path,
         login1Interface,
         QStringLiteral("PrepareForSleep"),
         true,
         {0, 0, 0, 0}},
        {"going to sleep", &logind, login1Path, login1Interface, QStringLiteral("PrepareForSleep"), true, {1, 0, 0, 0}},
        {"waking", &logind, login1Path, login1Interface, QStringLiteral("PrepareForSleep"), false, {1, 1, 0, 0}},
        {"someone else pretending to be the screen saver",
         &stranger,
         saverPath,
         saverInterface,
         QStringLiteral("ActiveChanged"),
         true,
         {1, 1, 0, 0}},
        {"screens going dark",
         &screenSaver,
         saverPath,
         saverInterface,
         QStringLiteral("ActiveChanged"),
         true,
         {1, 1, 1, 0}},
        {"screens back", &screenSaver, saverPath, saverInterface, QStringLiteral("ActiveChanged"), false, {1, 1, 1, 1}},
        {"GNOME's screen saver",
         &gnomeScreenSaver,
         QStringLiteral("/org/gnome/ScreenSaver"),
         QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         true,
         {1, 1, 2, 1}},
    };
    // A false announcement is checked by the true one after it: the listener gets the bus's messages in order,
    // so anything it heard from the stranger would have arrived first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        announce(*c.from, c.path, c.interface, c.member, c.value);
        if (counts() != c.after)
            test::pumpUntil([&] { return counts() == c.after; }, 5000);
        EXPECT_EQ(counts(), c.after);
    }
}

TEST(SystemSleep, WithoutABusItNeverSleeps)
{
    const QDBusConnection none(QStringLiteral("no such bus"));
    SystemSleep sleep(none, none);
    EXPECT_FALSE(sleep.isListening());
    EXPECT_FALSE(sleep.isListeningToScreenSaver());
}
