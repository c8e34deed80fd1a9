// The simple-mode window on the offscreen platform, with a real state loaded in virtual time and a plain
// top-level widget standing in for the main window: the state's hooks, first placement, the pin on the live
// window, following the note's height, and a close request that leaves simple mode.

#include "simplemode/SimpleWindowController.h"
#include "EventPump.h"
#include "FakeSystemSleep.h"
#include "LanguageScope.h"
#include "TestAppState.h"
#include "state/AppState.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoFile;
using veltrum::TodoTask;

namespace {

struct SimpleWindowFixture {
    explicit SimpleWindowFixture(int tasks = 3, bool withMainWindow = true)
    {
        Theme::install();
        TodoFile file = TodoFile::starter();
        for (int i = 0; i < tasks; ++i) {
            TodoTask task;
            task.id = veltrum::Uuid::generate();
            task.title = QStringLiteral("Window task %1").arg(i);
            task.due = QStringLiteral("2025-03-05");
            task.createdAt = veltrum::Instant::fromMsSince1970(1740787200000LL + i * 60000LL);
            file.tasks.append(task);
        }
        harness.load(file);
        if (withMainWindow) {
            main = std::make_unique<QWidget>();
            main->setObjectName(QStringLiteral("main"));
            main->setGeometry(100, 50, 500, 400);
            main->show();
        }
        SimpleWindowController::Sources sources;
        sources.view.preferences = harness.preferences.get();
        sources.view.marquee = {harness.clock, harness.timers, &sleep};
        if (!withMainWindow)
            sources.findMainWindow = [] { return nullptr; };
        controller = std::make_unique<SimpleWindowController>(state(), false, sources);
    }
    AppState& state() { return *harness.state; }
    bool pinnedOnScreen() const
    {
        return controller->panel()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    }

    LanguageScope language;
    TestAppState harness;
    FakeSystemSleep sleep;
    std::unique_ptr<QWidget> main;
    std::unique_ptr<SimpleWindowController> controller;
};

TEST(SimpleWindow, EnteringShowsThePanelOnTheMainWindowsCornerAndLeavingBringsTheMainWindowBack)
{
    SimpleWindowFixture f;
    // The sidebar offers simple mode only once the hooks are in.
    ASSERT_TRUE(bool(f.state().hooks().presentSimpleWindow));
    EXPECT_EQ(f.controller->panel(), nullptr);

    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->objectName(), QStringLiteral("simple-mode"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Pelmora \u2014 Simple Mode"));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(f.main->isVisible());
    EXPECT_EQ(f.controller->fullWindow(), f.main.get());

    // Placed with its 201 px height on the lower-left corner of the main window's frame (the window with its
    // decorations); the note's height report then fits it, keeping that top edge.
    ASSERT_TRUE(pumpUntil([&] { return f.controller->measuredHeight().has_value(); }));
    const int height = panel->height();
    EXPECT_EQ(height, std::max(44, f.controller->view()->height()));
    const QRect frame = f.main->frameGeometry();
    EXPECT_EQ(panel->geometry(), QRect(frame.x(), frame.y() + frame.height() - 201, 288, height));

    // The window shows the note at the note's own opacity.
    EXPECT_NEAR(panel->windowOpacity(), f.controller->view()->opacity(), 0.01);

    // Leaving: the main window comes back, the panel is only hidden.
    f.state().exitSimpleMode();
    EXPECT_TRUE(f.main->isVisible());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(f.controller->panel(), panel);

    // A panel the user moved stays there when shown again, and the main window goes again.
    panel->move(30, 60);
    f.state().enterSimpleMode();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(30, 60));
    EXPECT_FALSE(f.main->isVisible());
}

TEST(SimpleWindow, WithoutAMainWindowThePanelStandsOnTheMiddleOfTheScreen)
{
    SimpleWindowFixture f(3, false);
    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(f.controller->fullWindow(), nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred across, its bottom edge on the middle line (before any height report moves the bottom).
    ASSERT_TRUE(pumpUntil([&] { return f.controller->measuredHeight().has_value(); }));
    EXPECT_EQ(panel->x(), area.x() + area.width() / 2 - 144);
    EXPECT_EQ(panel->y(), area.y() + area.height() / 2 - 201);
}

TEST(SimpleWindowPin, FollowsThePinOnTheLiveWindowAndIgnoresItBeforeTheFirstShow)
{
    SimpleWindowFixture f;
    // No panel yet: nothing happens, and the first show takes the pin as it stands then.
    const bool pinnedFirst = !f.state().simplePinned();
    f.state().toggleSimplePin();
    EXPECT_EQ(f.controller->panel(), nullptr);
    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(f.pinnedOnScreen(), pinnedFirst);
    QWindow* window = panel->windowHandle();

    for (bool pinned : {!pinnedFirst, pinnedFirst, !pinnedFirst}) {
        SCOPED_TRACE(pinned);
        f.state().toggleSimplePin();
        ASSERT_EQ(f.state().simplePinned(), pinned);
        EXPECT_EQ(f.pinnedOnScreen(), pinned);
        // The same window, never hidden to change its level.
        EXPECT_EQ(panel->windowHandle(), window);
        EXPECT_TRUE(panel->isVisible());
    }
}

TEST(SimpleWindow, FollowsTheNoteHeightWithTheTopEdgeKept)
{
    SimpleWindowFixture f(5);
    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_TRUE(pumpUntil([&] { return f.controller->measuredHeight().has_value(); }));
    const int top = panel->y();
    const int expanded = panel->height();

    f.state().setSimpleExpanded(false);
    ASSERT_TRUE(pumpUntil([&] { return panel->height() != expanded; }));
    EXPECT_EQ(panel->height(), std::max(44, f.controller->view()->height()));
    EXPECT_LT(panel->height(), expanded);
    EXPECT_EQ(panel->y(), top);
    EXPECT_EQ(panel->width(), 288);

    f.state().setSimpleExpanded(true);
    ASSERT_TRUE(pumpUntil([&] { return panel->height() == expanded; }));
    EXPECT_EQ(panel->y(), top);
}

TEST(SimpleWindow, LaterHeightChangesOfAShownPanelAnimateTheFirstDoesNot)
{
    struct MotionOn {
        MotionOn() { Motion::setDurationScale(1); }
        ~MotionOn() { Motion::setDurationScale(0); }
    } motion;
    if (Motion::shared().reduceMotion())
        GTEST_SKIP() << "reduced motion asked for by the environment";
    SimpleWindowFixture f(5);
    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_TRUE(pumpUntil([&] { return f.controller->measuredHeight().has_value(); }));
    // The first report lands at once.
    EXPECT_EQ(panel->height(), int(*f.controller->measuredHeight()));
    const int expanded = panel->height();
    const int top = panel->y();

    f.state().setSimpleExpanded(false);
    ASSERT_TRUE(pumpUntil([&] { return *f.controller->measuredHeight() != expanded; }));
    const int collapsed = int(*f.controller->measuredHeight());
    // On its way for 0.2 s, the top edge fixed all along.
    EXPECT_NE(panel->height(), collapsed);
    QList<int> tops;
    ASSERT_TRUE(pumpUntil([&] {
        tops.append(panel->y());
        return panel->height() == collapsed;
    }));
    for (int seen : std::as_const(tops))
        EXPECT_EQ(seen, top);
}

TEST(SimpleWindow, CloseRequestLeavesSimpleModeAndKeepsThePanel)
{
    SimpleWindowFixture f;
    f.state().enterSimpleMode();
    QWidget* panel = f.controller->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    // As the window manager's close (Alt+F4) arrives.
    EXPECT_FALSE(panel->close());
    EXPECT_FALSE(f.state().isSimpleMode());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(f.main->isVisible());
    EXPECT_EQ(f.controller->panel(), panel);
}

TEST(SimpleWindow, HooksDoNothingOnceTheControllerIsGone)
{
    SimpleWindowFixture f;
    f.state().enterSimpleMode();
    f.controller.reset();
    // None of these may reach the destroyed controller.
    f.state().toggleSimplePin();
    f.state().exitSimpleMode();
    f.state().enterSimpleMode();
    EXPECT_TRUE(f.state().isSimpleMode());
}

} // namespace
