#include "window/DrawerExpansionPlanner.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/Preferences.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pelmora;
using namespace pelmora::test;
using Band = DrawerExpansionPlanner::Band;

namespace {

// A window on a 1920 × 1080 screen whose frame is 8 pixels wider than its content (borders).
struct FakePort : WindowPort {
    double decoration = 8;
    bool window = true;
    bool screen = true;
    QRectF rect{100, 50, 1000, 700};
    QRectF visible{0, 0, 1920, 1050};
    double minimum = 600;
    double maximum = 100000;
    bool fullScreen = false;
    bool zoomed = false;
    bool liveResize = false;
    double ratio = 1;
    int frameSets = 0;
    std::function<void()> onSet;

    bool hasWindow() const override { return window; }
    bool hasScreen() const override { return screen; }
    QRectF frame() const override { return rect; }
    double clientWidth(double frameWidth) const override { return frameWidth - decoration; }
    double minimumWidth() const override { return minimum; }
    double maximumWidth() const override { return maximum; }
    QRectF visibleArea() const override { return visible; }
    bool isFullScreen() const override { return fullScreen; }
    bool isZoomed() const override { return zoomed; }
    bool inLiveResize() const override { return liveResize; }
    double devicePixelRatio() const override { return ratio; }
    void setFrame(const QRectF& frame) override
    {
        rect = frame;
        ++frameSets;
        if (onSet)
            onSet();
    }
    // The user drags the right edge.
    void userResize(double width) { rect.setWidth(width); }
};

struct Rig {
    // With preferences, the stored width is the window's own unless a test says otherwise.
    explicit Rig(bool withPreferences = false, std::optional<double> stored = 1000)
    {
        if (withPreferences) {
            preferences = std::make_unique<Preferences>(folder.file(QStringLiteral("prefs.json")),
                                                        PreferencesOptions{&log.log()});
            if (stored)
                preferences->setDouble(PreferenceKeys::mainWindowBaseWidth.name, *stored);
        }
        planner = std::make_unique<DrawerExpansionPlanner>(port, preferences.get(), [this] { return now; });
        planner->present = [this](double drawer, double main) {
            drawerWidth = drawer;
            mainWidth = main;
            reports.append({drawer, main});
        };
        planner->attachWindow();
    }
    // Requests a width and runs the queued update; with motion, steps the timer until it stops.
    void request(double width, bool reduceMotion = false)
    {
        if (planner->setRequest(width, reduceMotion))
            planner->applyWidth();
    }
    void runMotion()
    {
        for (int i = 0; i < 100 && planner->timerRunning(); ++i) {
            now += 1.0 / 60;
            planner->tick();
        }
    }

    TempDir folder;
    TestLog log;
    std::unique_ptr<Preferences> preferences;
    FakePort port;
    double now = 100;
    std::unique_ptr<DrawerExpansionPlanner> planner;
    double drawerWidth = -1;
    double mainWidth = -1;
    QList<std::pair<double, double>> reports;
};

} // namespace

TEST(DrawerExpansionPlanner, OpensIntoRoomToTheRightAndGivesBackExactlyThat)
{
    Rig rig;
    rig.request(320);
    EXPECT_TRUE(rig.planner->timerRunning());
    rig.runMotion();
    EXPECT_FALSE(rig.planner->timerRunning());
    EXPECT_EQ(rig.port.rect.width(), 1320);
    EXPECT_EQ(rig.port.rect.left(), 100) << "the left edge stays";
    EXPECT_EQ(rig.drawerWidth, 320);
    // The main part keeps its width at every step of the motion.
    for (const auto& [drawer, main] : rig.reports)
        EXPECT_EQ(main, 992) << "drawer " << drawer;
    EXPECT_EQ(rig.planner->layout().borrowedBands, (QList<Band>{{0, 320}}));

    rig.reports.clear();
    rig.request(0);
    rig.runMotion();
    EXPECT_EQ(rig.port.rect.width(), 1000);
    EXPECT_EQ(rig.drawerWidth, 0);
    EXPECT_EQ(rig.mainWidth, 992);
    EXPECT_TRUE(rig.planner->layout().borrowedBands.isEmpty());
}

// At the screen's left edge the window grows too. After the window manager has moved a window there, the
// toolkit may place its frame up to the decorations' width left of the screen: the content stands on it.
TEST(DrawerExpansionPlanner, AWindowAtTheScreensLeftEdgeGrows)
{
    for (const double left : {0.0, -1.0, -8.0}) {
        Rig rig;
        rig.port.rect.moveLeft(left);
        rig.request(320);
        rig.runMotion();
        EXPECT_EQ(rig.port.rect.width(), 1320) << left;
        EXPECT_EQ(rig.mainWidth, 992) << left;
        rig.request(0);
        rig.runMotion();
        EXPECT_EQ(rig.port.rect.width(), 1000) << left;
    }
}

TEST(DrawerExpansionPlanner, WindowThatCannotGrowLendsItsMainPart)
{
    const struct {
        const char* name;
        std::function<void(FakePort&)> setUp;
    } cases[] = {
        {"right edge near the screen edge", [](FakePort& p) { p.rect.moveLeft(1920 - 1000 - 319); }},
        {"full screen", [](FakePort& p) { p.fullScreen = true; }},
        {"maximised", [](FakePort& p) { p.zoomed = true; }},
        {"maximum width", [](FakePort& p) { p.maximum = 1319; }},
        {"left edge off screen by more than the decorations", [](FakePort& p) { p.rect.moveLeft(-9); }},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.setUp(rig.port);
        rig.request(320);
        rig.runMotion();
        EXPECT_EQ(rig.port.rect.width(), 1000) << c.name;
        EXPECT_EQ(rig.drawerWidth, 320) << c.name;
        EXPECT_EQ(rig.mainWidth, 992 - 320) << c.name;
        EXPECT_TRUE(rig.planner->layout().borrowedBands.isEmpty()) << c.name;
        rig.request(0);
        rig.runMotion();
        EXPECT_EQ(rig.port.rect.width(), 1000) << c.name << ": closing gives nothing back";
        EXPECT_EQ(rig.mainWidth, 992) << c.name;
    }
}

TEST(DrawerExpansionPlanner, UserResizeEndsTheMotionAndForgetsTheBand)
{
    const struct {
        double change;
        bool userResize;
    } cases[] = {{0.5, false}, {0.6, true}, {380, true}};
    for (const auto& c : cases) {
        Rig rig(true);
        rig.request(320);
        rig.runMotion();
        // An update that the window manager did not cause (the motion is over).
        rig.port.userResize(rig.port.rect.width() + c.change);
        rig.planner->windowResized();
        EXPECT_EQ(rig.planner->layout().borrowedBands.isEmpty(), c.userResize) << c.change;
        if (c.userResize) {
            // The content's width is stored, not the frame's: the stored 1000, the drawer's 320 and the change.
            EXPECT_EQ(*rig.preferences->doubleValue(PreferenceKeys::mainWindowBaseWidth.name), 1320 + c.change);
            EXPECT_EQ(rig.port.rect.width(), 1328 + c.change);
        }
        const double widthBeforeClose = rig.port.rect.width();
        rig.request(0);
        rig.runMotion();
        EXPECT_EQ(rig.port.rect.width(), c.userResize ? widthBeforeClose : widthBeforeClose - 320) << c.change;
    }

    // During the opening motion, a resize in the user's live drag stops the motion with the drawer at 320.
    Rig rig(true);
    rig.request(320);
    rig.now += 0.05;
    rig.planner->tick();
    ASSERT_TRUE(rig.planner->isAnimating());
    rig.port.liveResize = true;
    rig.port.userResize(1200);
    rig.planner->windowResized();
    EXPECT_FALSE(rig.planner->isAnimating());
    EXPECT_FALSE(rig.planner->timerRunning());
    EXPECT_EQ(rig.drawerWidth, 320);
    EXPECT_EQ(rig.mainWidth, 1200 - 8 - 320);
    EXPECT_TRUE(rig.planner->layout().borrowedBands.isEmpty());
    EXPECT_EQ(*rig.preferences->doubleValue(PreferenceKeys::mainWindowBaseWidth.name), 1200 - 8);
}

TEST(DrawerExpansionPlanner, LateAnswersOfTheWindowManagerAreNotTheUsers)
{
    // The window takes every width we ask for, but announces it only later, after the motion has ended.
    Rig rig;
    QList<double> asked;
    rig.port.onSet = [&] { asked.append(rig.port.rect.width()); };
    rig.request(320);
    rig.runMotion();
    ASSERT_GT(asked.size(), 2);
    for (double width : asked) {
        rig.port.rect.setWidth(width);
        rig.planner->windowResized();
    }
    EXPECT_EQ(rig.planner->layout().borrowedBands, (QList<Band>{{0, 320}}));
    rig.request(0);
    rig.runMotion();
    EXPECT_EQ(rig.port.rect.width(), 1000);

    // A window just shown: its decorations are not known when the stored width is restored, and the answers
    // come with them, the first size after ours. Nothing is taken for the user's resize and stored.
    Rig shown(true, 1200);
    shown.port.decoration = 0;
    shown.planner->applyWidth();
    ASSERT_EQ(shown.port.rect.width(), 1200);
    shown.port.decoration = 8;
    // First the size the window was shown with, then the restored one.
    for (double frame : {1008.0, 1208.0}) {
        shown.port.rect.setWidth(frame);
        shown.planner->windowResized();
    }
    EXPECT_EQ(shown.preferences->doubleValue(PreferenceKeys::mainWindowBaseWidth.name), 1200)
        << "the width does not creep by the decorations at every launch";

    // The decorations announced long after any answer could still be ours (the window reports its frame
    // anew when it is hidden at quit): the content kept its width, so the user did nothing.
    Rig late(true, 1200);
    late.port.decoration = 0;
    late.planner->applyWidth();
    late.now += 60;
    late.port.decoration = 8;
    late.port.rect.setWidth(1208);
    late.planner->windowResized();
    EXPECT_EQ(late.preferences->doubleValue(PreferenceKeys::mainWindowBaseWidth.name), 1200);
    late.request(320);
    late.runMotion();
    EXPECT_EQ(late.planner->layout().borrowedBands, (QList<Band>{{0, 320}}));
}

TEST(DrawerExpansionPlanner, ClosingStopsAtTheMinimumWidth)
{
    Rig rig;
    rig.request(320);
    rig.runMotion();
    rig.port.minimum = 1200;
    rig.request(0);
    rig.runMotion();
    EXPECT_EQ(rig.port.rect.width(), 1200);
}

TEST(DrawerExpansionPlanner, ClosingMidOpeningGivesBackInFullFromTheCurrentWidths)
{
    Rig rig;
    rig.request(320);
    rig.now += 0.11;
    rig.planner->tick();
    const double windowMid = rig.port.rect.width();
    const double drawerMid = rig.drawerWidth;
    ASSERT_GT(windowMid, 1000);
    ASSERT_LT(windowMid, 1320);
    rig.request(0);
    rig.now += 1.0 / 60;
    rig.planner->tick();
    // The new motion starts where the old one stood.
    EXPECT_LE(rig.port.rect.width(), windowMid);
    EXPECT_LE(rig.drawerWidth, drawerMid);
    rig.runMotion();
    EXPECT_EQ(rig.port.rect.width(), 1000);
    EXPECT_EQ(rig.drawerWidth, 0);
}

TEST(DrawerExpansionPlanner, ReducedMotionMovesInOneStepWithoutATimer)
{
    Rig rig;
    bool timerStarted = false;
    rig.planner->timerChanged = [&](bool running) { timerStarted = timerStarted || running; };
    rig.request(320, true);
    EXPECT_FALSE(timerStarted);
    EXPECT_EQ(rig.port.rect.width(), 1320);
    EXPECT_EQ(rig.drawerWidth, 320);
    EXPECT_EQ(rig.reports.size(), 1);
}

TEST(DrawerExpansionPlanner, RestoresTheStoredWidthOnceWithinTheScreen)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> stored;
        double left;
        double minimum;
        double maximum;
        double width;
        double x;
    } cases[] = {
        // The stored width is the content's; the frame adds the 8 of the decorations.
        {std::nullopt, 100, 600, 100000, 1188, 100}, {0, 100, 600, 100000, 1188, 100},
        {-5, 100, 600, 100000, 1188, 100},           {nan, 100, 600, 100000, 1188, 100},
        {inf, 100, 600, 100000, 1188, 100},          {900, 100, 600, 100000, 908, 100},
        {5000, 100, 600, 100000, 1920, 0},    // the screen's width
        {1500, 100, 600, 1400, 1400, 100},    // the maximum
        {300, 100, 600, 100000, 600, 100},    // the minimum
        {1200, 1500, 600, 100000, 1208, 712}, // moved left to stay on screen
    };
    for (const auto& c : cases) {
        Rig rig(true, c.stored);
        rig.port.rect.moveLeft(c.left);
        rig.port.minimum = c.minimum;
        rig.port.maximum = c.maximum;
        rig.request(0);
        rig.planner->applyWidth();
        EXPECT_EQ(rig.port.rect.width(), c.width) << c.stored.value_or(-1);
        EXPECT_EQ(rig.port.rect.left(), c.x) << c.stored.value_or(-1);
        EXPECT_EQ(*rig.preferences->doubleValue(PreferenceKeys::mainWindowBaseWidth.name), c.width - 8);
    }

    // Once per window: a later stored value is not applied again.
    Rig rig(true, std::nullopt);
    rig.planner->applyWidth();
    rig.preferences->setDouble(PreferenceKeys::mainWindowBaseWidth.name, 700);
    rig.planner->applyWidth();
    EXPECT_EQ(rig.port.rect.width(), 1188);
}

TEST(DrawerExpansionPlanner, MaximisedOrWithoutPreferencesIsNeverRestoredNorRemembered)
{
    Rig zoomed(true, std::nullopt);
    zoomed.port.zoomed = true;
    zoomed.planner->applyWidth();
    zoomed.port.zoomed = false;
    zoomed.planner->applyWidth();
    EXPECT_EQ(zoomed.port.rect.width(), 1000);
    EXPECT_FALSE(zoomed.preferences->contains(PreferenceKeys::mainWindowBaseWidth.name));

    // A fixture run: nothing read or written, and resizes are tracked at once.
    Rig fixture;
    fixture.request(320);
    fixture.runMotion();
    fixture.port.userResize(1500);
    fixture.planner->windowResized();
    EXPECT_TRUE(fixture.planner->layout().borrowedBands.isEmpty());
}

TEST(DrawerExpansionPlanner, MainWidthIsWholeLogicalPixels)
{
    const struct {
        double client;
        double drawer;
        double main;
    } cases[] = {{992, 0, 992}, {992, 160.4, 832}, {992, 160.5, 832}, {992, 160.6, 831}, {991, 319.5, 672}};
    for (const auto& c : cases)
        EXPECT_EQ(DrawerExpansionPlanner::mainWidthFor(c.client, c.drawer), c.main) << c.drawer;
}
