/*
 * Checks a flow layout that sets children side by side and starts a new row when the next one
 * would pass the given width. The arrange() function is tested with measuring functions in place
 * of widgets, so frames can be compared exactly. Other tests put real boxes inside a box layout
 * and a scroll area, change the window width and check that the height follows. With a spacing of
 * 6, three children of 100 end at 312, the limit that many of the numbers turn on.
 */
#include "tags/TagFlow.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pelmora;

namespace {

// A child of a fixed ideal size that takes any width offered; `wraps` doubles its height per extra line
// it needs when narrower than its ideal width, as a wrapping text would.
TagFlow::Measure child(qreal width, qreal height, bool wraps = false)
{
    // Without a proposal the answer is the ideal size; with one, the child takes that full width.
    // A wrapping 400 by 20 child offered 300 needs ceil(400 / 300) = 2 lines and becomes 300 by
    // 40. The proposal is a divisor there, so it has to be above zero.
    return [=](std::optional<qreal> proposed) -> QSizeF {
        if (!proposed)
            return QSizeF(width, height);
        const qreal lines = wraps ? std::ceil(width / *proposed) : 1;
        return QSizeF(*proposed, height * lines);
    };
}

struct ArrangeCase {
    const char* name;
    qreal width;
    QList<TagFlow::Measure> children;
    QSizeF size;
    QList<QRectF> frames;
};

} // namespace

TEST(TagFlowArrange, PlacesChildrenInRows)
{
    // The expected size has the offered width, not that of the longest row, and no spacing after
    // the last row. In the mixed case the fourth child would end at 168 + 250 = 418, past 300, so
    // it starts a row at 30 + 6 = 36 and the total is 56.
    const ArrangeCase cases[] = {
        {"two fit in 300, the third wraps 6 below",
         300,
         {child(100, 20), child(100, 20), child(100, 20)},
         {300, 46},
         {{0, 0, 100, 20}, {106, 0, 100, 20}, {0, 26, 100, 20}}},
        {"in 312 the third ends exactly at the edge",
         312,
         {child(100, 20), child(100, 20), child(100, 20)},
         {312, 20},
         {{0, 0, 100, 20}, {106, 0, 100, 20}, {212, 0, 100, 20}}},
        {"one pixel short of 312 wraps",
         311,
         {child(100, 20), child(100, 20), child(100, 20)},
         {311, 46},
         {{0, 0, 100, 20}, {106, 0, 100, 20}, {0, 26, 100, 20}}},
        {"a too-wide child is measured at the width and stands alone",
         300,
         {child(50, 20), child(400, 20, true), child(50, 20)},
         {300, 92},
         {{0, 0, 50, 20}, {0, 26, 300, 40}, {0, 72, 50, 20}}},
        {"mixed heights share the top edge; the next row starts below the tallest",
         300,
         {child(50, 20), child(50, 30), child(50, 10), child(250, 20)},
         {300, 56},
         {{0, 0, 50, 20}, {56, 0, 50, 30}, {112, 0, 50, 10}, {0, 36, 250, 20}}},
        {"no children", 300, {}, {300, 0}, {}},
        {"width 0 counts as 1: a row each",
         0,
         {child(10, 20), child(10, 20)},
         {1, 46},
         {{0, 0, 1, 20}, {0, 26, 1, 20}}},
        {"a negative width counts as 1", -40, {child(10, 20)}, {1, 20}, {{0, 0, 1, 20}}},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TagFlow::Arrangement result = TagFlow::arrange(c.width, 6, c.children);
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(result.frames, c.frames);
    }
}

TEST(TagFlowArrange, AnUnboundedWidthKeepsOneRowAndIsReported)
{
    const qreal infinite = std::numeric_limits<qreal>::infinity();
    const auto result = TagFlow::arrange(infinite, 6, {child(100, 20), child(5000, 30), child(100, 20)});
    EXPECT_EQ(result.size.width(), infinite);
    EXPECT_EQ(result.size.height(), 30);
    // The third child starts at 100 + 6 + 5000 + 6 = 5112.
    EXPECT_EQ(result.frames.value(2), QRectF(5112, 0, 100, 20));
}

namespace {

// A widget with a fixed preferred size that may be squeezed.
class Box : public QWidget {
public:
    Box(int width, int height) : m_hint(width, height) {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return {0, m_hint.height()}; }

private:
    QSize m_hint;
};

// Three 100×20 boxes and a 400×20 one in a flow with spacing 6, in a container whose width the tests
// change; a label follows the flow.
class FlowInLayouts : public ::testing::Test {
protected:
    QWidget* makeFlow()
    {
        auto* holder = new QWidget;
        flow = new TagFlow(holder, 6);
        for (int i = 0; i < 3; ++i) {
            boxes.append(new Box(100, 20));
            flow->addWidget(boxes.last());
        }
        boxes.append(new Box(400, 20));
        flow->addWidget(boxes.last());
        return holder;
    }

    // Gives the window a width, lets every layout settle and answers the flow's widget.
    void settle(QWidget& window, int width)
    {
        window.resize(width, 400);
        window.show();
        // Layout changes arrive as posted events, so geometry is read after they have been
        // delivered.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void expectRowsAt(int width)
    {
        SCOPED_TRACE(width);
        const QWidget* holder = flow->parentWidget();
        ASSERT_EQ(holder->width(), width);
        // 312 holds three boxes in a row; narrower widths wrap the third.
        const bool threeInRow = width >= 312;
        EXPECT_EQ(boxes[0]->geometry(), QRect(0, 0, 100, 20));
        EXPECT_EQ(boxes[1]->geometry(), QRect(106, 0, 100, 20));
        EXPECT_EQ(boxes[2]->geometry(), threeInRow ? QRect(212, 0, 100, 20) : QRect(0, 26, 100, 20));
        // The wide box has a row to itself. One row of 20 plus 6 puts it at 26; with the third box
        // wrapped there are two rows above it, so it starts at 52.
        const int wideTop = threeInRow ? 26 : 52;
        EXPECT_EQ(boxes[3]->geometry(), QRect(0, wideTop, std::min(400, width), 20));
        EXPECT_EQ(holder->height(), wideTop + 20);
        // QRect::bottom() is top + height - 1, hence the + 1. At 300 the holder is 72 high and the
        // label starts at 76; at 500 it is 46 high and the label starts at 50.
        EXPECT_EQ(after->geometry().top(), holder->geometry().bottom() + 1 + spacing);
    }

    TagFlow* flow = nullptr;
    QList<Box*> boxes;
    QLabel* after = nullptr;
    int spacing = 4;
};

} // namespace

TEST_F(FlowInLayouts, FollowsTheWidthOfABoxLayout)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(makeFlow());
    after = new QLabel(QStringLiteral("after"));
    column->addWidget(after);
    column->addStretch(1);

    settle(window, 300);
    expectRowsAt(300);
    settle(window, 500);
    expectRowsAt(500);
    // Going back must make the flow taller again, from 46 to 72, so a height kept from the wider
    // pass would show.
    settle(window, 300);
    expectRowsAt(300);
}

TEST_F(FlowInLayouts, FollowsTheWidthOfAScrollArea)
{
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With no frame and the scroll bars off, the
    // viewport is as wide as the window, so the exact widths hold.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(makeFlow());
    after = new QLabel(QStringLiteral("after"));
    column->addWidget(after);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    settle(window, 500);
    expectRowsAt(500);
    settle(window, 300);
    expectRowsAt(300);
}

TEST(TagFlowLayout, AnswersHeightForWidthAndAnOpenWidthOf280)
{
    QWidget holder;
    auto* flow = new TagFlow(&holder, 6);
    EXPECT_EQ(flow->sizeHint(), QSize(280, 0)) << "no children";
    flow->addWidget(new Box(100, 20));
    flow->addWidget(new Box(100, 20));
    flow->addWidget(new Box(100, 20));
    EXPECT_TRUE(flow->hasHeightForWidth());
    // At 280 two boxes fit, since they end at 206 and a third would end at 312; two rows give 20 +
    // 6 + 20 = 46.
    EXPECT_EQ(flow->sizeHint(), QSize(280, 46));
    EXPECT_EQ(flow->heightForWidth(312), 20);
    EXPECT_EQ(flow->heightForWidth(0), 20 * 3 + 6 * 2);
    flow->setContentsMargins(2, 3, 4, 5);
    EXPECT_EQ(flow->heightForWidth(318), 28) << "margins come off the width and add to the height";

    // A hidden child takes no place.
    flow->setContentsMargins(0, 0, 0, 0);
    flow->itemAt(1)->widget()->hide();
    // 206 is exactly two boxes and one gap. If the hidden box or its spacing still counted, a
    // second row would make this 46.
    EXPECT_EQ(flow->heightForWidth(206), 20);
}
