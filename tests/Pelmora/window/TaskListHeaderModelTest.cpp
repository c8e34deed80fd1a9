/*
 * Checks the values behind the list header without building a widget: the percentage, the counts
 * and their spoken form, the sentence under a filter, and which extra lines and symbol a list
 * gets. The helpers make a task list whose first tasks are done and pass it, with a fixed day and
 * a UTC calendar, through the model's make function. The tests then compare the fields of the
 * finished model, so the date text does not depend on the machine. The rules for the percentage,
 * the tile and the filter button are also called directly.
 */
#include "window/TaskListHeaderModel.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// For example tasks(2, 5) gives the ids 1 to 5, of which 1 and 2 are done.
QList<TodoTask> tasks(int done, int total)
{
    QList<TodoTask> list;
    for (int i = 0; i < total; ++i) {
        TodoTask task = makeTask(i + 1, QStringLiteral("t"));
        task.done = i < done;
        list.append(task);
    }
    return list;
}

// A negative base stands for "no filter": the whole list is then as long as the shown one.
TaskListHeaderModel model(const ListSelection& list, const QList<TodoTask>& shown, qsizetype base = -1,
                          qsizetype filterCount = 0)
{
    TaskListHeaderModel::Input input;
    input.list = list;
    // The input holds the address of the caller's list, so that list must outlive the call to
    // make.
    input.tasks = &shown;
    input.baseTaskCount = base < 0 ? shown.size() : base;
    input.filterCount = filterCount;
    input.today = at(2025, 3, 5, 10);
    input.calendar = veltrum::Calendar::utc();
    return TaskListHeaderModel::make(input);
}

} // namespace

// Goes through the rule and the finished model alike. 1 of 8 is 12.5 and becomes 13, 2 of 3
// becomes 67, and an empty list gives 0 instead of a division by zero.
TEST(TaskListHeaderModel, PercentRoundsTheDoubleQuotientHalfUp)
{
    struct PercentCase {
        int done;
        int total;
        int percent;
    };
    // 23 of 40 is 57.4999… as a double: 57, not the 58 of exact arithmetic.
    const PercentCase cases[] = {{1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {3, 3, 100}, {23, 40, 57}, {0, 0, 0}, {0, 5, 0}};
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        EXPECT_EQ(TaskListHeaderRules::percent(c.done, c.total), c.percent);
        const QList<TodoTask> shown = tasks(c.done, c.total);
        const TaskListHeaderModel m = model(ListSelection::inbox(), shown);
        EXPECT_EQ(m.percent, c.percent);
        EXPECT_EQ(m.percentText, QString::number(c.percent) + QLatin1Char('%'));
        // The fraction is the unrounded quotient, 0.125 for 1 of 8. The test guards the empty list
        // itself, since 0.0 / 0 would be NaN.
        EXPECT_DOUBLE_EQ(m.fraction, c.total ? double(c.done) / c.total : 0.0);
    }
}

// The counts come in two pieces, which joined read "1 / 3 Completed".
TEST(TaskListHeaderModel, CountsLineAndItsAccessibleValue)
{
    const QList<TodoTask> shown = tasks(1, 3);
    const TaskListHeaderModel m = model(ListSelection::today(), shown);
    EXPECT_EQ(m.countsDone, QStringLiteral("1"));
    EXPECT_EQ(m.countsRest, QStringLiteral(" / 3 Completed"));
    EXPECT_EQ(m.accessibleName, QStringLiteral("Completed"));
    EXPECT_EQ(m.accessibleValue, QStringLiteral("1 of 3 done"));
    // The sentence stays empty as long as no filter is active.
    EXPECT_TRUE(m.sentence.isEmpty());

    const QList<TodoTask> empty;
    const TaskListHeaderModel none = model(ListSelection::inbox(), empty);
    EXPECT_EQ(none.countsDone + none.countsRest, QStringLiteral("0 / 0 Completed"));
    EXPECT_EQ(none.percentText, QStringLiteral("0%"));
}

// The percentage is measured against the shown tasks: 2 of 5 is 40, while 2 of the 12 in the whole
// list would be 17.
TEST(TaskListHeaderModel, FilteredSentenceCountsShownAgainstTheWholeList)
{
    const QList<TodoTask> shown = tasks(2, 5);
    const TaskListHeaderModel m = model(ListSelection::inbox(), shown, 12, 1);
    EXPECT_TRUE(m.filterActive);
    EXPECT_EQ(m.sentence, QStringLiteral("2 of 5 done \u00B7 5 of 12 shown"));
    EXPECT_EQ(m.accessibleValue, m.sentence);
    EXPECT_EQ(m.percent, 40);

    const QList<TodoTask> nothing;
    // A filter that hides all 7 tasks is still a valid input: the sentence keeps the 7, and the
    // percentage is 0.
    const TaskListHeaderModel empty = model(ListSelection::inbox(), nothing, 7, 2);
    EXPECT_EQ(empty.sentence, QStringLiteral("0 of 0 done \u00B7 0 of 7 shown"));
    EXPECT_EQ(empty.percent, 0);
}

TEST(TaskListHeaderModel, EyebrowDateSubtitleAndSymbolByList)
{
    struct ListCase {
        const char* name;
        ListSelection list;
        bool eyebrow;
        bool date;
        bool subtitle;
        const char* symbol;
    };
    // The three flags say whether a line is present at all; the wording is checked after the loop.
    // A project shares its symbol with Inbox.
    const ListCase cases[] = {
        {"today", ListSelection::today(), false, true, false, "sun.max"},
        {"upcoming", ListSelection::upcoming(), false, false, false, "calendar"},
        {"inbox", ListSelection::inbox(), false, false, false, "tray"},
        {"completed", ListSelection::completed(), true, false, true, "checkmark.circle"},
        {"project", ListSelection::project(windowId(900)), true, false, false, "tray"},
    };
    const QList<TodoTask> none;
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskListHeaderModel m = model(c.list, none);
        EXPECT_EQ(m.eyebrow.has_value(), c.eyebrow);
        EXPECT_EQ(m.date.has_value(), c.date);
        EXPECT_EQ(m.subtitle.has_value(), c.subtitle);
        EXPECT_EQ(m.symbol, QString::fromLatin1(c.symbol));
    }
    // The date is month, dot, day without leading zeros, then the weekday. An optional without a
    // value never equals a string, so a missing date fails here too.
    EXPECT_EQ(model(ListSelection::today(), none).date, QStringLiteral("3.5 Wednesday"));
    EXPECT_EQ(model(ListSelection::completed(), none).subtitle, QStringLiteral("Everything you have finished"));
    EXPECT_EQ(model(ListSelection::completed(), none).eyebrow, QStringLiteral("Pelmora"));
}

TEST(TaskListHeaderModel, TileAndFilterButtonRules)
{
    // The bound is strict: 480 is still too narrow.
    EXPECT_FALSE(TaskListHeaderRules::showsIcon(480));
    EXPECT_TRUE(TaskListHeaderRules::showsIcon(481));

    EXPECT_FALSE(TaskListHeaderRules::showsFilterButton({}));
    EXPECT_FALSE(TaskListHeaderRules::showsFilterButton({makeTag(1, QStringLiteral("Empty"), {})}));
    // One tag with a value is enough, even next to a tag without any.
    EXPECT_TRUE(TaskListHeaderRules::showsFilterButton(
        {makeTag(1, QStringLiteral("Empty"), {}), makeTag(2, QStringLiteral("Area"), {QStringLiteral("Home")})}));
}
