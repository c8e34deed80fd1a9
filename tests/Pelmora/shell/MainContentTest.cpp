#include "FakeTaskStore.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/Preferences.h"
#include "shell/MainWindowHost.h"
#include "state/AppState.h"
#include "window/LaunchPresentation.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The main window's content in the program's host, over a store that answers when told.
struct HostedContent {
    explicit HostedContent(bool launchCompleted)
        : clock(std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromSecondsSince1970(1741168800))),
          timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
          store(std::make_shared<FakeTaskStore>(folder.file(QStringLiteral("data")))),
          preferences(folder.file(QStringLiteral("preferences.json")), PreferencesOptions{&log.log(), clock}),
          host(false, launchCompleted)
    {
        AppStateSetup setup;
        setup.store = store;
        setup.preferences = &preferences;
        setup.clock = clock;
        setup.timers = timers;
        setup.calendar = veltrum::Calendar::utc();
        setup.log = &log.log();
        state = std::make_unique<AppState>(std::move(setup));
        state->load();
        MainWindowSetup windowSetup;
        windowSetup.clock = clock;
        windowSetup.timers = timers;
        windowSetup.reduceMotion = false;
        content = new MainWindow(*state, std::move(windowSetup));
        host.setContent(content);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    ~HostedContent() { store->abandonPending(); }

    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::shared_ptr<FakeTaskStore> store;
    Preferences preferences;
    std::unique_ptr<AppState> state;
    MainWindowHost host;
    MainWindow* content = nullptr;
};

} // namespace

TEST(MainContent, AHostThatStartsCompleteShowsNoCover)
{
    HostedContent run(/*launchCompleted=*/true);
    EXPECT_TRUE(run.content->launchCompleted());
    EXPECT_EQ(run.content->launchCover(), nullptr);
}

TEST(MainContent, TheHostLearnsWhenTheCoverHasLeft)
{
    HostedContent run(/*launchCompleted=*/false);
    ASSERT_NE(run.content->launchCover(), nullptr);
    run.store->completeLoad(veltrum::TodoFile{});
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(run.host.launchCompleted());
    run.timers->advance(LaunchPresentation::pauseMs + LaunchPresentation::glideMs);
    EXPECT_TRUE(run.content->launchCompleted());
    EXPECT_TRUE(run.host.launchCompleted());
}
