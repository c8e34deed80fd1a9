/*
 * Drives UpdateService from both sides: the tests call it as the program would, and play the
 * updater's part through the FakeUpdater that the factory hands back in `made`. What the service
 * does is read from three places: the fake's counters, the alerts caught by ScriptedDialogs, and
 * the "update" events in a real AppLog. Install gates sleep on a manual timer source, so an
 * install stays pending until the test advances it. An alert's answer has to be scripted before
 * the action that raises the alert.
 */
#include "shell/UpdateService.h"

#include "FakeUpdater.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "support/Async.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace pelmora;
using pelmora::test::FakeUpdater;
using pelmora::test::ScriptedDialogs;
using veltrum::JSON;

namespace {

const QString key32 = QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=");

// Holds both entries that UpdateConfiguration::fromInfo asks for, so a service that is given this
// and still has no updater must have another reason for it.
BundleInfo configured()
{
    return BundleInfo(
        JSON::Object{{QStringLiteral("SUFeedURL"), JSON(QStringLiteral("https://updates.example.com/a.xml"))},
                     {QStringLiteral("SUPublicEDKey"), JSON(key32)}});
}

// The order of the members matters: the log is opened in m_logDir's folder, so the folder is
// declared first and is destroyed after the log.
class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() : m_log(m_logDir.path(), 1 << 20, 1 << 22, 3600.0, false, veltrum::Clock::system()) {}

    // The options carry a plain pointer to m_log and a callback that captures the fixture, so a
    // service made from them must not outlive it. The tests keep theirs as a local variable, which
    // goes before the fixture does.
    UpdateService::Options options()
    {
        UpdateService::Options options;
        options.log = &m_log;
        options.activate = [this] { ++m_activations; };
        return options;
    }

    // The "update" events recorded so far, as "event/level", sorted (records of one millisecond have no
    // order of their own).
    QStringList events()
    {
        veltrum::LogFilter filter;
        filter.module = QStringLiteral("update");
        auto future = m_log.query(filter, 0, 100);
        future.waitForFinished();
        QStringList out;
        for (const veltrum::LogRecord& record : future.result())
            out.append(record.event + u'/' + record.level);
        // Expected lists are therefore alphabetical, not chronological. Repeats stay in, so a list
        // also checks how often each event was logged.
        out.sort();
        return out;
    }

    // A gate that answers `allow` once the test advances the timers: until then the install waits.
    static QCoro::Task<bool> gate(bool allow, std::shared_ptr<veltrum::ManualTimerSource> timers)
    {
        // Resumes when the test calls advance(10). The parameters are taken by value because the
        // coroutine goes on using them after its caller has returned.
        co_await veltrum::sleepFor(10, veltrum::CancelToken(), timers);
        co_return allow;
    }
    // Throws only after it has been suspended, so the failure reaches the service through the
    // awaited task and not from the call that starts the gate.
    static QCoro::Task<bool> failingGate(std::shared_ptr<veltrum::ManualTimerSource> timers)
    {
        co_await veltrum::sleepFor(10, veltrum::CancelToken(), timers);
        throw std::runtime_error("flush failed");
    }
    static UpdateService::InstallGate gateAnswering(bool allow, std::shared_ptr<veltrum::ManualTimerSource> timers)
    {
        // The lambda is no coroutine itself: it passes its captures by value to gate(), whose
        // frame keeps its own copies. A gate that is already waiting therefore survives the lambda
        // being replaced, which the install test does with a request pending.
        return [allow, timers] { return gate(allow, timers); };
    }

    test::TempDir m_logDir;
    veltrum::AppLog m_log;
    int m_activations = 0;
};

void expectAlert(const ScriptedDialogs& dialogs, int index, AlertStyle style, const QString& message,
                 const QString& informative)
{
    // Guards the at() below. A failed ASSERT leaves only this helper, so the calling test carries
    // on with its own checks.
    ASSERT_GT(dialogs.calls().size(), index);
    const Alert& alert = dialogs.calls().at(index).alert;
    EXPECT_EQ(alert.style, style);
    EXPECT_EQ(alert.message, message);
    EXPECT_EQ(alert.informativeText, informative);
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Close")});
}

// A disabled service and an unconfigured build show the same alert; only the log tells them apart,
// with no event for the first and "unconfigured" for the second.
const QString unconfiguredMessage = QStringLiteral("Updates aren't available in this build");
const QString unconfiguredText =
    QStringLiteral("This copy of Pelmora was built without an update service, so it never checks for updates.");

} // namespace

TEST_F(UpdateServiceTest, ADisabledServiceLogsNothingAndExplainsTheCommand)
{
    FakeUpdater* made = nullptr;
    // The bundle is fully configured, so the missing updater comes from the `false` flag alone.
    // The command still counts as available, because using it is what brings up the explanation.
    UpdateService service(false, configured(), FakeUpdater::factory(&made), options());
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(service.updater(), nullptr);
    EXPECT_EQ(service.configuration(), std::nullopt);
    EXPECT_TRUE(service.canCheckForUpdates());

    ScriptedDialogs dialogs;
    dialogs.answerAlert(0);
    service.checkForUpdates();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingExpectations() == 0; }));
    expectAlert(dialogs, 0, AlertStyle::informational, unconfiguredMessage, unconfiguredText);
    EXPECT_EQ(m_activations, 1);
    EXPECT_EQ(events(), QStringList{});
}

TEST_F(UpdateServiceTest, AnUnconfiguredBuildLogsThatOnce)
{
    FakeUpdater* made = nullptr;
    // The feed is good and the key is one that fromInfo refuses, so a half-valid bundle is treated
    // as unconfigured.
    JSON::Object partial{{QStringLiteral("SUFeedURL"), JSON(QStringLiteral("https://updates.example.com/a.xml"))},
                         {QStringLiteral("SUPublicEDKey"), JSON(QStringLiteral("YQ"))}};
    UpdateService service(true, BundleInfo(partial), FakeUpdater::factory(&made), options());
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(service.configuration(), std::nullopt);
    EXPECT_TRUE(service.canCheckForUpdates());

    ScriptedDialogs dialogs;
    dialogs.answerAlert(0);
    service.checkForUpdates();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingExpectations() == 0; }));
    expectAlert(dialogs, 0, AlertStyle::informational, unconfiguredMessage, unconfiguredText);
    // One entry although a check was asked for as well: without an updater the request leaves no
    // "check_requested" event.
    EXPECT_EQ(events(), QStringList{QStringLiteral("unconfigured/info")});
}

TEST_F(UpdateServiceTest, AConfiguredBuildStartsItsUpdaterAndMirrorsItsFlag)
{
    FakeUpdater* made = nullptr;
    UpdateService service(true, configured(), FakeUpdater::factory(&made, false), options());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(service.updater(), made);
    EXPECT_EQ(made->configuration(), *UpdateConfiguration::fromInfo(configured()));
    EXPECT_EQ(made->starts, 1);
    // The updater's value at creation, without waiting for a change.
    EXPECT_FALSE(service.canCheckForUpdates());
    EXPECT_EQ(events(), QStringList{QStringLiteral("configured/info")});

    QSignalSpy changed(&service, &UpdateService::canCheckForUpdatesChanged);
    made->setCanCheckForUpdates(true);
    // Setting the same value again must not signal: true, true, false gives two changes, not
    // three.
    made->setCanCheckForUpdates(true);
    EXPECT_TRUE(service.canCheckForUpdates());
    EXPECT_EQ(changed.count(), 1);
    made->setCanCheckForUpdates(false);
    EXPECT_EQ(changed.count(), 2);

    // The flag is false at this point and the request still reaches the updater, so the service
    // itself does not hold a check back on it.
    service.checkForUpdates();
    EXPECT_EQ(made->checks, 1);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("check_requested/info"), QStringLiteral("configured/info")}));
}

TEST_F(UpdateServiceTest, TheInstallGateDecidesWhetherTheUpdateGoesIn)
{
    FakeUpdater* made = nullptr;
    UpdateService service(true, configured(), FakeUpdater::factory(&made), options());
    ASSERT_NE(made, nullptr);
    auto timers = std::make_shared<veltrum::ManualTimerSource>();

    // No gate: at once.
    EXPECT_TRUE(made->requestInstall());
    EXPECT_EQ(made->installed, 1);

    // A gate that agrees: only once it has answered.
    service.setPrepareForInstall(gateAnswering(true, timers));
    // The result is true here, without a gate and for a refused install alike, so it does not tell
    // whether the update goes in; made->installed does.
    EXPECT_TRUE(made->requestInstall());
    EXPECT_EQ(made->installed, 1);
    timers->advance(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return made->installed == 2; }));

    // A refusal (a backup import runs): the alert, and the handler is never called.
    {
        ScriptedDialogs dialogs;
        dialogs.answerAlert(0);
        service.setPrepareForInstall(gateAnswering(false, timers));
        EXPECT_TRUE(made->requestInstall());
        timers->advance(10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingExpectations() == 0; }));
        expectAlert(dialogs, 0, AlertStyle::warning,
                    QStringLiteral("Pelmora couldn't save your work, so the update wasn't installed"),
                    QStringLiteral("Your current version keeps running and nothing was replaced. Make sure your work "
                                   "can be saved, then try the update again."));
        // Gives pending events a turn, so that an install handler called late would be counted
        // before the check.
        QTest::qWait(0);
        EXPECT_EQ(made->installed, 2);
    }

    // The gate is the one set when the request came: replacing it afterwards changes nothing for it.
    service.setPrepareForInstall(gateAnswering(true, timers));
    EXPECT_TRUE(made->requestInstall());
    service.setPrepareForInstall(gateAnswering(false, timers));
    timers->advance(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return made->installed == 3; }));

    // Four requests were made: without a gate, agreed, refused, and agreed with the gate replaced
    // meanwhile. That gives four "install_requested", three "install_prepared" and one
    // "install_blocked", so an install without a gate is logged as prepared too.
    EXPECT_EQ(events(), (QStringList{QStringLiteral("configured/info"), QStringLiteral("install_blocked/warn"),
                                     QStringLiteral("install_prepared/info"), QStringLiteral("install_prepared/info"),
                                     QStringLiteral("install_prepared/info"), QStringLiteral("install_requested/info"),
                                     QStringLiteral("install_requested/info"), QStringLiteral("install_requested/info"),
                                     QStringLiteral("install_requested/info")}));
}

// An exception from the gate counts as a refusal: the alert appears, the install handler is not
// called and the block is logged as a warning.
TEST_F(UpdateServiceTest, AGateThatFailsBlocksTheInstall)
{
    FakeUpdater* made = nullptr;
    UpdateService service(true, configured(), FakeUpdater::factory(&made), options());
    auto timers = std::make_shared<veltrum::ManualTimerSource>();
    ScriptedDialogs dialogs;
    dialogs.answerAlert(0);
    service.setPrepareForInstall([timers] { return failingGate(timers); });
    EXPECT_TRUE(made->requestInstall());
    timers->advance(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.pendingExpectations() == 0; }));
    EXPECT_EQ(made->installed, 0);
    EXPECT_TRUE(events().contains(QStringLiteral("install_blocked/warn")));
}

TEST_F(UpdateServiceTest, RelaunchAndAbortsAreLogged)
{
    FakeUpdater* made = nullptr;
    UpdateService service(true, configured(), FakeUpdater::factory(&made), options());
    made->relaunch();
    made->abort(Updater::errorDomain, 1001);
    made->abort(Updater::errorDomain, 4007);
    made->abort(Updater::errorDomain, 1002);
    // Repeats the code 1001 under another domain; if the code alone decided, both aborts would be
    // logged alike. The sorted list fixes the totals, two warnings and two finished checks, but
    // not which abort gave which.
    made->abort(QStringLiteral("NSURLErrorDomain"), 1001);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("aborted/warn"), QStringLiteral("aborted/warn"),
                                     QStringLiteral("check_finished/info"), QStringLiteral("check_finished/info"),
                                     QStringLiteral("configured/info"), QStringLiteral("relaunching/info")}));
}
