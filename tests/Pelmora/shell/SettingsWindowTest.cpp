// The settings window as the delegate opens it: from the File menu, the sidebar's Settings row and its key,
// always the one window; and what the window reaches of the delegate when the language changes.

#include "FakeHotKeyBackend.h"
#include "ShellTestSupport.h"
#include "platform/PreferenceKeys.h"
#include "quickadd/QuickAddController.h"
#include "settings/SettingsChoiceButton.h"
#include "settings/SettingsView.h"
#include "shell/ApplicationMenu.h"
#include "shell/MainWindowHost.h"
#include "state/AppState.h"
#include "window/MainWindow.h"
#include "window/NavRow.h"
#include "window/Sidebar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The quick-add controller as the settings window reaches it: by its slot's name.
class CountingQuickAdd : public QObject {
    Q_OBJECT
public:
    int refreshes = 0;

public slots:
    void refreshLocalization() { ++refreshes; }
};

// Hidden windows are left out, so a size of 1 means exactly one settings window on screen. A
// second one opened by mistake would be counted even though settingsWindow() returns a single
// pointer.
QList<SettingsView*> openSettingsWindows()
{
    QList<SettingsView*> views;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<SettingsView*>(window); view && view->isVisible())
            views.append(view);
    }
    return views;
}

struct SettingsHarness {
    SettingsHarness()
        : harness([] {
              DelegateHarness::Options options;
              options.programContent = true;
              options.programSettings = true;
              return options;
          }())
    {
        // Has to be set before launch(): the harness looks at makeQuickAdd when the delegate asks
        // for its quick-add object, and without it hands over a plain QObject that has no
        // refreshLocalization slot to count.
        harness.makeQuickAdd = [this] { return quickAdd; };
        // The sidebar takes clicks once the data is there.
        harness.store->setLoadAnswer(veltrum::TodoFile());
        harness.launch();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&harness.delegate->mainWindow()));
    }

    // Runs before the members are destroyed, so events still queued are handled while the delegate
    // is alive.
    ~SettingsHarness() { pump(); }

    AppDelegate& delegate() { return *harness.delegate; }
    QWidget* settings() { return delegate().settingsWindow(); }

    // Declared before harness and so destroyed after it. The test keeps this reference to read the
    // count from the very object the delegate was given.
    std::shared_ptr<CountingQuickAdd> quickAdd = std::make_shared<CountingQuickAdd>();
    DelegateHarness harness;
};

} // namespace

TEST(SettingsWindow, TheMenuAndTheSidebarRowOpenTheOneWindow)
{
    SettingsHarness h;
    MainWindowHost& host = h.delegate().mainWindow();
    auto* file = host.menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    QStringList entries;
    for (QAction* action : file->actions()) {
        if (!action->isSeparator())
            entries.append(action->objectName());
    }
    EXPECT_EQ(entries, (QStringList{"settings", "quit"}));
    QAction* settings = h.delegate().settingsAction();
    EXPECT_EQ(settings->text(), QStringLiteral("Settings…"));
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(h.delegate().menuActions().settings, settings);

    settings->trigger();
    pump();
    ASSERT_NE(h.settings(), nullptr);
    // A QPointer turns null when its widget is deleted, which is how the end of the test tells a
    // destroyed window from a hidden one.
    QPointer<QWidget> first = h.settings();
    EXPECT_EQ(openSettingsWindows().size(), 1);

    // The sidebar's row, clicked.
    auto* content = qobject_cast<MainWindow*>(host.content());
    ASSERT_NE(content, nullptr);
    NavRow* row = content->sidebar()->settingsRow();
    ASSERT_TRUE(row->isVisible());
    // Hidden first, so that the click has something to prove: the same window must come back, not
    // a new one.
    first->hide();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    pump();
    EXPECT_EQ(h.settings(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(openSettingsWindows().size(), 1);

    settings->trigger();
    pump();
    EXPECT_EQ(h.settings(), first.data());
    EXPECT_EQ(openSettingsWindows().size(), 1);

    // Closed, it is made anew on the first page.
    qobject_cast<SettingsView*>(first.data())->setPage(SettingsPage::backup);
    first->close();
    pump();
    // The processEvents() calls in pump() do not deliver deferred deletions outside a running
    // event loop, so they are sent by hand; otherwise the closed window could still exist at the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    settings->trigger();
    pump();
    ASSERT_NE(h.settings(), nullptr);
    // The old window was left on the backup page, so finding the general page shows that the page
    // was not carried over.
    EXPECT_EQ(qobject_cast<SettingsView*>(h.settings())->page(), SettingsPage::general);
    EXPECT_EQ(openSettingsWindows().size(), 1);
}

// The tray icon's menu holds the delegate's very actions, Settings… among them, and so opens the same window.
TEST(SettingsWindow, TheTrayMenuOpensTheOneWindow)
{
    SettingsHarness h;
    FakeHotKeySystem keys;
    QuickAddController tray(h.delegate().state(), ApplicationMenu::trayActions(h.delegate().menuActions()),
                            QuickAddController::Options{keys.registry, nullptr, [] { return true; }});
    ASSERT_NE(tray.trayIcon(), nullptr);
    QMenu* menu = tray.trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QList<QAction*> commands;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            commands.append(action);
    const ApplicationMenuActions& actions = h.delegate().menuActions();
    // Compares pointers, so a copy with the same text would fail. It also fixes the order, and
    // makes triggering actions.settings below the same as choosing the entry in the tray menu.
    EXPECT_EQ(commands, (QList<QAction*>{actions.about, actions.checkForUpdates, actions.settings, actions.quit}));

    actions.settings->trigger();
    pump();
    ASSERT_NE(h.settings(), nullptr);
    QPointer<QWidget> first = h.settings();
    // Asks for the main window to be in front again, so the second trigger comes while the
    // settings window is open but not the one last activated.
    h.delegate().mainWindow().activateWindow();
    actions.settings->trigger();
    pump();
    EXPECT_EQ(h.settings(), first.data());
    EXPECT_EQ(openSettingsWindows().size(), 1);
}

TEST(SettingsWindow, ALanguageChangeReachesTheNotificationsAndQuickAdd)
{
    SettingsHarness h;
    h.delegate().settingsAction()->trigger();
    pump();
    ASSERT_NE(h.settings(), nullptr);
    // Drops what the launch recorded, so the count of 1 below belongs to the language change
    // alone.
    h.harness.events.clear();
    auto* picker = h.settings()->findChild<QComboBox*>(QStringLiteral("languagePicker"));
    ASSERT_NE(picker, nullptr);
    picker->setFocus();
    // Changes the choice by keyboard, as a user would, rather than by setting it in code. Down
    // selects the entry after the current one, so the zh-Hans expected below depends on the order
    // of the languages in the picker.
    QTest::keyClick(picker, Qt::Key_Down);
    pump();
    EXPECT_EQ(h.harness.preferences->stringValue(QStringLiteral("appLanguage")), QStringLiteral("zh-Hans"));
    // The harness runs on a fixture-free default folder: the state has its scheduler.
    ASSERT_NE(h.delegate().state().reminders(), nullptr);
    EXPECT_EQ(h.harness.events.count(QStringLiteral("registerNotificationActions")), 1);
    EXPECT_EQ(h.quickAdd->refreshes, 1);
}

TEST(SettingsWindow, WithoutASettingsWindowNeitherTheMenuNorTheSidebarOffersIt)
{
    // programSettings stays off, so build() does not install the program's settings window
    // factory.
    DelegateHarness::Options options;
    options.programContent = true;
    DelegateHarness harness(options);
    harness.launch();
    EXPECT_EQ(harness.delegate->menuActions().settings, nullptr);
    auto* content = qobject_cast<MainWindow*>(harness.delegate->mainWindow().content());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->sidebar()->settingsRow()->isVisible());
    auto* file = harness.delegate->mainWindow().menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    for (QAction* action : file->actions()) {
        EXPECT_NE(action->objectName(), QStringLiteral("settings"));
    }
    // settingsAction() still returns an action although menuActions() offers none, so triggering
    // it must be harmless and open nothing.
    harness.delegate->settingsAction()->trigger();
    pump();
    EXPECT_EQ(harness.delegate->settingsWindow(), nullptr);
}

#include "SettingsWindowTest.moc"
