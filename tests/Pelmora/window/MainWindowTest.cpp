/*
 * Checks the main window, from static rules such as which problem is shown first up to whole
 * windows with clicks, sleeps and the launch cover. Tests with a window get their state from a
 * WindowHarness, build the window with setupFor and showWindow, then change the state or click and
 * look at the widgets. The clock and timers are manual, so delays pass when a test advances them,
 * and pumpAll lets queued updates run before the checks. With the fake store, a load or save stays
 * pending until the test completes or fails it. LaunchCourse drives the launch timing alone,
 * without a window.
 */
#include "window/MainWindow.h"
#include "FakeReminderScheduler.h"
#include "FakeTaskStore.h"
#include "ScriptedDialogs.h"
#include "WindowTestSupport.h"
#include "state/AppState.h"
#include "platform/SystemSleep.h"
#include "window/DeletionBanner.h"
#include "window/LaunchCover.h"
#include "window/LaunchPresentation.h"
#include "window/LoadProblemLine.h"
#include "window/MessageLine.h"
#include "window/NavRow.h"
#include "window/OfflineDataNotice.h"
#include "window/PlainSymbolButton.h"
#include "window/ReminderBanner.h"
#include "window/StateDeletionNotices.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;

namespace {

// The window shares the harness's clock and timers, so advancing those drives its midnight, save
// and launch delays. By default the launch counts as completed and no cover lies over the content;
// a test of the cover passes false.
MainWindowSetup setupFor(WindowHarness& harness, bool launchCompleted = true, bool reduceMotion = false)
{
    MainWindowSetup setup;
    setup.launchCompleted = launchCompleted;
    setup.clock = harness.clock;
    setup.timers = harness.timers;
    setup.reduceMotion = reduceMotion;
    return setup;
}

// Returns once the window is exposed and queued updates have run, so callers can check geometry
// and visibility directly. Several expectations are worked out from the default width of 1180. The
// state is held by reference, so it has to outlive the window; callers declare the harness first.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::unique_ptr<MainWindow> showWindow(AppState& state, MainWindowSetup setup, QSize size = QSize(1180, 760))
{
    auto window = std::make_unique<MainWindow>(state, std::move(setup));
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    pumpAll();
    return window;
}

// Tests pick these tasks by index: the first lies in the project and is dated on the harness's
// current day, the second has neither project nor date.
veltrum::TodoFile smallFile()
{
    veltrum::TodoFile file;
    file.projects = {makeProject(QStringLiteral("Garden"), 0)};
    file.tasks = {makeTask(QStringLiteral("Water the roses"), file.projects[0].id, QStringLiteral("2025-03-05")),
                  makeTask(QStringLiteral("Buy seeds"))};
    return file;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The visibility check
// matters because a click sent straight to a widget would otherwise say nothing about whether a
// user could reach it.
void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    pumpAll();
}

// Finds the label by its object name, so a new name in the line has to be changed here too.
QString problemTitle(MainWindow& window)
{
    return window.loadProblemLine()->findChild<QLabel*>(QStringLiteral("problemTitle"))->text();
}

} // namespace

// The order of precedence is load error, failed save, rescue copy. The rule is a static function
// of these three inputs, so it is checked here without a window.
TEST(MainWindowRules, LoadErrorWinsOverAFailedSave)
{
    const auto both = LoadProblemLine::content(QStringLiteral("The file is damaged."),
                                               PendingSaveState::failed(QStringLiteral("Disk full.")));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->title, QStringLiteral("Could not load tasks"));
    EXPECT_EQ(both->message, QStringLiteral("The file is damaged."));
    const auto save = LoadProblemLine::content(std::nullopt, PendingSaveState::failed(QStringLiteral("Disk full.")));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->title, QStringLiteral("Your changes have not been saved"));
    // A save still under way is no problem yet, so there is no content and no line to show.
    EXPECT_FALSE(LoadProblemLine::content(std::nullopt, PendingSaveState::saving()));

    // A rescue copy of an earlier run is named, without a Retry; a problem of this run goes first.
    const QString rescue = QStringLiteral("/data/data-v3/backups/Pelmora-rescue-20261218T045501Z.json");
    const auto kept = LoadProblemLine::content(std::nullopt, PendingSaveState::idle(), rescue);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, QStringLiteral("Unsaved changes were kept in a rescue copy"));
    EXPECT_TRUE(kept->message.contains(rescue)) << kept->message.toStdString();
    EXPECT_FALSE(kept->offersRetry);
    EXPECT_EQ(
        LoadProblemLine::content(std::nullopt, PendingSaveState::failed(QStringLiteral("Disk full.")), rescue)->title,
        QStringLiteral("Your changes have not been saved"));
    EXPECT_EQ(LoadProblemLine::content(QStringLiteral("The file is damaged."), PendingSaveState::idle(), rescue)->title,
              QStringLiteral("Could not load tasks"));
}

TEST(MainWindowRules, ListWidthNeverGoesNegative)
{
    // The list gets what the main part has left after the sidebar's 237: 1180 - 237 = 943, and 238
    // leaves 1. At 236 the difference would be -1, which becomes 0, as does a negative main width.
    const std::pair<int, int> cases[] = {{1180, 943}, {238, 1}, {237, 0}, {236, 0}, {0, 0}, {-50, 0}};
    for (const auto& [main, list] : cases)
        EXPECT_EQ(MainWindow::listWidth(main), list) << main;
}

// The first argument wins over the permission: the same denied state gives the updating text when
// it is true and the settings text when it is false. A permission not yet determined keeps Retry,
// like an allowed one.
TEST(MainWindowRules, ReminderActionTitleFollowsRetryAndPermission)
{
    EXPECT_EQ(ReminderBanner::actionTitle(true, ReminderAuthorization::denied), QStringLiteral("Updating reminder…"));
    EXPECT_EQ(ReminderBanner::actionTitle(false, ReminderAuthorization::denied),
              QStringLiteral("Open notification settings"));
    EXPECT_EQ(ReminderBanner::actionTitle(false, ReminderAuthorization::allowed), QStringLiteral("Retry"));
    EXPECT_EQ(ReminderBanner::actionTitle(false, ReminderAuthorization::notDetermined), QStringLiteral("Retry"));
}

TEST(MainWindow, LoadErrorShowsOneLineWhoseRetryReloadsWhileTheColumnsAreDisabled)
{
    WindowHarness harness(WindowHarness::Options{.fakeStore = true, .withReminders = true});
    AppState& state = harness.build();
    // Set before the load fails, so that the window opens with both the load line and the reminder
    // banner, and the banner's inset under the line can be checked.
    harness.reminders->setMessage(QStringLiteral("Reminders could not be scheduled."));
    state.load();
    harness.store->failLoad(std::make_exception_ptr(std::runtime_error("damaged")));
    pumpAll();
    ASSERT_TRUE(state.loadError());

    auto window = showWindow(state, setupFor(harness));
    EXPECT_TRUE(window->loadProblemLine()->isVisible());
    EXPECT_EQ(problemTitle(*window), QStringLiteral("Could not load tasks"));
    // Under the load line the reminder banner has no extra space on top.
    ASSERT_TRUE(window->reminderBanner()->isVisible());
    EXPECT_EQ(window->reminderBanner()->topInset(), ReminderBanner::verticalInset);

    // Nothing can be edited: the work area takes no clicks, but Retry does.
    EXPECT_FALSE(state.canEdit());
    EXPECT_FALSE(window->workArea()->isEnabled());
    // The click is sent to the Inbox row itself. The selection staying on today, where it began,
    // shows that the row did not act on it.
    QTest::mouseClick(window->sidebar()->inboxRow(), Qt::LeftButton);
    pumpAll();
    EXPECT_EQ(state.selection(), ListSelection::today());

    // The first load has already been counted, so the check is for exactly one more. Retry must
    // read again and write nothing: no tasks have been loaded that a save could hold.
    const int loadsBefore = harness.store->loadCalls();
    click(window->loadProblemLine()->retryButton());
    EXPECT_EQ(harness.store->loadCalls(), loadsBefore + 1);
    EXPECT_TRUE(harness.store->saves().isEmpty());

    // Completes the load that Retry started, not the first one, which has already failed.
    harness.store->completeLoad(smallFile());
    pumpAll();
    EXPECT_FALSE(window->loadProblemLine()->isVisible());
    EXPECT_TRUE(window->workArea()->isEnabled());
    // The top line now: 28 more above it.
    EXPECT_EQ(window->reminderBanner()->topInset(),
              ReminderBanner::verticalInset + ReminderBanner::topExtraWithoutLoadProblem);
    harness.store->abandonPending();
}

TEST(MainWindow, FailedSaveShowsItsLineAndRetryWritesAgain)
{
    WindowHarness harness(WindowHarness::Options{.fakeStore = true});
    const veltrum::TodoFile file = smallFile();
    AppState& state = harness.load(file);
    auto window = showWindow(state, setupFor(harness));
    EXPECT_FALSE(window->loadProblemLine()->isVisible());

    state.edit(file.tasks[1].id, [](veltrum::TodoTask& task) { task.title = QStringLiteral("Buy bulbs"); });
    // An edit is not written at once: after 500 ms on the manual timers the store has one save
    // pending, which can then be made to fail.
    harness.timers->advance(500);
    pumpAll();
    ASSERT_EQ(harness.store->pendingSaves(), 1);
    harness.store->failSave(std::make_exception_ptr(std::runtime_error("disk full")));
    pumpAll();
    ASSERT_TRUE(window->loadProblemLine()->isVisible());
    EXPECT_EQ(problemTitle(*window), QStringLiteral("Your changes have not been saved"));
    EXPECT_EQ(window->loadProblemLine()->findChild<QLabel*>(QStringLiteral("problemDataPath"))->text(),
              state.dataFolder());

    click(window->loadProblemLine()->retryButton());
    // The store lists each attempt, so the failed save and the retry make two. Nothing was edited
    // in between, so the retry must carry the same revision rather than a new one.
    ASSERT_EQ(harness.store->saves().size(), 2);
    EXPECT_EQ(harness.store->saves()[1].revision, harness.store->saves()[0].revision);
    // The line goes when the repeated save succeeds, not when Retry is clicked.
    harness.store->completeSave();
    pumpAll();
    EXPECT_FALSE(window->loadProblemLine()->isVisible());
    harness.store->abandonPending();
}

TEST(MainWindow, DismissedReminderProblemStaysHiddenAcrossARestartUntilAnotherOneComes)
{
    WindowHarness harness(WindowHarness::Options{.withReminders = true});
    const QString problem = QStringLiteral("Notifications are turned off.");
    harness.reminders->setMessage(problem);
    harness.reminders->setAuthorization(ReminderAuthorization::denied);
    {
        // This scope ends the first window before the harness loads a new state below, because the
        // window holds a reference to the old one.
        AppState& state = harness.load(smallFile());
        auto window = showWindow(state, setupFor(harness));
        ReminderBanner* banner = window->reminderBanner();
        ASSERT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->actionButton()->text(), QStringLiteral("Open notification settings"));
        EXPECT_EQ(banner->dismissButton()->accessibleName(), QStringLiteral("Dismiss"));
        click(banner->dismissButton());
        EXPECT_FALSE(banner->isVisible());
        // The dismissal is in the preferences right after the click, so it does not depend on an
        // orderly quit.
        EXPECT_EQ(harness.preferences->boolValue(PreferenceKeys::reminderBannerDismissed.name), true);
    }

    // A restart: a new state reads the stored dismissal.
    AppState& state = harness.load();
    // The reminders still report the same message as before the restart, which is why the stored
    // dismissal still covers it.
    auto window = showWindow(state, setupFor(harness));
    EXPECT_TRUE(state.reminderBannerDismissed());
    EXPECT_FALSE(window->reminderBanner()->isVisible());

    // Another problem is not covered by that dismissal.
    harness.reminders->setMessage(QStringLiteral("Reminders could not be scheduled."));
    pumpAll();
    EXPECT_TRUE(window->reminderBanner()->isVisible());
    EXPECT_FALSE(state.reminderBannerDismissed());
    // The new problem also resets the stored value to false. Otherwise the next start would read
    // the old dismissal and hide the new problem.
    EXPECT_EQ(harness.preferences->boolValue(PreferenceKeys::reminderBannerDismissed.name), false);
}

TEST(MainWindow, ShortcutAndDropLinesComeAndGoWithTheirMessages)
{
    WindowHarness harness;
    AppState& state = harness.load(smallFile());
    auto window = showWindow(state, setupFor(harness));
    EXPECT_FALSE(window->shortcutLine()->isVisible());
    EXPECT_FALSE(window->dropLine()->isVisible());

    // The message contains markup characters on purpose: the line must hand them back unchanged.
    state.setShortcutError(QStringLiteral("<b>Ctrl+K</b> is taken."));
    state.setDropError(QStringLiteral("The task could not be moved."));
    pumpAll();
    ASSERT_TRUE(window->shortcutLine()->isVisible());
    EXPECT_EQ(window->shortcutLine()->message(), QStringLiteral("<b>Ctrl+K</b> is taken."));
    EXPECT_EQ(window->shortcutLine()->dismissButton(), nullptr);
    ASSERT_TRUE(window->dropLine()->isVisible());
    // The shortcut line has no button of its own, but the drop line does. Its click clears the
    // error in the state, and the line disappears along with it.
    click(window->dropLine()->dismissButton());
    EXPECT_FALSE(state.dropError());
    EXPECT_FALSE(window->dropLine()->isVisible());
}

// The banner shows only while there is a notice and the Manage tags sheet is closed; hidden, it takes no
// clicks, so what lies under its band stays usable.
TEST(MainWindow, DeletionBannerShowsOnlyItsNoticeAndStepsAsideWhileManageTagsIsOpen)
{
    WindowHarness harness;
    AppState& state = harness.load(smallFile());
    auto window = showWindow(state, setupFor(harness));
    auto* notices = new StateDeletionNotices(&state);
    auto* banner = new DeletionBanner(notices, DeletionBanner::standardDisplayDuration, harness.timers);
    // As a child of the banner the notices are deleted with it, so they need no owner of their
    // own.
    notices->setParent(banner);
    window->setDeletionBanner(banner);
    // A plain label stands for the sheet's content. Its window title must become the title of the
    // sheet, which is checked each time the sheet opens.
    window->setManageTagsFactory([](AppState&) {
        auto* content = new QLabel(QStringLiteral("tags"));
        content->setWindowTitle(QStringLiteral("Manage Tags"));
        return content;
    });
    pumpAll();
    // At most 520 wide, centred, 40 below the top.
    EXPECT_EQ(banner->geometry().topLeft(), QPoint((1180 - 520) / 2, 40));
    EXPECT_EQ(banner->width(), 520);
    // The banner is laid out even while hidden, so this point lies in its band before any notice
    // exists.
    const QPoint inBand = banner->geometry().center();

    // childAt passes over hidden widgets and returns the innermost visible one. A hit on a label
    // or button inside the banner therefore has to count as a hit on the banner, hence the
    // ancestor test.
    const auto takesClicksInBand = [&] {
        QWidget* hit = window->childAt(inBand);
        return hit == banner || (hit != nullptr && banner->isAncestorOf(hit));
    };
    const auto openAndCloseManageTags = [&] {
        state.setShowsManageTags(true);
        pumpAll();
        EXPECT_FALSE(banner->isVisible());
        EXPECT_FALSE(takesClicksInBand());
        ASSERT_NE(window->manageTagsSheet(), nullptr);
        EXPECT_TRUE(window->manageTagsSheet()->isVisible());
        EXPECT_EQ(window->manageTagsSheet()->windowTitle(), QStringLiteral("Manage Tags"));
        // Closes the sheet from the dialog's side. The state has to follow, or it would go on
        // saying that the sheet is open and the banner would stay hidden.
        window->manageTagsSheet()->reject();
        pumpAll();
        EXPECT_FALSE(state.showsManageTags());
    };

    // No notice: nothing there, before and after the sheet, and after any other change of the state.
    EXPECT_FALSE(banner->isVisible());
    openAndCloseManageTags();
    EXPECT_FALSE(banner->isVisible());
    state.setSelection(ListSelection::inbox());
    pumpAll();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(takesClicksInBand());

    // A notice shows; the sheet hides it while open and it comes back when the sheet closes.
    state.deleteTask(state.file().tasks.at(1).id);
    pumpAll();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(takesClicksInBand());
    openAndCloseManageTags();
    EXPECT_TRUE(banner->isVisible());

    // Its display time runs out while the sheet is open: the banner stays away afterwards.
    state.setShowsManageTags(true);
    pumpAll();
    // Hiding the banner does not pause its countdown. No manual time has passed since the
    // deletion, so the full display time runs out here while the sheet is open, and the state
    // drops the notice.
    harness.timers->advance(DeletionBanner::standardDisplayDuration.count());
    EXPECT_FALSE(state.deletionNotice());
    window->manageTagsSheet()->reject();
    pumpAll();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(takesClicksInBand());
}

TEST(MainWindow, TaskListTakesTheReportedWidthAndTheTitleOfTheList)
{
    WindowHarness harness;
    veltrum::TodoFile file = smallFile();
    AppState& state = harness.load(file);
    auto window = showWindow(state, setupFor(harness));
    auto* pane = new QWidget;
    window->setTaskList(pane);
    // The list starts right of the 237 wide sidebar and gets 1180 - 237 = 943. The geometry is
    // checked without pumping, so setTaskList has to place the pane at once.
    EXPECT_EQ(pane->geometry(), QRect(237, 0, 1180 - 237, window->workArea()->height()));

    // The second value is the width of the main part, sidebar included. With 200 the sidebar alone
    // does not fit, so the list gets 0 instead of -37. With 120 and 1060 it gets 1060 - 237 = 823;
    // the first value is not subtracted again.
    window->setPresentedWidths(0, 200);
    EXPECT_EQ(pane->width(), 0);
    window->setPresentedWidths(120, 1060);
    EXPECT_EQ(pane->width(), 1060 - 237);

    EXPECT_EQ(window->listTitle(), QStringLiteral("Today"));
    state.selectProject(file.projects[0].id);
    pumpAll();
    EXPECT_EQ(window->listTitle(), QStringLiteral("Garden"));
    // A fresh id belongs to no project, as after the selected project has gone. The title is then
    // empty, and it is asked from the static function, so no update of the window is needed.
    state.setSelection(ListSelection::project(veltrum::Uuid::generate()));
    EXPECT_EQ(MainWindow::listTitle(state), QString());
}

TEST(MainWindow, MidnightAndActivationBringTodayForward)
{
    WindowHarness harness; // 5 March 2025, 10:00 UTC
    AppState& state = harness.load(smallFile());
    auto window = showWindow(state, setupFor(harness));
    const veltrum::Calendar& calendar = state.calendar();
    EXPECT_EQ(state.today(), utcInstant(2025, 3, 5, 10));

    // From 10:00 to midnight is 14 hours. One millisecond earlier the day must still be the 5th,
    // and the next millisecond brings the 6th.
    harness.timers->advance(14 * 3600 * 1000 - 1);
    EXPECT_TRUE(calendar.isSameDay(state.today(), utcInstant(2025, 3, 5)));
    harness.timers->advance(1);
    // Compared as an instant, not just as a day: after the timer fires, today is midnight itself.
    EXPECT_EQ(state.today(), utcInstant(2025, 3, 6));
    // Re-armed for the next midnight.
    harness.timers->advance(24 * 3600 * 1000);
    EXPECT_EQ(state.today(), utcInstant(2025, 3, 7));

}

// A sleep that the timers do not count (they stand still while the computer sleeps): the wake announced by
// the system, the wall clock looked at every minute, or the application becoming active brings the day
// forward, and the midnight after it is armed from the new day.
TEST(MainWindow, TheDayMovesOnAfterASleepTheTimersDidNotSee)
{
    // Three separate ways of noticing the new day. Each runs in a fresh harness, so that one
    // cannot hide the failure of another.
    enum class Wake { announced, clockCheck, activation };
    for (const Wake wake : {Wake::announced, Wake::clockCheck, Wake::activation}) {
        SCOPED_TRACE(int(wake));
        WindowHarness harness; // 5 March 2025, 10:00 UTC
        AppState& state = harness.load(smallFile());
        // With listening off, the test announces sleep and waking by calling prepareForSleep
        // itself. The setup keeps a pointer to this object, so it is declared before the window
        // and outlives it.
        SystemSleep sleep(/*listen=*/false);
        MainWindowSetup setup = setupFor(harness);
        setup.sleep = &sleep;
        auto window = showWindow(state, std::move(setup));
        const veltrum::Calendar& calendar = state.calendar();

        // To sleep at 23:00, awake at 09:00 the next morning.
        harness.timers->advance(13 * 3600 * 1000);
        sleep.prepareForSleep(true);
        // Only the clock moves here, which is how the sleep is played: it is 09:00 on the 6th, but
        // the midnight timer set before the sleep still has an hour to run. That is why today is
        // still the 5th in the next check.
        harness.clock->advance(10 * 3600);
        EXPECT_TRUE(calendar.isSameDay(state.today(), utcInstant(2025, 3, 5)));

        switch (wake) {
        case Wake::announced:
            sleep.prepareForSleep(false);
            break;
        case Wake::clockCheck:
            // The check interval is a minute, well short of the hour left on the old midnight
            // timer, so the new day can only come from looking at the clock.
            harness.timers->advance(MainWindow::clockCheckMs);
            break;
        case Wake::activation:
            // Sends the signal directly, so the test does not depend on whether the desktop really
            // activates the application.
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            break;
        }
        pumpAll();
        EXPECT_TRUE(calendar.isSameDay(state.today(), utcInstant(2025, 3, 6))) << state.today().msSince1970();

        // Re-armed from the new day: the next midnight comes at the right moment.
        const qint64 toMidnight = utcInstant(2025, 3, 7).msSince1970() - harness.clock->now().msSince1970();
        harness.timers->advance(toMidnight - 1);
        EXPECT_TRUE(calendar.isSameDay(state.today(), utcInstant(2025, 3, 6)));
        harness.timers->advance(1);
        EXPECT_EQ(state.today(), utcInstant(2025, 3, 7));
    }

    // The clock set back a day is noticed too.
    WindowHarness harness;
    AppState& state = harness.load(smallFile());
    SystemSleep sleep(false);
    MainWindowSetup setup = setupFor(harness);
    setup.sleep = &sleep;
    auto window = showWindow(state, std::move(setup));
    // Today has to go back as well as forward, so the check must react to a different day and not
    // just to a later one. No sleep is announced here; the regular look at the clock finds the
    // change.
    harness.clock->set(utcInstant(2025, 3, 4, 10));
    harness.timers->advance(MainWindow::clockCheckMs);
    EXPECT_TRUE(state.calendar().isSameDay(state.today(), utcInstant(2025, 3, 4)));
}

TEST(MainWindow, EachShowingInstallsTheHookThatBringsTheWindowBack)
{
    WindowHarness harness;
    AppState& state = harness.load(smallFile());
    auto window = showWindow(state, setupFor(harness));
    ASSERT_TRUE(state.hooks().showMainWindow);
    window->hide();
    // The window must be visible as soon as the hook returns, since nothing is pumped before the
    // check.
    state.hooks().showMainWindow();
    EXPECT_TRUE(window->isVisible());
}

// ---- Launch ----

struct LaunchCourse : ::testing::Test {
    std::shared_ptr<veltrum::ManualClock> clock = std::make_shared<veltrum::ManualClock>(utcInstant(2025, 3, 5));
    // The timers are built from a bare pointer to the clock, and the launch from both, so the
    // members must stay declared in this order.
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>(clock.get());
    LaunchPresentation launch{false, clock, timers};
    using Phase = LaunchPresentation::Phase;
};

// The cover stays for 350 ms after loading ends and then glides for 700 ms. The 1000 ms spent
// loading do not count: at 349 ms after the load it still covers, and one millisecond later it
// docks.
TEST_F(LaunchCourse, PauseIsCountedFromTheEndOfLoading)
{
    launch.setLoading(true);
    launch.begin();
    timers->advance(1000);
    EXPECT_EQ(launch.phase(), Phase::covering);
    launch.setLoading(false);
    timers->advance(349);
    EXPECT_EQ(launch.phase(), Phase::covering);
    timers->advance(1);
    EXPECT_EQ(launch.phase(), Phase::docking);
    timers->advance(699);
    EXPECT_EQ(launch.phase(), Phase::docking);
    timers->advance(1);
    EXPECT_TRUE(launch.isComplete());
}

TEST_F(LaunchCourse, LoadingAgainDuringThePauseStartsItOver)
{
    launch.setLoading(false);
    launch.begin();
    timers->advance(200);
    launch.setLoading(true);
    // 200 ms of the pause were used up, so a pause that kept running would end 150 ms into this
    // step. Still covering after 500 ms shows that it was cancelled, and the next one needs its
    // full 350 ms.
    timers->advance(500);
    EXPECT_EQ(launch.phase(), Phase::covering);
    launch.setLoading(false);
    timers->advance(349);
    EXPECT_EQ(launch.phase(), Phase::covering);
    timers->advance(1);
    EXPECT_EQ(launch.phase(), Phase::docking);
}

TEST_F(LaunchCourse, ReduceMotionLeavesAtOnceEvenWhileLoading)
{
    launch.setReduceMotion(true);
    launch.setLoading(true);
    launch.begin();
    EXPECT_TRUE(launch.isComplete());
    // Nothing may stay armed: neither the pause, nor the glide, nor the three second limit.
    EXPECT_EQ(timers->pendingCount(), 0);
}

// The limit counts from begin and overrides a load still running: docking starts at 3000 ms and
// the glide takes its usual 700 ms. The launch is then complete while isLoading is still true, so
// neither may be taken for the other.
TEST_F(LaunchCourse, ALoadThatNeverEndsCannotHoldTheCoverPastThreeSeconds)
{
    launch.setLoading(true);
    launch.begin();
    timers->advance(2999);
    EXPECT_EQ(launch.phase(), Phase::covering);
    timers->advance(1);
    EXPECT_EQ(launch.phase(), Phase::docking);
    timers->advance(700);
    EXPECT_TRUE(launch.isComplete());
    EXPECT_TRUE(launch.isLoading());
}

TEST(MainWindowLaunch, CoverTakesClicksThenLandsTheMarkOnTheSidebarsAfterAResize)
{
    WindowHarness harness(WindowHarness::Options{.fakeStore = true});
    AppState& state = harness.build();
    state.load();
    ASSERT_TRUE(state.isLoading());
    auto window = showWindow(state, setupFor(harness, /*launchCompleted=*/false));
    LaunchCover* cover = window->launchCover();
    ASSERT_NE(cover, nullptr);
    EXPECT_FALSE(window->launchCompleted());
    EXPECT_TRUE(window->sidebar()->hidesBrandLogo());

    // The content is out of reach: a click where the Inbox row is lands on the cover.
    NavRow* inbox = window->sidebar()->inboxRow();
    const QPoint inboxInWindow = inbox->mapTo(window.get(), inbox->rect().center());
    // Asks the window what lies at that point, because a click sent to the row itself would bypass
    // the cover.
    ASSERT_EQ(window->childAt(inboxInWindow), cover);
    // The point is in window coordinates and is used as the cover's own, which fits as long as the
    // cover starts at the window's top left corner.
    QTest::mouseClick(cover, Qt::LeftButton, {}, inboxInWindow);
    pumpAll();
    EXPECT_EQ(state.selection(), ListSelection::today());
    // ...and offered to accessibility as nothing.
    QAccessibleInterface* content =
        QAccessible::queryAccessibleInterface(window->findChild<QWidget*>(QStringLiteral("mainContent")));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->childCount(), 0);

    harness.store->completeLoad(smallFile());
    pumpAll();
    harness.timers->advance(LaunchPresentation::pauseMs);
    ASSERT_EQ(window->launchPresentation()->phase(), LaunchPresentation::Phase::docking);
    // The resize comes after the glide has begun, so a landing place worked out only at its start
    // would now be wrong.
    window->resize(1000, 700);
    pumpAll();
    // Stops 10 ms before the end, because the cover is gone once the glide is over and its mark
    // could no longer be measured. By then the mark must be within half a pixel of the sidebar's
    // logo in position and width.
    harness.timers->advance(LaunchPresentation::glideMs - 10);
    const std::optional<QRectF> landing = cover->logoRect();
    ASSERT_TRUE(landing);
    const QRectF target = window->sidebar()->logoRectInWindow();
    EXPECT_NEAR(landing->center().x(), target.center().x(), 0.5);
    EXPECT_NEAR(landing->center().y(), target.center().y(), 0.5);
    EXPECT_NEAR(landing->width(), target.width(), 0.5);

    harness.timers->advance(10);
    pumpAll();
    EXPECT_TRUE(window->launchCompleted());
    // The window has let go of its cover by now, so the earlier pointer must not be used beyond
    // this point.
    EXPECT_EQ(window->launchCover(), nullptr);
    EXPECT_FALSE(window->sidebar()->hidesBrandLogo());
    EXPECT_GT(content->childCount(), 0);
    // The same row that was out of reach under the cover now takes the click and changes the
    // selection.
    QTest::mouseClick(inbox, Qt::LeftButton, {}, inbox->rect().center());
    pumpAll();
    EXPECT_EQ(state.selection(), ListSelection::inbox());
    harness.store->abandonPending();
}

TEST(MainWindowLaunch, FixtureRunsShowNoCover)
{
    WindowHarness harness;
    AppState& state = harness.load(smallFile());
    auto window = showWindow(state, setupFor(harness, /*launchCompleted=*/true));
    // With the launch already completed there is no cover at all, not just a hidden one, and the
    // sidebar shows its own logo from the start.
    EXPECT_EQ(window->launchCover(), nullptr);
    EXPECT_TRUE(window->launchCompleted());
    EXPECT_FALSE(window->sidebar()->hidesBrandLogo());
}

// ---- Offline data notice ----

namespace {

// Turns the awaited result into a value that a plain test can wait for. The coroutine keeps only
// the two pointers, so the dialogs and the answer must live until it has finished; the caller
// makes sure by pumping until the answer is there.
QCoro::Task<void> presentInto(Dialogs* dialogs, std::optional<bool>* answer)
{
    *answer = co_await OfflineDataNotice::present(*dialogs);
}

} // namespace

TEST(OfflineDataNotice, AnswersTrueOnlyFromItsButton)
{
    // 0 is the index of the notice's single button. -1 matches no button, as when the alert is
    // closed another way, and must not count as acknowledged.
    const std::pair<int, bool> cases[] = {{0, true}, {-1, false}};
    for (const auto& [button, acknowledged] : cases) {
        ScriptedDialogs dialogs;
        // Scripted before the notice is presented, so that the answer is ready when the alert asks
        // for it.
        dialogs.answerAlert(button);
        std::optional<bool> answer;
        presentInto(&dialogs, &answer);
        // Has to be an ASSERT: after a timeout the optional would be empty, and the next line
        // reads it.
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, acknowledged) << button;
        ASSERT_EQ(dialogs.calls().size(), 1);
        const Alert& alert = dialogs.calls()[0].alert;
        EXPECT_EQ(alert.message, QStringLiteral("Your data stays on this device"));
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("I understand")});
        EXPECT_TRUE(alert.staysOnTop);
    }
}
