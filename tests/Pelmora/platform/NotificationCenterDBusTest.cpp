// The notification centre against a fake notification server, each test on a message bus of its own: what
// Notify is given, whose answers count, and which ids are closed.

#include "FakeNotificationServer.h"
#include "NotificationTestSupport.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/DesktopNotificationCenter.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Combines the rig's private bus and centre with hand-driven timers. Two kinds of time are at
// work: reminders come due when a test advances the timers, while bus messages need the real event
// loop to run, so their effects are awaited with pumpUntil.
class NotificationCenterDBusTest : public ::testing::Test, protected DesktopCenterRig {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString(); }

    double now() const { return clock->now().secondsSince1970(); }

    // Adds a request due in a second and lets it come due.
    void fire(DesktopNotificationCenter& center, const QString& identifier, const QString& body)
    {
        // The request is due at now + 1 second and the timers then move by 1000 ms, so it must be
        // added first. When fire returns, the server may not have seen the notification yet;
        // callers wait for that themselves.
        awaited(center.add(reminderRequest(identifier, body, now() + 1)));
        timers->advance(1000);
    }

    QList<DeliveredNotification> delivered(DesktopNotificationCenter& center)
    {
        return awaited(center.deliveredNotifications());
    }

    // Lets signals that should change nothing arrive.
    static void settle()
    {
        // The condition is never true, so this pumps events for the whole 300 ms. It belongs
        // before a check that something did not happen, as there is no event to wait for in that
        // case.
        pumpUntil([] { return false; }, 300);
    }

};

} // namespace

TEST_F(NotificationCenterDBusTest, NotifyIsGivenExactArgumentsAndEscapesOnlyForMarkup)
{
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    const QString title = QStringLiteral("<b>x & y");
    // Both rows send the same title. A server that announces body-markup would read <b> as a tag,
    // so it gets &lt;b&gt;x &amp; y; one that does not would show the entities literally, so it
    // gets the text unchanged.
    const Case cases[] = {
        {"markup",
         {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("&lt;b&gt;x &amp; y")},
        {"plain text", {QStringLiteral("actions"), QStringLiteral("body")}, title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a server of its own, in place before the centre is made, and its first
        // notification gets the id 1.
        FakeNotificationServer server(bus.connect(), c.capabilities);
        ASSERT_TRUE(server.isRegistered());
        auto center = make();
        fire(*center, QStringLiteral("task.A"), title);
        ASSERT_TRUE(pumpUntil([&] { return server.notified.size() == 1; }));

        NotifyArguments expected;
        expected.appName = QStringLiteral("Pelmora");
        // In the notification protocol 0 means a new notification that replaces none.
        expected.replacesId = 0;
        expected.appIcon = QString();
        expected.summary = QStringLiteral("Pelmora");
        expected.body = c.body;
        // The protocol wants a flat list in which key and label alternate. The key "default"
        // stands for a click on the notification itself.
        expected.actions = {QStringLiteral("default"),       QStringLiteral("Pelmora"),
                            QStringLiteral("MARVOLT_DONE"),  QStringLiteral("Done"),
                            QStringLiteral("MARVOLT_LATER"), QStringLiteral("Later (1 hour)")};
        expected.hints = {{QStringLiteral("desktop-entry"), QStringLiteral("local.marvolt")},
                          {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                          {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        // -1 leaves the display time to the server.
        expected.expireTimeout = -1;
        EXPECT_EQ(server.notified.at(0), expected);
        // Checked apart from the comparison above, because QVariant can treat numbers of different
        // types as equal, while the protocol asks for a byte.
        EXPECT_EQ(server.notified.at(0).hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>())
            << "urgency is a byte";

        // A second wait is needed: the server has received Notify, but the record carries the id
        // from its reply, which still has to travel back.
        ASSERT_TRUE(pumpUntil([&] { return delivered(*center).size() == 1; }));
        const QList<DeliveredNotification> records = delivered(*center);
        ASSERT_EQ(records.size(), 1);
        const DeliveredNotification shown = records.at(0);
        EXPECT_EQ(shown.serverId, 1u);
        EXPECT_EQ(shown.serverName, server.uniqueName());
        EXPECT_EQ(shown.request.body, title) << "the record keeps the title as it was given";
        // Done while this row's server still exists. The next row uses the same identifier and
        // expects exactly one record.
        center->removeDeliveredNotifications({QStringLiteral("task.A")});
        center.reset();
    }
}

TEST_F(NotificationCenterDBusTest, NewCategoryTitlesApplyToLaterNotifications)
{
    FakeNotificationServer server(bus.connect());
    auto center = make();
    fire(*center, QStringLiteral("task.A"), QStringLiteral("a"));
    // The first notification must have gone out before the titles change, so that the change can
    // affect just the second one.
    ASSERT_TRUE(pumpUntil([&] { return server.notified.size() == 1; }));
    center->setNotificationCategories(
        {NotificationActionCategory{QStringLiteral("MARVOLT_TASK"),
                                    {{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Erledigt")},
                                     {QStringLiteral("MARVOLT_LATER"), QStringLiteral("Später (1 Stunde)")}}}});
    fire(*center, QStringLiteral("task.B"), QStringLiteral("b"));
    ASSERT_TRUE(pumpUntil([&] { return server.notified.size() == 2; }));
    // mid(2) skips the key and label of the default action, leaving the two pairs that come from
    // the category.
    EXPECT_EQ(server.notified.at(1).actions.mid(2),
              (QStringList{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Erledigt"), QStringLiteral("MARVOLT_LATER"),
                           QStringLiteral("Später (1 Stunde)")}));
}

TEST_F(NotificationCenterDBusTest, AnswersCountOnlyFromTheServerAndForOurIds)
{
    FakeNotificationServer server(bus.connect());
    auto center = make();
    fire(*center, QStringLiteral("task.A"), QStringLiteral("a"));
    fire(*center, QStringLiteral("task.B"), QStringLiteral("b"));
    fire(*center, QStringLiteral("task.C"), QStringLiteral("c"));
    // The ids follow the order of firing: task.A is 1, task.B is 2 and task.C is 3. The steps
    // below rely on this.
    ASSERT_TRUE(pumpUntil([&] { return delivered(*center).size() == 3; }));

    // Another program sends the server's signal for our id: the bus library does not deliver it to us.
    QDBusConnection forger = bus.connect();
    QDBusMessage forged = QDBusMessage::createSignal(
        FreedesktopNotificationServer::path, FreedesktopNotificationServer::interface, QStringLiteral("ActionInvoked"));
    // The id must be a uint so that it is sent as the unsigned 32-bit type the signal declares.
    forged << uint(1) << QStringLiteral("MARVOLT_DONE");
    ASSERT_TRUE(forger.send(forged));
    // The server speaks of ids we never issued and of a key no category has.
    server.invokeAction(99, QStringLiteral("default"));
    // Reason 2 in the protocol means that the user dismissed the notification.
    server.close(99, 2);
    // The id is ours this time, but the key is unknown, so neither a response nor a change to the
    // records is expected.
    server.invokeAction(1, QStringLiteral("MARVOLT_SNOOZE"));
    settle();
    EXPECT_TRUE(delegate.responses.isEmpty());
    EXPECT_EQ(delivered(*center).size(), 3);

    struct Step {
        quint32 id;
        const char* key; // null: closed by the user
        const char* identifier;
        const char* expected;
    };
    // The last row has no key: closing without an action is reported as "dismiss".
    const Step steps[] = {
        {1, "default", "task.A", "default"},
        {2, "MARVOLT_DONE", "task.B", "MARVOLT_DONE"},
        {3, nullptr, "task.C", "dismiss"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        // Counting from here makes each step prove that it added exactly one response.
        const qsizetype before = delegate.responses.size();
        if (s.key)
            server.invokeAction(s.id, QString::fromLatin1(s.key));
        else
            server.close(s.id, 2);
        ASSERT_TRUE(pumpUntil([&] { return delegate.responses.size() == before + 1; }));
        EXPECT_EQ(delegate.responses.last().actionIdentifier, QString::fromLatin1(s.expected));
        EXPECT_EQ(delegate.responses.last().request.identifier, QString::fromLatin1(s.identifier));
    }
    // The server closes a notification after its action: no second answer, and the record goes.
    server.close(2, 2);
    ASSERT_TRUE(pumpUntil([&] { return delivered(*center).size() == 1; }));
    // The record going proves nothing about a late extra response, so time is given for one before
    // counting.
    settle();
    EXPECT_EQ(delegate.responses.size(), 3);
    EXPECT_EQ(delivered(*center).at(0).request.identifier, QStringLiteral("task.A"));
}

TEST_F(NotificationCenterDBusTest, RemovalClosesOnlyTheCurrentServersNotifications)
{
    // Held by pointer so that the server can be taken off the bus in the middle of the test.
    auto first = std::make_unique<FakeNotificationServer>(bus.connect());
    auto center = make();
    fire(*center, QStringLiteral("task.A"), QStringLiteral("a"));
    fire(*center, QStringLiteral("task.B"), QStringLiteral("b"));
    ASSERT_TRUE(pumpUntil([&] { return delivered(*center).size() == 2; }));

    center->removeDeliveredNotifications({QStringLiteral("task.A")});
    ASSERT_TRUE(pumpUntil([&] { return first->closeRequests.size() == 1; }));
    EXPECT_EQ(first->closeRequests, QList<quint32>{1});
    EXPECT_EQ(delivered(*center).size(), 1);

    // The server restarts: the new one has a new unique name and numbers from 1 again.
    first.reset();
    FakeNotificationServer second(bus.connect());
    ASSERT_TRUE(second.isRegistered());
    ASSERT_TRUE(pumpUntil([&] { return delivered(*center).isEmpty(); })) << "the old server's records are dropped";
    // task.B had id 2 on the old server. Its record is gone, so no close request may reach the new
    // one.
    center->removeDeliveredNotifications({QStringLiteral("task.B")});
    settle();
    EXPECT_TRUE(second.closeRequests.isEmpty()) << "id 2 of the new server may be another program's";

    fire(*center, QStringLiteral("task.C"), QStringLiteral("c"));
    ASSERT_TRUE(pumpUntil([&] { return delivered(*center).size() == 1; }));
    EXPECT_EQ(delivered(*center).at(0).serverName, second.uniqueName());
}

TEST_F(NotificationCenterDBusTest, WithoutAServerPermissionIsDeniedAndNothingIsRecorded)
{
    auto center = make();
    EXPECT_EQ(awaited(center->authorizationStatus()), NotificationAuthorization::denied);
    EXPECT_FALSE(awaited(center->requestAuthorization()));
    fire(*center, QStringLiteral("task.A"), QStringLiteral("a"));
    // The failure shows up in the log alone, so the log is what the test waits for.
    ASSERT_TRUE(pumpUntil(
        [&] { return !log.records(QStringLiteral("notifications"), QStringLiteral("delivery_failed")).isEmpty(); }));
    EXPECT_TRUE(delivered(*center).isEmpty());
    // The failed reminder is not kept as pending either, so it is not waiting for another attempt.
    EXPECT_TRUE(awaited(center->pendingNotificationRequests()).isEmpty());

    FakeNotificationServer server(bus.connect());
    // The same centre now answers differently, so the earlier denial must not be remembered.
    EXPECT_EQ(awaited(center->authorizationStatus()), NotificationAuthorization::authorized);
    EXPECT_TRUE(awaited(center->requestAuthorization()));
}

TEST_F(NotificationCenterDBusTest, HungServerDoesNotHoldTheCaller)
{
    FakeNotificationServer server(bus.connect());
    server.silent = true;
    DesktopNotificationCenter::Options options;
    options.storePath = folder.file(QStringLiteral("hung/center.json"));
    options.clock = clock;
    options.timers = timers;
    options.log = &log.log();
    // Built by hand and not through make(), because this server object takes a limit as its second
    // argument and the options need a store path of their own.
    auto freedesktop = std::make_shared<FreedesktopNotificationServer>(bus.connect(), 300);
    DesktopNotificationCenter center(freedesktop, options);
    center.startDelivery();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(awaited(center.authorizationStatus()), NotificationAuthorization::denied);
    // A generous bound for slow machines, yet far below the 25 seconds that a D-Bus call waits by
    // default.
    EXPECT_LT(elapsed.elapsed(), 5000);
    // Notify waits no longer either, and what it could not show is not recorded as shown.
    server.silent = false;
    // The other calls are answered again and Notify alone hangs, so the failure below comes from
    // that call.
    server.silentNotify = true;
    fire(center, QStringLiteral("task.A"), QStringLiteral("a"));
    ASSERT_TRUE(pumpUntil(
        [&] { return !log.records(QStringLiteral("notifications"), QStringLiteral("delivery_failed")).isEmpty(); },
        5000));
    EXPECT_TRUE(delivered(center).isEmpty());
}
