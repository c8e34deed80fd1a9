// The main window as the delegate builds it: its name, title and sizes, closing that only hides, the menu
// bar's commands and the editing commands acting on the focused field.

#include "ShellTestSupport.h"

#include "ScriptedDialogs.h"
#include "shell/MainWindowHost.h"
#include "shell/UpdateService.h"
#include "state/AppState.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Searches all descendants of the window, so an action is found whichever menu owns it. The result
// is null when nothing carries the name, and the callers use it unchecked, so the names must match
// the menu bar's.
QAction* menuAction(QWidget& window, const char* objectName)
{
    return window.findChild<QAction*>(QString::fromLatin1(objectName));
}

TEST(MainWindowHost, NamedSizedAndOnlyHiddenByClosing)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    MainWindowHost& window = delegate.mainWindow();
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelmora"));
    EXPECT_EQ(window.size(), QSize(1180, 760));
    EXPECT_GE(window.minimumSizeHint().width(), 860);
    // Asks for far less than the minimum, so the window has to stop at its own limit. The height
    // is read from the central widget because the menu bar takes part of the window's height.
    window.resize(200, 200);
    EXPECT_GE(window.width(), 860);
    EXPECT_GE(window.centralWidget()->height(), 560);
    EXPECT_NE(KeyboardFocusVisibility::find(window.centralWidget()), nullptr);

    // The guard turns null if the window is destroyed. It is read after pump(), so a close that
    // destroyed the window in the course of event handling would show here too.
    const QPointer<MainWindowHost> guard(&window);
    EXPECT_TRUE(window.close());
    pump();
    EXPECT_TRUE(guard);
    EXPECT_FALSE(window.isVisible());
    // Closing the last window keeps the program running.
    EXPECT_FALSE(harness.exitStatus.has_value());
}

TEST(MainWindowHost, ContentSlotTakesAnyWidget)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    auto* replacement = new QLineEdit();
    replacement->setObjectName(QStringLiteral("replacement"));
    // Watches the previous content, which must be gone as soon as setContent() returns, since no
    // events are pumped before the check. A plain pointer to the old content is therefore dangling
    // after a swap, and the window owns the replacement.
    const QPointer<QWidget> old(delegate.mainWindow().content());
    delegate.mainWindow().setContent(replacement);
    EXPECT_EQ(delegate.mainWindow().centralWidget(), replacement);
    EXPECT_FALSE(old);
}

TEST(MainWindowHost, MenuBarHoldsFileEditAndHelpInOrder)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    QMenuBar* bar = delegate.mainWindow().menuBar();
    QStringList menus;
    // Follows the bar's own action order. An entry without a menu would be a null dereference
    // here, so the bar may hold menus only.
    for (QAction* action : bar->actions())
        menus.append(action->menu()->objectName());
    EXPECT_EQ(menus, (QStringList{QStringLiteral("fileMenu"), QStringLiteral("editMenu"), QStringLiteral("helpMenu")}));
    auto* help = bar->findChild<QMenu*>(QStringLiteral("helpMenu"));
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->actions().size(), 2);
    EXPECT_EQ(help->actions().at(0), delegate.aboutAction());
    EXPECT_EQ(help->actions().at(1), delegate.checkForUpdatesAction());
    EXPECT_EQ(delegate.checkForUpdatesAction()->text(), QStringLiteral("Check for Updates…"));
    EXPECT_EQ(delegate.quitAction()->shortcut(), QKeySequence(QKeySequence::Quit));
}

// The menu bar and its menus are drawn in the window's appearance, whether the application's setting or
// the desktop's scheme chose it, also when it changes while the window is open.
TEST(MainWindowHost, MenuBarFollowsTheWindowsAppearance)
{
    Theme::install();
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    MainWindowHost& window = delegate.mainWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenuBar* bar = window.menuBar();
    auto* file = bar->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    // These settings are shared by the whole process, so both are saved here and put back after
    // the loop. The loop uses only EXPECT checks: a failing ASSERT would return early and leave a
    // step's scheme to the tests that follow.
    Appearance& appearance = Appearance::shared();
    const std::optional<ColorScheme> savedOverride = appearance.applicationOverride();
    const ColorScheme savedSystem = appearance.systemScheme();
    struct Step {
        const char* name;
        std::optional<ColorScheme> override;
        ColorScheme system;
        ColorScheme expected;
    };
    // The steps run in turn on one open window. The second sets dark over a light desktop and
    // expects dark, so the setting wins; the last two have no setting and take the desktop's
    // scheme.
    const Step steps[] = {
        {"light setting", ColorScheme::light, ColorScheme::light, ColorScheme::light},
        {"dark setting", ColorScheme::dark, ColorScheme::light, ColorScheme::dark},
        {"following a dark desktop", std::nullopt, ColorScheme::dark, ColorScheme::dark},
        {"following a light desktop", std::nullopt, ColorScheme::light, ColorScheme::light},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        appearance.setSystemScheme(step.system);
        appearance.setApplicationOverride(step.override);
        pump();
        const QColor expected = Theme::window().resolve(step.expected);
        // Rendering the bar to an image checks what it really paints, while the palette checks
        // below also cover the File menu, which is never opened here.
        const QImage picture = bar->grab().toImage();
        // Past the last title: the bar's own surface.
        EXPECT_EQ(picture.pixelColor(picture.width() - 4, picture.height() / 2), expected);
        EXPECT_EQ(bar->palette().color(QPalette::Window), expected);
        EXPECT_EQ(file->palette().color(QPalette::Window), expected);
        EXPECT_EQ(bar->palette().color(QPalette::ButtonText), Theme::ink().resolve(step.expected));
    }
    appearance.setSystemScheme(savedSystem);
    appearance.setApplicationOverride(savedOverride);
}

TEST(MainWindowHost, QuitCommandGoesThroughTheCoordinator)
{
    DelegateHarness harness;
    harness.store->setLoadAnswer(veltrum::TodoFile{});
    AppDelegate& delegate = harness.launch();
    delegate.quitAction()->trigger();
    // The exit status arrives through the event loop some time after the trigger, unlike closing
    // the window, which leaves it unset.
    ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
    // Exactly one record shows that quitting ran the logged shutdown, and ran it once; the exit
    // status alone would not tell.
    EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), 1);
}

TEST(MainWindowHost, CheckForUpdatesFollowsTheUpdater)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    ASSERT_NE(harness.updater, nullptr);
    QAction* check = delegate.checkForUpdatesAction();
    EXPECT_TRUE(check->isEnabled());
    // No events are pumped before the next check, so the action has to follow the updater at once.
    harness.updater->setCanCheckForUpdates(false);
    EXPECT_FALSE(check->isEnabled());
    // Needed before the trigger, because a disabled QAction ignores trigger() and the count would
    // stay at 0.
    harness.updater->setCanCheckForUpdates(true);
    check->trigger();
    EXPECT_EQ(harness.updater->checks, 1);
}

TEST(MainWindowHost, CheckForUpdatesWithoutAnUpdaterShowsTheUnconfiguredAlert)
{
    DelegateHarness::Options options;
    options.updateFeed = false;
    DelegateHarness harness(options);
    AppDelegate& delegate = harness.launch();
    ScriptedDialogs dialogs;
    // The answer is prepared before the trigger, so that it is ready when the alert opens.
    dialogs.answerAlert(0);
    delegate.checkForUpdatesAction()->trigger();
    ASSERT_TRUE(pumpUntil([&] { return dialogs.calls().size() == 1; }));
    EXPECT_EQ(harness.log.events(QStringLiteral("update")), QStringList{QStringLiteral("update/unconfigured")});
}

// About names the program uncut, its version and which build this is; the dialog is wide enough for every
// line and for its title beside the window manager's buttons.
TEST(MainWindowHost, AboutShowsTheNameVersionAndBuildIdentityUncut)
{
    struct Case {
        const char* name;
        std::optional<const char*> build;
        std::optional<const char*> channel;
        std::optional<const char*> identifier;
        const char* versionLine;
        const char* buildLine;
    };
    // The first case turns "77" into the bracketed number and "dev" into "Development build". The
    // second gives neither, so the brackets disappear and the build counts as a release, with the
    // identifier it supplied.
    const Case cases[] = {
        {"development build with a number", "77", "dev", std::nullopt, "Version 1.4 (77)",
         "Development build \u00B7 local.marvolt"},
        {"release build of its own identifier", std::nullopt, std::nullopt, "org.example.pelmora-rehearsal",
         "Version 1.4", "Release build \u00B7 org.example.pelmora-rehearsal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness::Options options;
        if (c.build)
            options.bundle.insert(QStringLiteral("CFBundleVersion"), veltrum::JSON(QString::fromUtf8(*c.build)));
        if (c.channel)
            options.bundle.insert(QStringLiteral("PelmoraBuildChannel"), veltrum::JSON(QString::fromUtf8(*c.channel)));
        if (c.identifier)
            options.bundle.insert(QStringLiteral("CFBundleIdentifier"),
                                  veltrum::JSON(QString::fromUtf8(*c.identifier)));
        DelegateHarness harness(options);
        AppDelegate& delegate = harness.launch();
        ScriptedDialogs dialogs;
        QStringList shown;
        bool uncut = false;
        // The labels are measured inside this callback, while the dialog exists; the results leave
        // through the captured variables and are checked after the trigger.
        dialogs.answerDialog(QDialog::Accepted, [&](QDialog* dialog) {
            dialog->show();
            // Lets the layout settle, since label sizes read before it would not be the ones on
            // screen.
            QApplication::processEvents();
            const QStringList names = {QStringLiteral("aboutName"), QStringLiteral("aboutVersion"),
                                       QStringLiteral("aboutBuild")};
            // Starts true and can only fall: a missing label or one smaller than its size hint
            // clears it for good. The loop still goes on, so the texts that were found appear in
            // the failure message.
            uncut = true;
            for (const QString& name : names) {
                auto* label = dialog->findChild<QLabel*>(name);
                if (!label) {
                    uncut = false;
                    continue;
                }
                shown << label->text();
                uncut = uncut && label->width() >= label->sizeHint().width() &&
                        label->height() >= label->sizeHint().height();
            }
            // With a title 100 pixels wide, for example, the dialog must be at least 220 wide.
            uncut = uncut && dialog->width() >= dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 120;
            dialog->hide();
        });
        delegate.aboutAction()->trigger();
        ASSERT_TRUE(pumpUntil([&] { return dialogs.calls().size() == 1; }));
        // A recorded call does not by itself prove that the callback has filled the list, so that
        // is awaited separately.
        ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty(); }));
        EXPECT_EQ(dialogs.calls().first().title, QStringLiteral("About Pelmora"));
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Pelmora"), QString::fromUtf8(c.versionLine),
                                      QString::fromUtf8(c.buildLine)}));
        EXPECT_TRUE(uncut);
    }
}

TEST(MainWindowHost, EditCommandsActOnTheFocusedField)
{
    DelegateHarness harness;
    AppDelegate& delegate = harness.launch();
    auto* field = new QLineEdit(QStringLiteral("Buy milk"));
    delegate.mainWindow().setContent(field);
    delegate.mainWindow().activateWindow();
    field->setFocus();
    // Focus reaches the field only once its window is active, which the window system may grant
    // late. Without the wait the commands could find no focused field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
    // The test emits this menu's aboutToShow before reading enabled states, standing in for a user
    // opening it, which is when the commands are matched to the field.
    auto* edit = delegate.mainWindow().menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(edit, nullptr);
    QAction* selectAll = menuAction(delegate.mainWindow(), "editSelectAll");
    QAction* cut = menuAction(delegate.mainWindow(), "editCut");
    QAction* undo = menuAction(delegate.mainWindow(), "editUndo");

    // Nothing selected: no cut.
    emit edit->aboutToShow();
    EXPECT_FALSE(cut->isEnabled());
    selectAll->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("Buy milk"));
    emit edit->aboutToShow();
    // Must hold before the trigger, or cut would do nothing and the text check would fail for a
    // less obvious reason.
    ASSERT_TRUE(cut->isEnabled());
    cut->trigger();
    EXPECT_EQ(field->text(), QString());
    emit edit->aboutToShow();
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("Buy milk"));

    // A read-only field can be copied from, never changed.
    field->setReadOnly(true);
    // Selecting still works in a read-only field, so copy has something to take. The earlier cut
    // left text on the clipboard, so paste is off because of the field and not for want of
    // content.
    selectAll->trigger();
    emit edit->aboutToShow();
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_TRUE(menuAction(delegate.mainWindow(), "editCopy")->isEnabled());
    EXPECT_FALSE(menuAction(delegate.mainWindow(), "editPaste")->isEnabled());
}

} // namespace
