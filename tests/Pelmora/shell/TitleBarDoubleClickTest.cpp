/*
 * Checks how a double-click near the top of a window zooms or minimises it, or goes through to the
 * widget below, depending on a stored preference. TestWindow builds a real window with a surface
 * that counts double-clicks, and clickAt sends mouse events to whatever lies at a position. The
 * watcher is attached to the window's host widget and passes its decision to
 * RecordingWindowActions. The tests read two results: the recorded calls tell what the watcher
 * did, and the surface's count tells what it let through. The preference is set and the watcher
 * created before the clicks are sent.
 */
#include "shell/TitleBarDoubleClick.h"

#include "TestEnvironment.h"
#include "platform/Preferences.h"
#include "shell/WindowActions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using pelmora::Preferences;
using pelmora::TitleBarDoubleClick;

namespace {

// Records what would happen to a window and applies the state, as a window manager would.
class RecordingWindowActions final : public pelmora::WindowActions {
public:
    void showMaximized(QWidget* window) override { record(window, QStringLiteral("maximize"), Qt::WindowMaximized); }
    void showNormal(QWidget* window) override { record(window, QStringLiteral("normal"), Qt::WindowNoState); }
    void showMinimized(QWidget* window) override { record(window, QStringLiteral("minimize"), Qt::WindowMinimized); }

    // One entry per request in the order made, as window name and action, for example
    // "main:maximize".
    QStringList calls;

private:
    void record(QWidget* window, const QString& what, Qt::WindowState state)
    {
        calls.append(window->objectName() + u':' + what);
        // Really changes the window, because the zoom test relies on the second double-click
        // finding it maximised.
        window->setWindowState(state);
    }
};

// A plain widget that counts the double-clicks it receives.
class Surface : public QWidget {
public:
    using QWidget::QWidget;
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        ++doubleClicks;
        // Accepting ends the delivery here, so the event does not travel on to the parent widgets.
        event->accept();
    }
};

// A window whose top is a surface with a button in it; the button holds a label of its own.
struct TestWindow {
    explicit TestWindow(const QString& name, bool withMenuBar = false)
    {
        window.setObjectName(name);
        auto* central = new QWidget;
        auto* column = new QVBoxLayout(central);
        // Without margins or spacing the strip starts at the very first row below the menu bar, so
        // the y values in the tests are also rows of the strip.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        strip = new Surface;
        // Taller than the 28 rows the watcher acts on by default, so a click on row 28 still lands
        // on this surface and its count shows that it came through.
        strip->setFixedHeight(60);
        auto* row = new QHBoxLayout(strip);
        // Puts the button at x 200 to 279 and y 0 to 23, well away from the clicks at x 20. The
        // label's margins leave a rim, so (202, 1) hits the button itself and (240, 12) the label.
        row->setContentsMargins(200, 0, 0, 0);
        button = new QPushButton;
        button->setObjectName(QStringLiteral("stripButton"));
        button->setFixedSize(80, 24);
        auto* inner = new QHBoxLayout(button);
        inner->setContentsMargins(6, 4, 6, 4);
        label = new QLabel(QStringLiteral("Sync"));
        label->setObjectName(QStringLiteral("stripLabel"));
        label->setTextFormat(Qt::PlainText);
        inner->addWidget(label);
        row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(strip);
        column->addWidget(new Surface, 1);
        window.setCentralWidget(central);
        if (withMenuBar)
            window.menuBar()->addMenu(QStringLiteral("File"));
        host = new QWidget(central);
        // The host has no size, so it can never be the widget found under a click.
        host->setFixedSize(0, 0);
        window.resize(600, 400);
        window.show();
        // An expectation rather than an assertion, since GoogleTest's fatal assertions cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Asks for menuWidget() because menuBar() would create a bar where there is none. QRect's
    // bottom is the last row inside, hence the extra 1: a bar on rows 0 to 21 gives 22.
    int menuBottom() const { return window.menuWidget() ? window.menuWidget()->geometry().bottom() + 1 : 0; }

    QMainWindow window;
    // The window owns these widgets through their parents. Only the host is ever taken out, by the
    // test that moves it.
    Surface* strip = nullptr;
    QPushButton* button = nullptr;
    QLabel* label = nullptr;
    QWidget* host = nullptr;
};

// Sends the mouse events of clicks at a window position to the widget under it, as Qt would deliver them.
void clickAt(QWidget* window, QPoint position, int clicks)
{
    // Looked up once for all clicks, so a third click goes to the same widget even if the second
    // one resized the window. Where no child lies at the position, the window itself gets the
    // events.
    QWidget* target = window->childAt(position);
    if (!target)
        target = window;
    const QPoint local = target->mapFrom(window, position);
    // Qt turns the second press into a double-click event and a third into a plain press again.
    for (int i = 0; i < clicks; ++i) {
        if (i == 1) {
            QTest::mouseDClick(target, Qt::LeftButton, {}, local);
            QTest::mouseRelease(target, Qt::LeftButton, {}, local);
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, local);
        }
    }
}

class TitleBarDoubleClickTest : public ::testing::Test {
protected:
    void setAction(std::optional<QString> value)
    {
        // No value removes the key, so the watcher meets a preference that was never set rather
        // than an empty one.
        if (value)
            m_preferences.setString(PreferenceKeys::actionOnDoubleClick.name, *value);
        else
            m_preferences.remove(PreferenceKeys::actionOnDoubleClick.name);
    }

    // Must come before the preferences, whose initialiser asks it for a path.
    pelmora::test::TempDir m_tmp;
    Preferences m_preferences{m_tmp.file(QStringLiteral("preferences.json"))};
    RecordingWindowActions m_actions;
};

// The rows mark the edges of the rule. Row 27 is the last that acts and row 28 the first that does
// not, with or without a menu bar. The value "None" counts only in that exact spelling, so "none"
// zooms like any unknown value.
TEST_F(TitleBarDoubleClickTest, ActsAsTheUserChoseOnlyInTheStripAndNotOnControls)
{
    const auto none = std::optional<QString>();
    const QString zoom = QStringLiteral("main:maximize");
    const struct {
        const char* name;
        std::optional<QString> action;
        bool menuBar;
        int x;
        int yBelowMenu; // window y, counted from the bottom of the menu bar when there is one
        int clicks;
        QStringList expected;
        int surfaceDoubleClicks;      // how many the strip surface itself received
        const char* target = nullptr; // the widget the click must land on
    } cases[] = {
        {"unset zooms", none, false, 20, 10, 2, {zoom}, 0},
        {"Minimize", QStringLiteral("Minimize"), false, 20, 10, 2, {QStringLiteral("main:minimize")}, 0},
        {"None lets the click through", QStringLiteral("None"), false, 20, 10, 2, {}, 1},
        {"none in lower case zooms", QStringLiteral("none"), false, 20, 10, 2, {zoom}, 0},
        {"any other value zooms", QStringLiteral("Maximize"), false, 20, 10, 2, {zoom}, 0},
        {"single click", none, false, 20, 10, 1, {}, 0},
        {"triple click acts once", none, false, 20, 10, 3, {zoom}, 0},
        {"last row of the strip", none, false, 20, 27, 2, {zoom}, 0},
        {"first row below the strip", none, false, 20, 28, 2, {}, 1},
        {"first row of the strip", none, false, 20, 0, 2, {zoom}, 0},
        {"button in the strip", none, false, 202, 1, 2, {}, 0, "stripButton"},
        {"label inside the button", none, false, 240, 12, 2, {}, 0, "stripLabel"},
        {"below a menu bar: last row", none, true, 20, 27, 2, {zoom}, 0},
        {"below a menu bar: first row below", none, true, 20, 28, 2, {}, 1},
        {"on the menu bar", none, true, 300, -5, 2, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAction(c.action);
        TestWindow w(QStringLiteral("main"), c.menuBar);
        // Declared after the window so that it is destroyed first. The host deletes a watcher that
        // still exists when it goes, which must not happen to one on the stack.
        TitleBarDoubleClick watcher(w.host, &m_actions, &m_preferences);
        // The recorder belongs to the fixture and would otherwise still hold the calls of the row
        // before.
        m_actions.calls.clear();
        // With a menu bar 22 rows high, 27 becomes window row 49, and -5 becomes row 17, on the
        // bar itself.
        const QPoint position(c.x, w.menuBottom() + c.yBelowMenu);
        // Guards the rows about controls: if a style or layout change moved the button, the click
        // could miss it and the row would no longer test what it names.
        if (c.target) {
            ASSERT_TRUE(w.window.childAt(position));
            ASSERT_EQ(w.window.childAt(position)->objectName().toStdString(), c.target);
        }
        clickAt(&w.window, position, c.clicks);
        EXPECT_EQ(m_actions.calls, c.expected);
        EXPECT_EQ(w.strip->doubleClicks, c.surfaceDoubleClicks);
    }
}

TEST_F(TitleBarDoubleClickTest, ZoomTogglesBetweenMaximisedAndNormal)
{
    TestWindow w(QStringLiteral("main"));
    TitleBarDoubleClick watcher(w.host, &m_actions, &m_preferences);
    clickAt(&w.window, {20, 10}, 2);
    EXPECT_TRUE(w.window.isMaximized());
    // The same position still hits the strip, which keeps its height and its place at the top of
    // the maximised window.
    clickAt(&w.window, {20, 10}, 2);
    EXPECT_EQ(m_actions.calls, QStringList({QStringLiteral("main:maximize"), QStringLiteral("main:normal")}));
    EXPECT_FALSE(w.window.isMaximized());
}

TEST_F(TitleBarDoubleClickTest, LeavesFullScreenAndOtherWindowsAlone)
{
    TestWindow main(QStringLiteral("main"));
    TestWindow other(QStringLiteral("other"));
    TitleBarDoubleClick watcher(main.host, &m_actions, &m_preferences);

    clickAt(&other.window, {20, 10}, 2);
    // A count of 1 shows that the double-click arrived untouched; the empty call list at the end
    // covers both windows.
    EXPECT_EQ(other.strip->doubleClicks, 1);

    main.window.setWindowState(Qt::WindowFullScreen);
    ASSERT_TRUE(main.window.isFullScreen());
    clickAt(&main.window, {20, 10}, 2);
    EXPECT_EQ(main.strip->doubleClicks, 1);
    EXPECT_TRUE(m_actions.calls.isEmpty());
}

TEST_F(TitleBarDoubleClickTest, FollowsItsHostAndStopsWhenTheHostLeaves)
{
    TestWindow first(QStringLiteral("first"));
    TestWindow second(QStringLiteral("second"));
    // Created on the heap because its host will delete it; the QPointer turns null when that
    // happens.
    QPointer<TitleBarDoubleClick> watcher = new TitleBarDoubleClick(first.host, &m_actions, &m_preferences);

    // The watcher has to follow the host to its new window by itself: of the next two
    // double-clicks only the one in the second window may act.
    first.host->setParent(second.window.centralWidget());
    clickAt(&first.window, {20, 10}, 2);
    clickAt(&second.window, {20, 10}, 2);
    EXPECT_EQ(m_actions.calls, QStringList({QStringLiteral("second:maximize")}));

    // Out of every window: nothing, wherever the click lands.
    first.host->setParent(nullptr);
    clickAt(&first.window, {20, 10}, 2);
    clickAt(&second.window, {20, 10}, 2);
    EXPECT_EQ(m_actions.calls.size(), 1);
    ASSERT_TRUE(watcher);
    // Having no window is not the same as being stopped: the watcher stays on while its host is
    // outside every window.
    EXPECT_TRUE(watcher->isMonitoring());

    // Destroyed with its host.
    delete first.host;
    EXPECT_FALSE(watcher);
    clickAt(&second.window, {20, 10}, 2);
    EXPECT_EQ(m_actions.calls.size(), 1);
    // The second window got three double-clicks: the first was taken by the watcher, the other two
    // reached the strip.
    EXPECT_EQ(second.strip->doubleClicks, 2);
}

TEST_F(TitleBarDoubleClickTest, StopMonitoringEndsItForGood)
{
    TestWindow w(QStringLiteral("main"));
    TitleBarDoubleClick watcher(w.host, &m_actions, &m_preferences);
    watcher.stopMonitoring();
    clickAt(&w.window, {20, 10}, 2);
    EXPECT_TRUE(m_actions.calls.isEmpty());
    EXPECT_EQ(w.strip->doubleClicks, 1);
}

TEST_F(TitleBarDoubleClickTest, AWindowMayDeclareATallerStripAndControlsOfItsOwn)
{
    TestWindow w(QStringLiteral("main"));
    // Set on the window itself, this replaces the default height: row 39 becomes the last that
    // acts and row 40 the first that does not.
    w.window.setProperty(TitleBarDoubleClick::stripHeightProperty, 40);
    TitleBarDoubleClick watcher(w.host, &m_actions, &m_preferences);
    clickAt(&w.window, {20, 40}, 2);
    EXPECT_TRUE(m_actions.calls.isEmpty());
    clickAt(&w.window, {20, 39}, 2);
    EXPECT_EQ(m_actions.calls, QStringList({QStringLiteral("main:maximize")}));

    // A custom widget that answers its own clicks says so.
    w.strip->setProperty(TitleBarDoubleClick::controlProperty, true);
    clickAt(&w.window, {20, 10}, 2);
    EXPECT_EQ(m_actions.calls.size(), 1);
    // One from row 40, below the declared strip, and one from row 10, now that the surface counts
    // as a control. The one on row 39 was taken by the watcher.
    EXPECT_EQ(w.strip->doubleClicks, 2);
}

TEST_F(TitleBarDoubleClickTest, ReadsTheStandardPreferencesWhenGivenNone)
{
    Preferences::setStandard(&m_preferences);
    setAction(QStringLiteral("Minimize"));
    TestWindow w(QStringLiteral("main"));
    TitleBarDoubleClick watcher(w.host, &m_actions);
    clickAt(&w.window, {20, 10}, 2);
    // The fixture's preferences end with this test, so the global pointer is cleared before it
    // could outlive them.
    Preferences::setStandard(nullptr);
    EXPECT_EQ(m_actions.calls, QStringList({QStringLiteral("main:minimize")}));
}

} // namespace
