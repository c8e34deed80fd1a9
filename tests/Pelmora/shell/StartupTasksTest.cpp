// The main window's start-up tasks in virtual time: the account start-up once the data is loaded, the
// identity refresh every 60 s only while the application is active, nothing while the window is closed,
// and a new account start-up when it opens again.

#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "shell/StartupTasks.h"
#include "state/AppState.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QStringList startup{QStringLiteral("restore"), QStringLiteral("resumeAccount"),
                          QStringLiteral("resumeAnonymousCloudSaving(false)"), QStringLiteral("scheduleSync(0)")};

TEST(StartupTasks, AccountStartupWaitsForTheLoadThenRefreshesWhileActive)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    // The load is still running: no account step yet.
    EXPECT_TRUE(delegate.state().isLoading());
    EXPECT_TRUE(harness.accountStartup->calls.isEmpty());
    harness.store->completeLoad(veltrum::TodoFile{});
    pump();
    EXPECT_EQ(harness.accountStartup->calls, startup);

    harness.timers->advance(59'999);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 0);
    harness.timers->advance(1);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 1);

    // In the background the loop keeps its rhythm but does not refresh.
    harness.active = false;
    harness.timers->advance(120'000);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 1);
    harness.active = true;
    harness.timers->advance(60'000);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 2);
}

TEST(StartupTasks, ClosingStopsTheLoopAndReopeningStartsANewStartup)
{
    DelegateHarness harness;
    harness.store->setLoadAnswer(veltrum::TodoFile{});
    AppDelegate& delegate = harness.launch();
    ASSERT_EQ(harness.accountStartup->calls, startup);

    delegate.mainWindow().close();
    pump();
    EXPECT_EQ(harness.timers->pendingCount(), 0);
    harness.timers->advance(600'000);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 0);

    delegate.mainWindow().showMainWindow();
    pump();
    EXPECT_EQ(harness.accountStartup->calls, startup + startup);
    // The load joined the first one: the store was read once.
    EXPECT_EQ(harness.store->loadCalls(), 1);
    harness.timers->advance(60'000);
    pump();
    EXPECT_EQ(harness.accountStartup->refreshes(), 1);
    EXPECT_EQ(delegate.startupTasks().accountStartups(), 2);
}

TEST(StartupTasks, MinimisingIsNotClosing)
{
    DelegateHarness harness;
    harness.store->setLoadAnswer(veltrum::TodoFile{});
    AppDelegate& delegate = harness.launch();
    delegate.mainWindow().showMinimized();
    pump();
    delegate.mainWindow().showNormal();
    pump();
    EXPECT_EQ(delegate.startupTasks().accountStartups(), 1);
}

TEST(StartupTasks, BecomingActiveRefreshesOnlyOutsideFixtureAndCheckRuns)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int refreshes;
    };
    TempDir fixtures;
    const QString fixture = fixtures.write(QStringLiteral("tasks.json"), "{}");
    const Case cases[] = {
        {"normal", {}, 1},
        {"fixture", {QStringLiteral("--fixture"), fixture}, 0},
        {"check", {QStringLiteral("--check-notifications")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness::Options options;
        options.arguments = c.arguments;
        DelegateHarness harness(options);
        harness.store->setLoadAnswer(veltrum::TodoFile{});
        harness.launch();
        ASSERT_TRUE(bool(harness.becomeActive));
        harness.becomeActive();
        pump();
        EXPECT_EQ(harness.accountStartup->refreshes(), c.refreshes);
    }
}

} // namespace
