/*
 * Checks how a task's tag references become the chips and the "+n" count of a row. Some tests
 * resolve references against the known tags and read the help text. The others give
 * fitRowTagSummary plain numbers as chip widths and a fixed width per count character, so the
 * expected results don't depend on a font.
 */
#include "window/RowTagSummary.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Tag;
using veltrum::TaskTag;
using veltrum::TodoTask;

namespace {

// "+n" is 6 px per character in these tables; chips are as wide as given.
int countWidth(qsizetype count)
{
    return 6 * int(rowTagCountText(count).size());
}

// An entry without a value stands for a reference that did not resolve.
QList<std::optional<int>> widths(std::initializer_list<std::optional<int>> list)
{
    return QList<std::optional<int>>(list);
}

} // namespace

TEST(RowTagSummary, ResolvesReferencesInTheTasksOrderAndNamesThemInTheHelpText)
{
    const Tag priority = makeTag(1, QStringLiteral("Priority"), {QStringLiteral("P1"), QStringLiteral("P2")});
    const Tag area = makeTag(2, QStringLiteral("Area"), {QStringLiteral("Home")});
    TodoTask task = makeTask(10, QStringLiteral("Sort the post"));
    task.tags = {TaskTag{priority.id, priority.values[0].id}, TaskTag{area.id, area.values[0].id}};

    // The tags are passed in the opposite order to the task's references, so a result in tag order
    // would fail.
    const RowTagSummary summary = RowTagSummary::resolve(task, {area, priority});
    ASSERT_EQ(summary.referenceCount(), 2);
    EXPECT_EQ(summary.references[0]->value.name, QStringLiteral("P1"));
    EXPECT_EQ(summary.references[1]->tag.name, QStringLiteral("Area"));
    EXPECT_EQ(summary.helpText, QStringLiteral("Priority: P1 \u00B7 Area: Home"));
}

TEST(RowTagSummary, UnresolvedReferencesShowNothingAndLeaveTheHelpText)
{
    const Tag kept = makeTag(1, QStringLiteral("Where"), {QStringLiteral("Desk"), QStringLiteral("Shed")});
    TodoTask task = makeTask(10, QStringLiteral("Fix the lamp"));
    task.tags = {
        TaskTag{windowId(77), windowId(7701)}, // tag deleted
        TaskTag{kept.id, kept.values[0].id},   // resolves
        TaskTag{kept.id, windowId(9999)},      // value deleted
        TaskTag{kept.id, kept.values[1].id},   // resolves
    };
    const RowTagSummary summary = RowTagSummary::resolve(task, {kept});
    // Unresolved references keep an empty slot, so positions here match those in task.tags. The
    // help text skips them without a stray separator, and names a tag once for each of its
    // resolved values.
    EXPECT_FALSE(summary.references[0].has_value());
    EXPECT_TRUE(summary.references[1].has_value());
    EXPECT_FALSE(summary.references[2].has_value());
    EXPECT_EQ(summary.helpText, QStringLiteral("Where: Desk \u00B7 Where: Shed"));

    TodoTask none = makeTask(11, QStringLiteral("Gone"));
    none.tags = {TaskTag{windowId(77), windowId(7701)}};
    EXPECT_TRUE(RowTagSummary::resolve(none, {kept}).helpText.isEmpty());
}

TEST(RowTagSummary, NamesAreShownAsStored)
{
    const Tag odd = makeTag(1, QStringLiteral("<b>Tag</b>"), {QStringLiteral("a & b")});
    TodoTask task = makeTask(10, QStringLiteral("x"));
    task.tags = {TaskTag{odd.id, odd.values[0].id}};
    // The help text is plain: markup and ampersands come through unescaped.
    EXPECT_EQ(RowTagSummary::resolve(task, {odd}).helpText, QStringLiteral("<b>Tag</b>: a & b"));
}

TEST(RowTagSummary, FitsThreeTwoOneChipsThenTheCountAlone)
{
    // Five chips of 40: three with +2 need 3×40 + 12 + 3×4 = 144; two with +3 need 80 + 12 + 8 = 100; one
    // with +4 needs 40 + 12 + 4 = 56; below that only "+5" (12).
    const auto five = widths({40, 40, 40, 40, 40});
    struct FitCase {
        int offered;
        int limit;
        QList<qsizetype> chips;
        qsizetype count;
        int width;
    };
    // Rows sit on both sides of each boundary: 144 fits three chips, 143 does not. In the last row
    // nothing is offered, yet the count keeps its width of 12, so the resulting width can exceed
    // the offer.
    const FitCase cases[] = {
        {400, 3, {0, 1, 2}, 2, 144}, {144, 3, {0, 1, 2}, 2, 144}, {143, 2, {0, 1}, 3, 100}, {100, 2, {0, 1}, 3, 100},
        {99, 1, {0}, 4, 56},         {56, 1, {0}, 4, 56},         {55, 0, {}, 5, 12},       {0, 0, {}, 5, 12},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.offered);
        const RowTagSummaryFit fit = fitRowTagSummary(five, countWidth, c.offered);
        EXPECT_EQ(fit.limit, c.limit);
        EXPECT_EQ(fit.chips, c.chips);
        EXPECT_EQ(fit.count, c.count);
        EXPECT_EQ(fit.width, c.width);
    }
}

TEST(RowTagSummary, ThreeThatFitShowNoCount)
{
    const RowTagSummaryFit fit = fitRowTagSummary(widths({30, 30, 30}), countWidth, 200);
    EXPECT_EQ(fit.chips, (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(fit.count, 0);
    // 90 for the chips and two gaps of 4; with no count there is no third gap.
    EXPECT_EQ(fit.width, 98);
}

TEST(RowTagSummary, NeverOffersMoreThanTheMaximumWidth)
{
    // 3 × 68 + 2 × 4 = 212 would fit a wide row, but the summary never takes more than 210.
    const RowTagSummaryFit fit = fitRowTagSummary(widths({68, 68, 68}), countWidth, 1000);
    // Two chips remain, with "+1" beside them: 136 + 12 + 8 = 156.
    EXPECT_EQ(fit.limit, 2);
    EXPECT_EQ(fit.chips, (QList<qsizetype>{0, 1}));
    EXPECT_EQ(fit.count, 1);
    EXPECT_LE(fit.width, RowTagSummary::maxWidth);
}

TEST(RowTagSummary, AnUnresolvedFirstReferenceStillCountsTowardTheLimit)
{
    // A deleted first tag and three that resolve: two chips and +1 at limit three.
    const RowTagSummaryFit fit = fitRowTagSummary(widths({std::nullopt, 40, 40, 40}), countWidth, 210);
    EXPECT_EQ(fit.limit, 3);
    EXPECT_EQ(fit.chips, (QList<qsizetype>{1, 2}));
    // Slot 0 is used up by the deleted tag, so chips 1 and 2 are shown and only reference 3 is
    // counted. The deleted one appears neither as a chip nor in the count.
    EXPECT_EQ(fit.count, 1);
    EXPECT_EQ(fit.width, 40 + 40 + 12 + 2 * RowTagSummary::spacing);
}
