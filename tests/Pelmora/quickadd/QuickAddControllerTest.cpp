// The quick-add controller on the offscreen platform with a scripted X server for the hot key: what the tray
// icon's tooltip names, how the quick-add key is registered, released and refused, which window shows the
// form, and that the state's hooks outlive the controller harmlessly.

#include "FakeHotKeyBackend.h"
#include "TestAppState.h"

#include "platform/L10n.h"
#include "quickadd/QuickAdd.h"
#include "quickadd/QuickAddController.h"
#include "quickadd/QuickAddPanel.h"
#include "quickadd/QuickAddPopup.h"
#include "state/ShortcutAction.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Ctrl+Alt+N and Ctrl+Alt+T as stored; on the X server keycodes 57 and 28 with Control | Mod1.
const ShortcutBinding ctrlAltN{45, ShortcutBinding::controlFlag | ShortcutBinding::optionFlag, QStringLiteral("N")};
const ShortcutBinding ctrlAltT{17, ShortcutBinding::controlFlag | ShortcutBinding::optionFlag, QStringLiteral("T")};
constexpr quint32 xKeyN = 57;
constexpr quint32 xKeyT = 28;
constexpr quint16 xControlAlt = 0x0C;

const QString plainTip = QStringLiteral("Pelmora Quick add");
const QString alreadyInUse =
    QStringLiteral("The global shortcut is already in use. Choose another shortcut in Settings.");

void quickAddSettle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

struct ControllerFixture : ::testing::Test {
    // The state loaded with `stored` as the quick-add binding, as a launch finds it.
    AppState& launchState(const std::optional<ShortcutBinding>& stored = std::nullopt, bool trayIcon = false)
    {
        if (stored) {
            app.preferences->setData(QStringLiteral("shortcutBindings"),
                                     ShortcutBindingCoding::encode({{QStringLiteral("quickAdd"), *stored}}));
        }
        app.preferences->setBool(QStringLiteral("showMenuBarIcon"), trayIcon);
        return app.load();
    }

    std::unique_ptr<QuickAddController> make(bool trayAvailable = true)
    {
        QuickAddController::Options options;
        options.registry = keys.registry;
        options.log = &app.log.log();
        options.trayAvailable = [trayAvailable] { return trayAvailable; };
        return std::make_unique<QuickAddController>(*app.state, QList<QAction*>{&about, nullptr, &quit}, options);
    }

    static QString headerShortcut(QuickAdd* form)
    {
        auto* label = form->findChild<QLabel*>(QStringLiteral("shortcutLabel"));
        return label && label->isVisibleTo(form) ? label->text() : QString();
    }

    bool grabbed(quint32 keycode) const
    {
        return keys.script->grabbed.contains(FakeHotKeyBackend::grabKey(keycode, xControlAlt));
    }

    TestAppState app;
    FakeHotKeySystem keys;
    QAction about{QStringLiteral("About Pelmora")};
    QAction quit{QStringLiteral("Quit Pelmora")};
};

TEST_F(ControllerFixture, TooltipAndHeaderNameOnlyAShortcutThatWorks)
{
    struct Case {
        const char* name;
        std::optional<ShortcutBinding> stored;
        bool heldElsewhere;
        bool namesShortcut;
        std::optional<QString> error;
    } cases[] = {
        {"no binding", std::nullopt, false, false, std::nullopt},
        {"binding", ctrlAltN, false, true, std::nullopt},
        // Another program holds the key: nothing names a shortcut that does nothing.
        {"failed binding", ctrlAltN, true, false, alreadyInUse},
    };
    // The tooltip in the language of the moment.
    const auto expectedTip = [](bool namesShortcut) {
        return namesShortcut
                   ? L10n::format(L10n::tr(QStringLiteral("Pelmora Quick add (%@)")), QStringLiteral("Ctrl+Alt+N"))
                   : L10n::tr(QStringLiteral("Pelmora Quick add"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAppState app;
        FakeHotKeySystem keys;
        if (c.heldElsewhere)
            keys.script->foreign.insert(FakeHotKeyBackend::grabKey(xKeyN, xControlAlt));
        if (c.stored)
            app.preferences->setData(QStringLiteral("shortcutBindings"),
                                     ShortcutBindingCoding::encode({{QStringLiteral("quickAdd"), *c.stored}}));
        app.load();
        QuickAddController controller(*app.state, {}, {keys.registry, &app.log.log(), [] { return true; }});
        EXPECT_EQ(controller.trayIcon()->toolTip(),
                  c.namesShortcut ? QStringLiteral("Pelmora Quick add (Ctrl+Alt+N)") : plainTip);
        EXPECT_EQ(app.state->shortcutError(), c.error);
        // The stored binding stays what it was, working or not.
        EXPECT_EQ(app.state->shortcutBindings().contains(QStringLiteral("quickAdd")), c.stored.has_value());

        controller.show();
        quickAddSettle();
        ASSERT_NE(controller.form(), nullptr);
        EXPECT_EQ(headerShortcut(controller.form()), c.namesShortcut ? QStringLiteral("Ctrl+Alt+N") : QString());

        // After a change of the interface language the tooltip is made again from what is registered.
        app.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("fr"));
        controller.refreshLocalization();
        EXPECT_EQ(controller.trayIcon()->toolTip(), expectedTip(c.namesShortcut));
        EXPECT_EQ(controller.panel()->windowTitle(), L10n::tr(QStringLiteral("Quick add")));
        app.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
    }
}

TEST_F(ControllerFixture, ClearingTheBindingReleasesTheKeyAndTheTooltip)
{
    launchState(ctrlAltN);
    auto controller = make();
    ASSERT_TRUE(grabbed(xKeyN));
    app.state->setShortcutError(QStringLiteral("an older problem"));

    EXPECT_TRUE(app.state->setShortcut(std::nullopt, ShortcutAction::quickAdd));
    EXPECT_FALSE(grabbed(xKeyN));
    EXPECT_EQ(app.state->shortcutError(), std::nullopt);
    EXPECT_EQ(controller->trayIcon()->toolTip(), plainTip);
    EXPECT_FALSE(controller->registeredShortcut().has_value());
    // A press of the old combination no longer reaches the program.
    EXPECT_FALSE(keys.press(xKeyN, xControlAlt));
}

TEST_F(ControllerFixture, ABindingAnotherProgramHoldsIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        std::optional<ShortcutBinding> before;
        QString tip;
    } cases[] = {
        {"nothing registered", std::nullopt, plainTip},
        {"an older key registered", ctrlAltN, QStringLiteral("Pelmora Quick add (Ctrl+Alt+N)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAppState app;
        FakeHotKeySystem keys;
        keys.script->foreign.insert(FakeHotKeyBackend::grabKey(xKeyT, xControlAlt));
        if (c.before)
            app.preferences->setData(QStringLiteral("shortcutBindings"),
                                     ShortcutBindingCoding::encode({{QStringLiteral("quickAdd"), *c.before}}));
        app.load();
        QuickAddController controller(*app.state, {}, {keys.registry, &app.log.log(), [] { return true; }});
        const ShortcutBindings storedBefore = app.state->shortcutBindings();
        const std::optional<QByteArray> fileBefore = app.preferences->dataValue(QStringLiteral("shortcutBindings"));

        EXPECT_FALSE(app.state->setShortcut(ctrlAltT, ShortcutAction::quickAdd));
        ASSERT_TRUE(app.state->shortcutError().has_value());
        EXPECT_TRUE(app.state->shortcutError()->startsWith(alreadyInUse)) << app.state->shortcutError()->toStdString();
        EXPECT_EQ(controller.trayIcon()->toolTip(), c.tip);
        EXPECT_EQ(app.state->shortcutBindings(), storedBefore);
        EXPECT_EQ(app.preferences->dataValue(QStringLiteral("shortcutBindings")), fileBefore);
        EXPECT_EQ(controller.registeredShortcut(), c.before);
        // The older key still opens the form.
        if (c.before) {
            EXPECT_TRUE(keys.press(xKeyN, xControlAlt));
            quickAddSettle();
            EXPECT_TRUE(controller.panel() && controller.panel()->isVisible());
        }
    }
}

TEST_F(ControllerFixture, TheKeyOpensThePanelAndASecondPressKeepsItsDraft)
{
    launchState(ctrlAltN);
    auto controller = make(false);
    ASSERT_TRUE(keys.press(xKeyN, xControlAlt, 100));
    quickAddSettle();
    QuickAddPanel* panel = controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->objectName(), QStringLiteral("quick-add"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Quick add"));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->size(), controller->form()->sizeHint());
    QuickAdd* form = controller->form();
    QTest::keyClicks(form->field(), QStringLiteral("buy milk"));
    ASSERT_TRUE(keys.release(xKeyN, xControlAlt, 150));

    ASSERT_TRUE(keys.press(xKeyN, xControlAlt, 200));
    quickAddSettle();
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_EQ(controller->form(), form);
    EXPECT_EQ(form->field()->text(), QStringLiteral("buy milk"));

    // The close button hides the panel and keeps it; the next opening starts a new draft in it.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    controller->show();
    quickAddSettle();
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(controller->form()->field()->text(), QString());
}

TEST_F(ControllerFixture, TrayClicksOpenAndCloseThePopupAndTurningTheIconOffClosesIt)
{
    launchState(std::nullopt, true);
    auto controller = make(true);
    EXPECT_TRUE(controller->trayIcon()->isVisible());

    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    quickAddSettle();
    ASSERT_TRUE(controller->isPopupShown());
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_TRUE(controller->form()->field()->hasFocus());
    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(controller->isPopupShown());

    // A click outside closes the popup before the icon hears of the same click: it stays closed.
    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    quickAddSettle();
    ASSERT_TRUE(controller->isPopupShown());
    controller->popup()->close();
    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(controller->isPopupShown());
    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    quickAddSettle();
    EXPECT_TRUE(controller->isPopupShown());

    app.state->setShowMenuBarIcon(false);
    EXPECT_FALSE(controller->isPopupShown());
    EXPECT_FALSE(controller->trayIcon()->isVisible());
    // Without the icon the form opens in the panel.
    controller->show();
    quickAddSettle();
    EXPECT_FALSE(controller->isPopupShown());
    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(controller->panel()->isVisible());
}

TEST_F(ControllerFixture, TheKeyWhileThePopupShowsKeepsItsForm)
{
    launchState(ctrlAltN, true);
    auto controller = make(true);
    ASSERT_TRUE(keys.press(xKeyN, xControlAlt, 100));
    quickAddSettle();
    ASSERT_TRUE(controller->isPopupShown());
    QuickAdd* form = controller->form();
    QTest::keyClicks(form->field(), QStringLiteral("renew passport"));
    ASSERT_TRUE(keys.release(xKeyN, xControlAlt, 150));
    ASSERT_TRUE(keys.press(xKeyN, xControlAlt, 200));
    quickAddSettle();
    EXPECT_TRUE(controller->isPopupShown());
    EXPECT_EQ(controller->form(), form);
    EXPECT_EQ(form->field()->text(), QStringLiteral("renew passport"));
    EXPECT_EQ(controller->panel(), nullptr);
}

TEST(QuickAddPopupPlacement, UnderTheIconElseTheTopRightCorner)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(440, 240);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint expected;
    } cases[] = {
        // Centred under a tray icon at the top right, kept inside the screen.
        {"icon at the top right", QRect(1240, 0, 24, 24), QPoint(840, 30)},
        // A tray at the bottom: above the icon.
        {"icon at the bottom", QRect(600, 776, 24, 24), QPoint(392, 530)},
        // Neither icon nor pointer known.
        {"nothing known", QRect(), QPoint(840, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickAddPopup::placement(c.anchor, size, screen), c.expected);
    }
}

TEST_F(ControllerFixture, TheTrayMenuHoldsTheMenuBarsOwnActions)
{
    launchState();
    auto controller = make(true);
    QMenu* menu = controller->trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], &about);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], &quit);

    // Without a tray there is no icon to click or menu to open: the form always uses the panel.
    auto withoutTray = make(false);
    EXPECT_EQ(withoutTray->trayIcon()->contextMenu(), nullptr);
    app.state->setShowMenuBarIcon(true);
    withoutTray->show();
    quickAddSettle();
    EXPECT_FALSE(withoutTray->isPopupShown());
    EXPECT_TRUE(withoutTray->panel() && withoutTray->panel()->isVisible());
}

TEST_F(ControllerFixture, HooksDoNothingOnceTheControllerIsGone)
{
    launchState(ctrlAltN);
    auto controller = make();
    ASSERT_TRUE(app.state->hooks().applyQuickShortcut);
    controller.reset();

    EXPECT_FALSE(app.state->setShortcut(ctrlAltT, ShortcutAction::quickAdd));
    EXPECT_EQ(app.state->shortcutBindings().value(QStringLiteral("quickAdd")), ctrlAltN);
    app.state->setShowMenuBarIcon(true);
    // The key was released with the controller; a press finds nobody.
    EXPECT_FALSE(keys.press(xKeyN, xControlAlt));
    quickAddSettle();
}

TEST_F(ControllerFixture, LosingActivationHidesThePanelButOurOwnNoticeDoesNot)
{
    launchState(ctrlAltN);
    auto controller = make(false);
    controller->show();
    quickAddSettle();
    QuickAddPanel* panel = controller->panel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));

    // A notice of ours, modal to the panel, while the form waits for its answer.
    QDialog notice(panel);
    notice.resize(200, 100);
    notice.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&notice));
    quickAddSettle();
    EXPECT_TRUE(panel->isVisible());
    notice.accept();
    EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_TRUE(panel->isVisible());

    // Any other window taking the keyboard hides it.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    quickAddSettle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(controller->returnWindow().has_value());
}

} // namespace
