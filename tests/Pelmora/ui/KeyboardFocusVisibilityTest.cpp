/*
 * Checks the flag that tells a window whether to show keyboard focus: Tab turns it on, a mouse
 * press turns it off. Each scope belongs to a root widget and keeps its own flag, but a click in
 * one window clears the flags of the others as well. The fixture builds two windows and a popup
 * with one scope each, and the table test replays steps on them and compares the three flags.
 * Further tests cover notifications, finding the scope from a widget, and events that arrive
 * without a window.
 */
#include "ui/KeyboardFocusVisibility.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <vector>

using namespace pelmora;

namespace {

// Two windows with a scope each (the main window and, say, the settings window) and a popup of the first
// with a scope of its own (the due-date popover).
class TwoWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QWidget* window : {&main, &settings}) {
            auto* layout = new QVBoxLayout(window);
            layout->addWidget(new QLineEdit(window));
            layout->addWidget(new QPushButton(QStringLiteral("Button"), window));
            window->resize(200, 100);
        }
        // The popup is a child of the main window but a window of its own, which is what makes the
        // separation of their scopes worth testing.
        popup = new QWidget(&main, Qt::Popup);
        auto* popupLayout = new QVBoxLayout(popup);
        popupLayout->addWidget(new QLineEdit(popup));
        popup->resize(120, 60);

        mainScope = keyboardFocusScope(&main);
        settingsScope = keyboardFocusScope(&settings);
        popupScope = keyboardFocusScope(popup);
        // The main window is shown and activated last, so the tests start with it as the active
        // window.
        settings.show();
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    // Returns the line edit of the chosen window and opens the popup first if needed. Merely
    // asking for 'P' therefore changes which windows are visible.
    QWidget* target(char which)
    {
        if (which == 'P') {
            if (!popup->isVisible()) {
                popup->show();
                // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
                EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
            }
            return popup->findChild<QLineEdit*>();
        }
        // The popup's line edit is also a descendant of the main window. findChild() looks at
        // direct children before deeper ones, so it returns the window's own field.
        return (which == 'M' ? &main : &settings)->findChild<QLineEdit*>();
    }

    QWidget main;
    QWidget settings;
    // Owned by the main window through its parent.
    QWidget* popup = nullptr;
    KeyboardFocusVisibility* mainScope = nullptr;
    KeyboardFocusVisibility* settingsScope = nullptr;
    KeyboardFocusVisibility* popupScope = nullptr;
};

// One user action in a table row. Key and modifiers matter only for a press; the other kinds leave
// them at their defaults.
struct Step {
    enum Kind { press, click, rightClick, hideAndShow } kind;
    char window; // 'M' main, 'S' settings, 'P' popup
    int key = 0;
    Qt::KeyboardModifiers modifiers = {};
};

// Shortens the table rows that press a key.
Step key(char window, int key, Qt::KeyboardModifiers modifiers = {})
{
    return {Step::press, window, key, modifiers};
}

} // namespace

TEST_F(TwoWindows, FlagFollowsTabsAndClicks)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool main;
        bool settings;
        bool popup;
    };
    const Step tabMain = key('M', Qt::Key_Tab);
    // The three flags are the expected state after the last step, in the order main, settings,
    // popup. For "a click clears every window", Tab sets main, a second Tab sets settings, and the
    // click in main then clears both. Shift+Tab is sent as Key_Backtab, the key Qt reports for it.
    const std::vector<Case> cases = {
        {"Tab", {tabMain}, true, false, false},
        {"Shift+Tab", {key('M', Qt::Key_Backtab, Qt::ShiftModifier)}, true, false, false},
        {"Ctrl+Tab", {key('M', Qt::Key_Tab, Qt::ControlModifier)}, false, false, false},
        {"Alt+Tab", {key('M', Qt::Key_Tab, Qt::AltModifier)}, false, false, false},
        {"Super+Tab", {key('M', Qt::Key_Tab, Qt::MetaModifier)}, false, false, false},
        {"Ctrl+Shift+Tab", {key('M', Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier)}, false, false, false},
        {"Ctrl+Tab after Tab keeps it", {tabMain, key('M', Qt::Key_Tab, Qt::ControlModifier)}, true, false, false},
        {"letters and arrows after Tab keep it",
         {tabMain, key('M', Qt::Key_A), key('M', Qt::Key_Left), key('M', Qt::Key_Escape)},
         true,
         false,
         false},
        {"letters alone do nothing", {key('M', Qt::Key_A), key('M', Qt::Key_Down)}, false, false, false},
        {"click in the window clears it", {tabMain, {Step::click, 'M'}}, false, false, false},
        {"click in another window clears it", {tabMain, {Step::click, 'S'}}, false, false, false},
        {"right click clears it", {tabMain, {Step::rightClick, 'S'}}, false, false, false},
        {"Tab in a second window leaves the first", {key('S', Qt::Key_Tab)}, false, true, false},
        {"each window keeps its own", {tabMain, key('S', Qt::Key_Tab)}, true, true, false},
        {"a click clears every window", {tabMain, key('S', Qt::Key_Tab), {Step::click, 'M'}}, false, false, false},
        {"popup has its own scope", {key('P', Qt::Key_Tab)}, false, false, true},
        {"popup's Tab leaves the window's flag",
         {tabMain, {Step::click, 'M'}, key('P', Qt::Key_Tab)},
         false,
         false,
         true},
        // A key press that reaches the parent window while the popup is the active window counts for both.
        {"Tab at the parent of the active popup", {key('P', Qt::Key_A), tabMain}, true, false, true},
        {"showing the scope again starts hidden", {tabMain, {Step::hideAndShow, 'M'}}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The windows are shared by all rows, so a popup left open or a flag left on by one row
        // would change the result of the next.
        popup->hide();
        for (KeyboardFocusVisibility* scope : {mainScope, settingsScope, popupScope})
            scope->setVisible(false);
        for (const Step& step : c.steps) {
            // Looked up for each step, since this is also what opens the popup before its first
            // key.
            QWidget* receiver = target(step.window);
            switch (step.kind) {
            case Step::press:
                QTest::keyClick(receiver, Qt::Key(step.key), step.modifiers);
                break;
            case Step::click:
                QTest::mouseClick(receiver, Qt::LeftButton);
                break;
            case Step::rightClick:
                QTest::mouseClick(receiver, Qt::RightButton);
                break;
            case Step::hideAndShow:
                // Acts on the whole window and not on the line edit, because the scope is tied to
                // the window's root widget.
                receiver->window()->hide();
                receiver->window()->show();
                break;
            }
        }
        EXPECT_EQ(mainScope->isVisible(), c.main);
        EXPECT_EQ(settingsScope->isVisible(), c.settings);
        EXPECT_EQ(popupScope->isVisible(), c.popup);
    }
}

TEST_F(TwoWindows, EventsStillReachTheControls)
{
    auto* field = main.findChild<QLineEdit*>();
    auto* button = main.findChild<QPushButton*>();
    field->setFocus(Qt::OtherFocusReason);
    // Watching for Tab must not consume it: the focus still has to move from the field to the
    // button.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus()) << "Tab moves the focus";
    // The keys are sent straight to the field, so they arrive there although the button has the
    // focus now.
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TwoWindows, NotifiesOnlyOnARealChange)
{
    // Five actions follow, but only two change the flag: the first Tab turns it on and the first
    // click turns it off. The second Tab, setVisible(true) and the second click find the flag
    // already as they want it and must stay silent.
    QSignalSpy changed(mainScope, &KeyboardFocusVisibility::visibleChanged);
    auto* field = main.findChild<QLineEdit*>();
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(field, Qt::Key_Tab);
    mainScope->setVisible(true);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::mouseClick(field, Qt::LeftButton);
    // An ASSERT, because the lines below read both entries and would go out of range with fewer.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    EXPECT_EQ(changed.at(1).at(0).toBool(), false);
}

TEST_F(TwoWindows, FoundFromAnyWidgetInsideAndNowhereElse)
{
    // Placed two levels below the window, so the lookup has to climb through the button to reach
    // the scope.
    auto* nested = new QWidget(main.findChild<QPushButton*>());
    EXPECT_EQ(KeyboardFocusVisibility::find(nested), mainScope);
    EXPECT_EQ(KeyboardFocusVisibility::find(&main), mainScope);
    // The popup's own scope is found first, although the main window further up has one too.
    EXPECT_EQ(KeyboardFocusVisibility::find(popup->findChild<QLineEdit*>()), popupScope);
    QWidget outside;
    EXPECT_EQ(KeyboardFocusVisibility::find(&outside), nullptr);
    // Asking again for the same root returns the existing scope and does not create a second one.
    EXPECT_EQ(keyboardFocusScope(&main), mainScope) << "one scope per root";
}

TEST(KeyboardFocusVisibilityHandle, IgnoresEventsWithoutAWindow)
{
    QWidget root;
    KeyboardFocusVisibility* scope = keyboardFocusScope(&root);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Calls the handler directly, since normal delivery would not give it these null pointers.
    // With either one missing the Tab is ignored; the same event with both present turns the flag
    // on.
    scope->handle(&tab, &root, nullptr);
    EXPECT_FALSE(scope->isVisible());
    scope->handle(&tab, nullptr, &root);
    EXPECT_FALSE(scope->isVisible());
    scope->handle(&tab, &root, &root);
    EXPECT_TRUE(scope->isVisible());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    // Turned off first, so that a release wrongly treated like a press would show up as a change.
    scope->setVisible(false);
    scope->handle(&release, &root, &root);
    EXPECT_FALSE(scope->isVisible()) << "only presses count";
}
