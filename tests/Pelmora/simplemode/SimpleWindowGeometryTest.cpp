// The note's placement rules, in the lower-left, y-up system they are written in, with the numbers of the
// window's own rules; and the conversion from and to Qt's top-left system that every caller goes through.

#include "simplemode/SimpleWindowGeometry.h"

#include <gtest/gtest.h>

using namespace pelmora;
namespace Geometry = pelmora::SimpleWindowGeometry;

namespace {

// A 1280 × 800 screen whose bottom 25 px are taken by a panel of the desktop, bottom up.
const QRectF screenArea(0, 25, 1280, 775);

TEST(SimpleWindowGeometry, ConversionFlipsOnlyTheVerticalAxis)
{
    const BottomUpSpace space(800);
    // A window whose top is 40 px below the screen's top and 300 px high has its bottom 460 px up.
    EXPECT_EQ(space.fromQt(QRectF(100, 40, 400, 300)), QRectF(100, 460, 400, 300));
    EXPECT_EQ(space.toQt(QRectF(100, 460, 400, 300)), QRectF(100, 40, 400, 300));
    EXPECT_EQ(space.fromQt(QPointF(5, 0)), QPointF(5, 800));
    EXPECT_EQ(space.toQt(QPointF(5, 800)), QPointF(5, 0));
    // The whole screen maps onto itself, and the top-left reference of the second screen below it moves.
    EXPECT_EQ(space.fromQt(QRectF(0, 0, 1280, 800)), QRectF(0, 0, 1280, 800));
    EXPECT_EQ(space.fromQt(QRectF(0, 800, 1280, 800)), QRectF(0, -800, 1280, 800));
}

TEST(SimpleWindowGeometry, FirstPlacementSitsOnTheMainWindowCornerClampedIntoTheArea)
{
    struct Case {
        const char* name;
        std::optional<QRectF> main;
        QRectF area;
        QPointF origin;
    } cases[] = {
        {"inside", QRectF(100, 200, 1180, 500), screenArea, {100, 200}},
        {"near the right edge", QRectF(1100, 200, 600, 400), screenArea, {1280 - 288, 200}},
        {"near the top", QRectF(100, 700, 600, 400), screenArea, {100, 800 - 201}},
        {"left of the area", QRectF(-300, 200, 600, 400), screenArea, {0, 200}},
        {"below the area", QRectF(100, -50, 600, 400), screenArea, {100, 25}},
        {"below and left", QRectF(-10, 0, 600, 400), screenArea, {0, 25}},
        // The upper bounds come last: an area smaller than the panel keeps it flush with its right and top.
        {"area narrower than the panel",
         QRectF(500, 300, 600, 400),
         QRectF(400, 100, 200, 600),
         {400 + 200 - 288, 300}},
        {"area lower than the panel", QRectF(500, 300, 600, 400), QRectF(0, 250, 1280, 150), {500, 250 + 150 - 201}},
        {"no main window", std::nullopt, screenArea, {640 - 144, 25 + 775.0 / 2}},
        {"no main window on a small area", std::nullopt, QRectF(0, 0, 200, 100), {200 - 288, 100 - 201}},
        {"no screen", std::nullopt, QRectF(), {-288, -201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::firstOrigin(c.main, c.area), c.origin);
    }
}

TEST(SimpleWindowGeometry, HeightHasAFloorAndTheScreenLimitWins)
{
    struct Case {
        double reported;
        std::optional<double> area;
        double height;
    } cases[] = {
        {10.4, 775, 44},
        {43.2, 775, 44},
        {44, 775, 44},
        {44.01, 775, 45},
        {201, 775, 201},
        {700, 650, 650},
        {700, std::nullopt, 600},
        {599.5, std::nullopt, 600},
        {30, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(Geometry::panelHeight(c.reported, c.area), c.height);
    }
}

TEST(SimpleWindowGeometry, ResizeKeepsTheTopEdgeUntilTheBottomMeetsTheArea)
{
    // A panel whose top is at y = 300, 201 high: its bottom is at 99.
    const QRectF panel(40, 99, 288, 201);
    struct Case {
        const char* name;
        double height;
        std::optional<QRectF> area;
        QRectF frame;
    } cases[] = {
        {"shrinks", 120, screenArea, QRectF(40, 180, 288, 120)},
        {"grows while room is left", 260, screenArea, QRectF(40, 40, 288, 260)},
        {"grows until the bottom meets the area", 275, screenArea, QRectF(40, 25, 288, 275)},
        {"grows past it: the top moves up", 400, screenArea, QRectF(40, 25, 288, 400)},
        {"without a screen nothing stops it", 400, std::nullopt, QRectF(40, -100, 288, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::resizedFrame(panel, c.height, c.area), c.frame);
    }
    // A panel that was made wider by hand gets its own width back.
    EXPECT_EQ(Geometry::resizedFrame(QRectF(0, 100, 500, 100), 100, screenArea).width(), 288);
}

TEST(SimpleWindowGeometry, ProbePlacementAvoidsThePointer)
{
    const QSizeF size(288, 120);
    // Inset by 24: x from 24 to 1256, y from 49 to 776.
    const QPointF topRight(1256 - 288, 776 - 120);
    const QPointF bottomLeft(24, 49);
    struct Case {
        const char* name;
        QPointF pointer;
        std::optional<QPointF> origin;
    } cases[] = {
        {"pointer elsewhere", {640, 400}, topRight},
        {"pointer in the top-right corner", {1270, 790}, topRight},
        {"pointer over the top-right spot", {1200, 700}, bottomLeft},
        {"pointer on the spot's left and bottom edges", {968, 656}, bottomLeft},
        {"pointer just past the spot's right edge", {1256, 700}, topRight},
        {"pointer over the bottom-left spot", {100, 100}, topRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geometry::probeOrigin(screenArea, size, c.pointer), c.origin);
    }
    // A pointer inside both spots (an area too small to keep them apart) leaves the panel where it is.
    EXPECT_EQ(Geometry::probeOrigin(QRectF(0, 0, 340, 180), size, QPointF(40, 60)), std::nullopt);
}

} // namespace
