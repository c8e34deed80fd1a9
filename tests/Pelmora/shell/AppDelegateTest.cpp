// The delegate over fakes: what each run mode makes, starts and skips, and in which order.

#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "shell/QuitCoordinator.h"
#include "shell/StartupTasks.h"
#include "shell/UpdateService.h"
#include "state/AppState.h"
#include "ui/Appearance.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Launches the delegate over fakes and compares what it made, started or skipped with a table row
// or an exact list. The harness gathers the evidence: the event list, the store's load count, the
// account calls, the log and the exit status. Tests that look between launch steps take the
// delegate from build() and call willFinishLaunching() themselves; the others use launch(). The
// appearance tests change an override shared by the whole process, so they have to set and clear
// it with care. The files loaded come from here, with every second task done: of three, only "Task
// 2".
veltrum::TodoFile fileWithTasks(int count)
{
    veltrum::TodoFile file;
    file.version = 2;
    for (int i = 0; i < count; ++i) {
        veltrum::TodoTask task;
        task.id = veltrum::Uuid::generate();
        task.title = QStringLiteral("Task %1").arg(i + 1);
        task.done = i % 2 == 1;
        file.tasks.append(task);
    }
    return file;
}

// One launch: the arguments and the data-folder flag go in, and the remaining fields say what must
// be seen afterwards.
struct RunMode {
    const char* name;
    QStringList arguments;
    bool dataDirectory; // Info.json names a data folder
    DataLocation::Kind location;
    bool reminders;
    bool actionsRegistered;
    // Read right after willFinishLaunching(), before the window is shown. It is false just where a
    // load runs on the program's own data or an override folder, and true for fixtures and checks.
    bool launchCompleted;
    // True means exactly one load over the whole launch, false means none.
    bool loads;
    // One flag for the simple window, quick add, both notice hooks and the updater's
    // prepareForInstall. A mode that made only some of these would need the flag split.
    bool controllers;
    bool accountStartup;
    bool updatesEnabled;
    // The mode ends the program without quit() being called, and leaves no shutdown record.
    bool quitsAtOnce;
};

TEST(AppDelegateRunModes, EachModeMakesStartsAndSkipsWhatItShould)
{
    using Kind = DataLocation::Kind;
    // The rows differ in steps: an override folder loses only the reminders and their actions, a
    // fixture loses account startup and updates as well, and a check loads nothing and makes no
    // controllers. A check without a fixture still has its reminders; adding one takes them away.
    const RunMode modes[] = {
        {"normal", {}, false, Kind::standard, true, true, false, true, true, true, true, false},
        {"data-folder override", {}, true, Kind::override, false, false, false, true, true, true, true, false},
        {"fixture",
         {"--fixture", "FIXTURE"},
         false,
         Kind::fixture,
         false,
         false,
         true,
         true,
         true,
         false,
         false,
         false},
        {"check", {"--check-notifications"}, false, Kind::standard, true, true, true, false, false, false, false, true},
        {"check with a fixture",
         {"--check-integrations", "--fixture", "FIXTURE"},
         false,
         Kind::fixture,
         false,
         false,
         true,
         false,
         false,
         false,
         false,
         true},
    };
    for (const RunMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        DelegateHarness::Options options;
        // Declared before the harness and so destroyed after it: the folder outlasts the delegate
        // that uses it. It is made for each row, because the fixture's path must be known before
        // the arguments are put together.
        TempDir dataFolder;
        const QString fixture = dataFolder.write(QStringLiteral("fixture.json"), "{}");
        // The path exists only at run time, so the word FIXTURE in a row is exchanged here for the
        // path of fixture.json; other arguments pass through unchanged.
        for (const QString& argument : mode.arguments)
            options.arguments.append(argument == QLatin1String("FIXTURE") ? fixture : argument);
        if (mode.dataDirectory)
            options.bundle.insert(QStringLiteral("PelmoraDataDirectory"), veltrum::JSON(dataFolder.path()));
        DelegateHarness harness(options);
        harness.store->setLoadAnswer(fileWithTasks(2));
        // build() leaves the launch steps to the test, which has to look at the state between
        // them.
        AppDelegate& delegate = harness.build();

        delegate.willFinishLaunching();
        // The load starts before the first frame, so the launch cover sees it running.
        EXPECT_EQ(harness.store->loadCalls(), mode.loads ? 1 : 0);
        EXPECT_EQ(delegate.mainWindow().launchCompleted(), mode.launchCompleted);
        // Shown between the two launch steps, so the window's own load meets the one already
        // started; the count further down must still be one.
        delegate.mainWindow().show();
        delegate.didFinishLaunching();
        pump();

        ASSERT_TRUE(harness.storeLocation.has_value());
        EXPECT_EQ(harness.storeLocation->kind, mode.location);
        switch (mode.location) {
        case Kind::standard:
            EXPECT_EQ(harness.storeLocation->path, harness.environment.dataHome() + QStringLiteral("/Marvolt"));
            break;
        case Kind::override:
            EXPECT_EQ(harness.storeLocation->path, dataFolder.path());
            break;
        case Kind::fixture:
            EXPECT_EQ(harness.storeLocation->path, fixture);
            // For a fixture the path names the file itself, and folder() gives the directory
            // around it. For an override the path is already the directory.
            EXPECT_EQ(harness.storeLocation->folder(), dataFolder.path());
            break;
        }
        EXPECT_EQ(delegate.state().reminders() != nullptr, mode.reminders);
        EXPECT_EQ(harness.events.contains(QStringLiteral("registerNotificationActions")), mode.actionsRegistered);
        // A second load of the window's task joins the first.
        EXPECT_EQ(harness.store->loadCalls(), mode.loads ? 1 : 0);
        EXPECT_EQ(delegate.simpleWindow() != nullptr, mode.controllers);
        EXPECT_EQ(delegate.quickAdd() != nullptr, mode.controllers);
        EXPECT_EQ(bool(delegate.state().hooks().presentOfflineDataNotice), mode.controllers);
        EXPECT_EQ(bool(delegate.state().hooks().presentReminderNotice), mode.controllers);
        EXPECT_EQ(bool(delegate.updates().prepareForInstall()), mode.controllers);
        EXPECT_EQ(harness.accountStartup->calls.contains(QStringLiteral("restore")), mode.accountStartup);
        EXPECT_EQ(harness.updater != nullptr, mode.updatesEnabled);
        // Expected in every row, check modes included, which is why it is not part of the
        // controllers flag.
        EXPECT_EQ(bool(delegate.state().hooks().followSystemAppearance), true);

        if (mode.quitsAtOnce) {
            // Check mode wrote its report and ended on its own, without a shutdown record.
            ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
            EXPECT_EQ(*harness.exitStatus, 0);
            EXPECT_FALSE(harness.out.isEmpty());
        } else {
            EXPECT_FALSE(harness.exitStatus.has_value());
            // Modes that keep running are ended here, which also shows that a quit with nothing
            // unsaved is accepted with status 0.
            Started<bool> quit(delegate.quitCoordinator().quit());
            ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
            EXPECT_TRUE(quit.value());
            EXPECT_EQ(harness.exitStatus, 0);
        }
        EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(),
                  mode.quitsAtOnce ? 0 : 1);
        // The start is recorded once in each mode, even where the shutdown record is left out.
        EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("started")).size(), 1);
    }
}

TEST(AppDelegateRunModes, NormalLaunchMakesItsNeighboursInOrder)
{
    DelegateHarness harness;
    harness.store->setLoadAnswer(fileWithTasks(1));
    harness.launch();
    // The whole list is compared, so a step that is added, dropped or moved fails here. The store
    // comes before the reminders, and the account before sync and account startup.
    EXPECT_EQ(harness.events, (QStringList{
                                  QStringLiteral("registerNotificationActions"),
                                  QStringLiteral("store"),
                                  QStringLiteral("reminders"),
                                  QStringLiteral("account"),
                                  QStringLiteral("sync(same account)"),
                                  QStringLiteral("accountStartup"),
                                  QStringLiteral("simpleWindow"),
                                  QStringLiteral("quickAdd"),
                              }));
    // An exact list again: restoring comes first, and the sync is scheduled only after both resume
    // calls.
    EXPECT_EQ(harness.accountStartup->calls,
              (QStringList{QStringLiteral("restore"), QStringLiteral("resumeAccount"),
                           QStringLiteral("resumeAnonymousCloudSaving(false)"), QStringLiteral("scheduleSync(0)")}));
}

TEST(AppDelegateRunModes, DevelopmentBuildHasItsTitleAndNoUpdates)
{
    DelegateHarness::Options options;
    options.bundle.insert(QStringLiteral("PelmoraBuildChannel"), veltrum::JSON(QStringLiteral("dev")));
    DelegateHarness harness(options);
    AppDelegate& delegate = harness.launch();
    EXPECT_EQ(delegate.mainWindow().windowTitle(), QStringLiteral("Pelmora Dev"));
    // The harness has an updater only if the launch made one, as the updatesEnabled rows show;
    // null means that step was skipped.
    EXPECT_EQ(harness.updater, nullptr);
}

TEST(AppDelegateRunModes, WithoutNeighboursEveryStepIsSkipped)
{
    DelegateHarness::Options options;
    options.neighbours = false;
    DelegateHarness harness(options);
    harness.store->setLoadAnswer(fileWithTasks(3));
    AppDelegate& delegate = harness.launch();
    // Only the store is made. The data must load all the same, which the task count below
    // confirms.
    EXPECT_EQ(harness.events, QStringList{QStringLiteral("store")});
    EXPECT_EQ(delegate.state().reminders(), nullptr);
    EXPECT_EQ(delegate.state().account(), nullptr);
    EXPECT_EQ(delegate.simpleWindow(), nullptr);
    EXPECT_FALSE(delegate.state().isLoading());
    EXPECT_EQ(delegate.state().file().tasks.size(), 3);
    // The startup step is counted although there is no account for it to work on.
    EXPECT_EQ(delegate.startupTasks().accountStartups(), 1);
}

TEST(AppDelegateAppearance, StoredAppearanceAppliesAtLaunch)
{
    // Only the exact lower-case words "dark" and "light" force a scheme. "Dark" with a capital
    // counts as unknown and, like a missing value, follows the desktop.
    const std::pair<std::optional<QString>, std::optional<ColorScheme>> cases[] = {
        {QStringLiteral("dark"), ColorScheme::dark},
        {QStringLiteral("light"), ColorScheme::light},
        {QStringLiteral("system"), std::nullopt},
        {QStringLiteral("Dark"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or(QStringLiteral("<absent>")).toStdString());
        // Starts from an override that is set, so the rows expecting none show that the launch
        // cleared it and did not merely leave it empty.
        Appearance::shared().setApplicationOverride(ColorScheme::light);
        DelegateHarness harness;
        if (stored)
            harness.preferences->setString(QStringLiteral("appAppearance"), *stored);
        AppDelegate& delegate = harness.build();
        // The choice can be read as soon as the delegate is built; the shared override changes
        // only in willFinishLaunching().
        EXPECT_EQ(delegate.followsSystemAppearance(), !expected.has_value());
        delegate.willFinishLaunching();
        EXPECT_EQ(Appearance::shared().applicationOverride(), expected);
    }
    // The override outlives the harness, so it is cleared for the tests that run after this one.
    Appearance::shared().setApplicationOverride(std::nullopt);
}

TEST(AppDelegateAppearance, ResettingPreferencesFollowsTheDesktopAgain)
{
    DelegateHarness harness;
    harness.preferences->setString(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    AppDelegate& delegate = harness.launch();
    ASSERT_EQ(Appearance::shared().applicationOverride(), ColorScheme::dark);
    // The test never removes the stored "dark", so it is the hook itself that has to drop the
    // override.
    delegate.state().hooks().followSystemAppearance();
    EXPECT_EQ(Appearance::shared().applicationOverride(), std::nullopt);
}

TEST(AppDelegateReopen, AReopenAlwaysBringsAWindowBack)
{
    struct Row {
        const char* name;
        bool simpleMode;
        // A simple-window controller was built at launch.
        bool simpleWindow;
        bool mainWindowBack;
    };
    const Row rows[] = {
        {"outside simple mode", false, true, true},
        {"in simple mode: the simple panel, not the main window", true, true, false},
        // Without a controller there is no panel to show: the main window comes back instead of nothing.
        {"in simple mode without a simple window", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DelegateHarness::Options options;
        // Without neighbours no simple-window controller is made, which is how the last row gets
        // simple mode without a panel.
        options.neighbours = row.simpleWindow;
        DelegateHarness harness(options);
        harness.store->setLoadAnswer(fileWithTasks(1));
        AppDelegate& delegate = harness.launch();
        ASSERT_EQ(delegate.simpleWindow() != nullptr, row.simpleWindow);
        if (row.simpleMode) {
            delegate.state().enterSimpleMode();
            ASSERT_TRUE(delegate.state().isSimpleMode());
        }
        // Closed after simple mode is entered, so a main window visible at the end can only come
        // from reopen().
        delegate.mainWindow().close();
        ASSERT_FALSE(delegate.mainWindow().isVisible());
        delegate.reopen();
        EXPECT_EQ(delegate.mainWindow().isVisible(), row.mainWindowBack);
        // True only in the second row, which has both the mode and the controller; in the first
        // the controller exists but must not be shown.
        EXPECT_EQ(harness.events.contains(QStringLiteral("simpleWindow.show")), row.simpleMode && row.simpleWindow);
    }
}

TEST(AppDelegateReopen, TheStateHookBringsTheMainWindowBack)
{
    DelegateHarness harness;
    harness.store->setLoadAnswer(fileWithTasks(1));
    AppDelegate& delegate = harness.launch();
    delegate.mainWindow().close();
    ASSERT_FALSE(delegate.mainWindow().isVisible());
    // Called through the state instead of reopen(), so this covers the hook the launch has to
    // install.
    delegate.state().hooks().showMainWindow();
    EXPECT_TRUE(delegate.mainWindow().isVisible());
}

} // namespace
