// Check mode's notification step read from a real notification centre: its permission, the categories of the
// last registration and its pending requests; and a check run never starts delivering.

#include "ScriptedNotificationServer.h"
#include "ShellTestSupport.h"

#include "platform/DesktopNotificationCenter.h"
#include "shell/CenterNotificationQueries.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The identifier is what tells requests apart: adding a second one with the same identifier
// replaces the first. The test counts on the trigger still lying ahead when the report is written.
NotificationRequest checkRunRequest(const QString& identifier)
{
    NotificationRequest r;
    r.identifier = identifier;
    r.title = QStringLiteral("Pelmora");
    r.body = identifier;
    r.categoryIdentifier = QStringLiteral("MARVOLT_TASK");
    r.trigger = CalendarTrigger{2030, 1, 1, 9, 0, 0};
    return r;
}

} // namespace

TEST(CenterNotificationQueries, CheckModeReportsWhatTheCentreHolds)
{
    struct Case {
        const char* name;
        bool serverAnswers;
        // The authorizationStatus expected in the report.
        int status;
    };
    const Case cases[] = {{"a server answers", true, 2}, {"no server", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness::Options options;
        options.arguments = {QStringLiteral("--check-notifications")};
        DelegateHarness harness(options);
        auto server = std::make_shared<ScriptedNotificationServer>();
        // Taking the capabilities away is how the scripted server plays an absent one. It happens
        // before the centre is built, so the centre never meets a server that answers.
        if (!c.serverAnswers)
            server->serverCapabilities.reset();
        DesktopNotificationCenter::Options centerOptions;
        centerOptions.storePath = harness.folder.file(QStringLiteral("notifications/center.json"));
        // The centre runs on the harness's clock and timers, so both see the same time.
        centerOptions.clock = harness.clock;
        centerOptions.timers = harness.timers;
        centerOptions.log = &harness.log.log();
        auto center = std::make_shared<DesktopNotificationCenter>(server, centerOptions);
        // A first registration, then the one that counts.
        center->setNotificationCategories({NotificationActionCategory{QStringLiteral("OLD"), {}}});
        // A registration replaces the one before it, so the report must list MARVOLT_TASK and no
        // longer OLD.
        center->setNotificationCategories(
            {NotificationActionCategory{QStringLiteral("MARVOLT_TASK"),
                                        {{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Done")},
                                         {QStringLiteral("MARVOLT_LATER"), QStringLiteral("Later (1 hour)")}}}});
        // Three adds use two identifiers. The second task.A takes the place of the first, which is
        // why pendingCount is 2 and not 3. The adds finish asynchronously, so events are pumped
        // until all are done and the count is settled before launch.
        Started<void> first(center->add(checkRunRequest(QStringLiteral("task.A"))));
        Started<void> second(center->add(checkRunRequest(QStringLiteral("task.B"))));
        Started<void> replaced(center->add(checkRunRequest(QStringLiteral("task.A"))));
        ASSERT_TRUE(pumpUntil([&] { return first.done() && second.done() && replaced.done(); }));
        // Has to be set before launch, because the check run reads the centre through it.
        harness.centerQueries = std::make_shared<CenterNotificationQueries>(center);

        harness.launch();
        // The report is parsed only after the exit status is there, when the output is complete.
        ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
        EXPECT_EQ(*harness.exitStatus, 0);
        const veltrum::JSON report = veltrum::JSON::parse(harness.out);
        // Only the permission depends on the server. The pending requests and categories must come
        // out the same in both cases.
        EXPECT_EQ(report[QStringLiteral("authorizationStatus")]->integer(), c.status);
        EXPECT_EQ(report[QStringLiteral("pendingCount")]->integer(), 2);
        // Compared byte for byte: actions comes before id, and an action appears by its identifier
        // alone, without its title.
        EXPECT_EQ(report[QStringLiteral("categories")]->data(),
                  QByteArrayLiteral(R"([{"actions":["MARVOLT_DONE","MARVOLT_LATER"],"id":"MARVOLT_TASK"}])"));
        // The hot key is the fake's; the report still tries it.
        EXPECT_EQ(harness.hotKey->calls, QStringList{QStringLiteral("unregister")});

        // Check mode reads the centre and leaves it passive: nothing listened to, nothing written.
        EXPECT_FALSE(center->isDelivering());
        EXPECT_FALSE(server->listening);
        EXPECT_FALSE(veltrum::Files::exists(centerOptions.storePath));
    }
}
