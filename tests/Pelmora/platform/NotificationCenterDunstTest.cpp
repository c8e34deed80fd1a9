// The notification centre against Debian's dunst on a private bus and the test run's X server: a reminder that
// comes due is shown with its title as text, and the answers given through dunstctl come back.

#include "NotificationTestSupport.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/DesktopNotificationCenter.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Json.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Runs a real dunst for each test, started in SetUp and stopped in TearDown. The same environment
// is given to dunst and to dunstctl, so both reach the private bus and not the desktop's own.
class NotificationCenterDunstTest : public ::testing::Test, protected DesktopCenterRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run inside scripts/with-test-services.sh";
        // The context menu's chooser: picks the line of the "Done" action.
        const QString chooser = folder.write(QStringLiteral("choose-done.sh"), "#!/bin/sh\nexec grep -m1 'Done'\n");
        // dunst has to execute the script. setPermissions replaces the whole set, so reading and
        // writing are listed again.
        QFile::setPermissions(chooser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString config =
            folder.write(QStringLiteral("dunstrc"),
                         QStringLiteral("[global]\n    markup = full\n    dmenu = %1\n").arg(chooser).toUtf8());
        // Starts from the full environment, because dunst still needs DISPLAY and the search path;
        // just the bus address is replaced.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        dunst.setProcessEnvironment(environment);
        dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
        ASSERT_TRUE(dunst.waitForStarted(10000)) << "dunst is installed by scripts/install-deps.sh";
        QDBusConnection watcher = bus.connect();
        // A started process is not yet a ready server. A centre made before dunst owns the service
        // name would find nobody to notify.
        ASSERT_TRUE(pumpUntil(
            [&] { return watcher.interface()->isServiceRegistered(FreedesktopNotificationServer::service).value(); }));
    }

    void TearDown() override
    {
        dunst.terminate();
        if (!dunst.waitForFinished(5000)) {
            dunst.kill();
            dunst.waitForFinished(5000);
        }
    }

    QByteArray dunstctl(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("dunstctl"), arguments);
        // A call that fails or takes too long gives an empty result, which equals neither "0" nor
        // "1", so the loops that poll the count simply try again.
        if (!process.waitForFinished(10000))
            return {};
        return process.readAllStandardOutput().trimmed();
    }

    // Lets a request come due and waits until dunst shows it.
    void showDue(DesktopNotificationCenter& center, const QString& identifier, const QString& body)
    {
        awaited(center.add(reminderRequest(identifier, body, clock->now().secondsSince1970() + 1)));
        timers->advance(1000);
        // Waits for two things: the centre's record, which shows that dunst's reply has arrived,
        // and then dunst's own count. The count must be exactly 1, so the screen has to be empty
        // before the call. A failed ASSERT here leaves this helper but not the test that called
        // it.
        ASSERT_TRUE(pumpUntil([&] {
            for (const DeliveredNotification& d : awaited(center.deliveredNotifications())) {
                if (d.request.identifier == identifier)
                    return true;
            }
            return false;
        }));
        ASSERT_TRUE(pumpUntil([&] { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == "1"; }));
    }

    bool isDelivered(DesktopNotificationCenter& center, const QString& identifier)
    {
        for (const DeliveredNotification& d : awaited(center.deliveredNotifications())) {
            if (d.request.identifier == identifier)
                return true;
        }
        return false;
    }

    QProcessEnvironment environment;
    QProcess dunst;
};

} // namespace

TEST_F(NotificationCenterDunstTest, DueReminderIsShownAndItsAnswersComeBack)
{
    auto center = make();
    const QString title = QStringLiteral("<b>x & y");

    // Shown, then clicked: the default action reaches the delegate.
    showDue(*center, QStringLiteral("task.A"), title);
    // Without further arguments this triggers the default action, as a click would.
    dunstctl({QStringLiteral("action")});
    ASSERT_TRUE(pumpUntil([&] { return !delegate.responses.isEmpty(); }));
    EXPECT_EQ(delegate.responses.at(0).actionIdentifier, NotificationCenter::defaultActionIdentifier);
    EXPECT_EQ(delegate.responses.at(0).request.identifier, QStringLiteral("task.A"));
    // dunst keeps it on screen until its own time-out; clear the screen for the next one.
    dunstctl({QStringLiteral("close-all")});
    ASSERT_TRUE(pumpUntil([&] { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == "0"; }));
    // Closing is what removes the record; the click before it did not have to.
    ASSERT_TRUE(pumpUntil([&] { return !isDelivered(*center, QStringLiteral("task.A")); }));

    // Shown, then closed: the delivered record goes.
    showDue(*center, QStringLiteral("task.B"), title);
    dunstctl({QStringLiteral("close")});
    ASSERT_TRUE(pumpUntil([&] { return !isDelivered(*center, QStringLiteral("task.B")); }));

    // dunst's history holds both with the summary and the title escaped for its markup.
    const veltrum::JSON history = veltrum::JSON::parse(dunstctl({QStringLiteral("history")}));
    const veltrum::JSON::Array* pages = history[QStringLiteral("data")]->array();
    // The pointers are tested before use, since the text comes from another program and an empty
    // answer from dunstctl would have no such array.
    ASSERT_TRUE(pages && !pages->isEmpty());
    const veltrum::JSON::Array* entries = pages->at(0).array();
    ASSERT_TRUE(entries);
    // The entries sit in an array inside the data array. Both task.A and task.B have been closed
    // by now, which is what puts them in the history.
    ASSERT_EQ(entries->size(), 2);
    for (const veltrum::JSON& entry : *entries) {
        EXPECT_EQ(entry[QStringLiteral("summary")]->member(QStringLiteral("data"))->string(),
                  QStringLiteral("Pelmora"));
        // The configuration turns markup on, so the centre must have sent the title escaped: <b>x
        // & y is stored as &lt;b&gt;x &amp; y.
        EXPECT_EQ(entry[QStringLiteral("body")]->member(QStringLiteral("data"))->string(),
                  QStringLiteral("&lt;b&gt;x &amp; y"));
        EXPECT_EQ(entry[QStringLiteral("appname")]->member(QStringLiteral("data"))->string(),
                  QStringLiteral("Pelmora"));
    }
}

TEST_F(NotificationCenterDunstTest, NamedActionThroughTheContextMenu)
{
    auto center = make();
    showDue(*center, QStringLiteral("task.C"), QStringLiteral("c"));
    dunstctl({QStringLiteral("context")});
    // The answer takes a longer way here: dunst runs the chooser, gets the "Done" line back and
    // signals the key that belongs to it. The label is chosen, but MARVOLT_DONE is what must
    // arrive.
    ASSERT_TRUE(pumpUntil([&] { return !delegate.responses.isEmpty(); }, 10000));
    EXPECT_EQ(delegate.responses.at(0).actionIdentifier, QStringLiteral("MARVOLT_DONE"));
    EXPECT_EQ(delegate.responses.at(0).request.identifier, QStringLiteral("task.C"));
}
