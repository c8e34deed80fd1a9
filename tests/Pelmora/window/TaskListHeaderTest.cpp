/*
 * Puts the header widget into a shown host window and checks what it displays, where its parts
 * stand and what a screen reader gets from it. Content reaches the widget as a finished model
 * through setContent; its size comes from place, which plays the part of the pane around it.
 * Several tests give the same header new content and look at it again, so they also cover the
 * update of labels, bar and accessible values already in use. The wrapping of long names is tested
 * on a title widget by itself.
 */
#include "window/TaskListHeader.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "ui/Theme.h"
#include "window/CompletionProgress.h"
#include "window/ListTitle.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// Builds the model for a header with the first tasks done; a negative base means that the shown
// tasks are the whole list. The default tags are a temporary that lasts until the end of the
// caller's full expression, so the address taken below is good during make.
TaskListHeaderModel headerModel(const ListSelection& list, int done, int total, qsizetype base = -1,
                                qsizetype filterCount = 0, const QList<veltrum::Tag>& tags = {})
{
    // Being static, the list outlives the call, but the next call refills it. Nothing may rely on
    // the tasks of an earlier model.
    static QList<TodoTask> shown;
    shown.clear();
    for (int i = 0; i < total; ++i) {
        TodoTask task = makeTask(i + 1, QStringLiteral("t"));
        task.done = i < done;
        shown.append(task);
    }
    TaskListHeaderModel::Input input;
    input.list = list;
    input.tasks = &shown;
    input.baseTaskCount = base < 0 ? total : base;
    input.filterCount = filterCount;
    input.tags = &tags;
    input.today = at(2025, 3, 5, 10);
    input.calendar = veltrum::Calendar::utc();
    return TaskListHeaderModel::make(input);
}

struct HeaderWindow {
    HeaderWindow()
    {
        Theme::install();
        // The host is the Qt parent and deletes the header, so the raw pointer needs no clean-up.
        // The theme is installed before the header is built.
        header = new TaskListHeader(&host);
        host.resize(700, 300);
        host.show();
    }
    // Gives the header the place it would have in a pane: 700 wide with insets of 30 leaves 640
    // for the header. The pane width is set first, so that the height is asked for with it already
    // known.
    void place(int paneWidth, int insets = 30)
    {
        header->setPaneWidth(paneWidth);
        const int width = paneWidth - 2 * insets;
        header->setGeometry(insets, 0, width, header->heightForWidth(width));
    }
    // Gives nullptr when no child has that name and type.
    template <typename T> T* find(const char* name) const { return header->findChild<T*>(QString::fromLatin1(name)); }

    QWidget host;
    TaskListHeader* header;
};

} // namespace

TEST(TaskListHeader, TheTileShowsOnlyOnPanesWiderThan480)
{
    HeaderWindow w;
    w.header->setContent(QStringLiteral("Today"), headerModel(ListSelection::today(), 0, 0));
    w.place(480, 20);
    EXPECT_FALSE(w.header->showsIcon());
    EXPECT_TRUE(w.header->tileRect().isNull());
    // The rule goes by the pane: the header itself is 441 wide here and the tile still shows.
    w.place(481, 20);
    EXPECT_TRUE(w.header->showsIcon());
    EXPECT_EQ(w.header->tileRect().size(), QSize(64, 64));
    // QRect::right() is the last pixel inside the rectangle, so the tile ends flush with the
    // header.
    EXPECT_EQ(w.header->tileRect().right(), w.header->width() - 1);
}

TEST(TaskListHeader, TextsOfEachList)
{
    HeaderWindow w;
    w.header->setContent(QStringLiteral("Today"), headerModel(ListSelection::today(), 1, 3));
    w.place(700);
    // isHidden asks whether the label itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(w.find<QLabel>("headerEyebrow")->isHidden());
    EXPECT_EQ(w.find<QLabel>("headerDate")->text(), QStringLiteral("3.5 Wednesday"));
    EXPECT_FALSE(w.find<QLabel>("headerDate")->isHidden());

    w.header->setContent(QStringLiteral("Completed"), headerModel(ListSelection::completed(), 2, 2));
    EXPECT_EQ(w.find<QLabel>("headerEyebrow")->text(), QStringLiteral("Pelmora"));
    EXPECT_TRUE(w.find<QLabel>("headerDate")->isHidden());
    EXPECT_EQ(w.find<QLabel>("headerSubtitle")->text(), QStringLiteral("Everything you have finished"));
    // With plain text set, QLabel does not guess at rich text, and markup would appear as it was
    // typed.
    for (const char* name : {"headerEyebrow", "headerDate", "headerSubtitle"})
        EXPECT_EQ(w.find<QLabel>(name)->textFormat(), Qt::PlainText) << name;
    // The title is a heading that reads the name alone, without its dot.
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(w.find<ListTitle>("headerTitle"));
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Completed"));
}

TEST(TaskListHeader, ALongNameWrapsWithItsDotOnTheLastWord)
{
    ListTitle title;
    title.setTitle(QStringLiteral("Renovation of the summer house by the lake"));
    const QStringList lines = title.wrappedLines(300);
    ASSERT_GT(lines.size(), 1);
    // Trimmed, because a wrapped line may end in a space.
    EXPECT_TRUE(lines.last().trimmed().endsWith(QStringLiteral("lake."))) << lines.last().toStdString();
    // At a width of 100000 the name fits on one line, which gives the height of a single line to
    // multiply.
    EXPECT_EQ(title.heightForWidth(300), lines.size() * title.heightForWidth(100000));
    // Markup in a name is drawn as typed.
    title.setTitle(QStringLiteral("<b>Work</b>"));
    EXPECT_EQ(title.wrappedLines(100000), QStringList{QStringLiteral("<b>Work</b>.")});
}

TEST(TaskListHeader, CompletionLineIsOneAccessibleElement)
{
    HeaderWindow w;
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 1, 3));
    w.place(700);
    auto* progress = w.find<CompletionProgress>("completionProgress");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(progress);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Completed"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("1 of 3 done"));
    // A screen reader meets one element, with no separate stops for the pieces of the line.
    EXPECT_EQ(element->childCount(), 0);

    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 2, 5, 12, 1));
    // The same interface object is asked again, so the value has to follow the new content.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("2 of 5 done \u00B7 5 of 12 shown"));
    EXPECT_EQ(progress->shownSentence(), QStringLiteral("2 of 5 done \u00B7 5 of 12 shown"));
}

TEST(TaskListHeader, BarIsEmptyAtNothingAndFullAtAll)
{
    HeaderWindow w;
    // The size is set before any content: the bar needs a width for the checks below.
    w.place(700);
    auto* progress = w.find<CompletionProgress>("completionProgress");
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 0, 0));
    EXPECT_EQ(progress->filledWidth(), 0);
    // The empty bar keeps its track; the fill alone shrinks to nothing.
    EXPECT_GT(progress->barRect().width(), 100);
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 3, 3));
    EXPECT_DOUBLE_EQ(progress->filledWidth(), progress->barRect().width());
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 1, 8));
    // The fill follows the exact fraction, 12.5 percent of the bar, not the rounded 13 of the
    // text.
    EXPECT_DOUBLE_EQ(progress->filledWidth(), progress->barRect().width() / 8);
}

TEST(TaskListHeader, FilterButtonOnlyWhileATagHasAValueAndChipsOnlyWhileFiltered)
{
    HeaderWindow w;
    auto* button = new QPushButton(QStringLiteral("Filter"));
    auto* chips = new QLabel(QStringLiteral("chips"));
    w.header->setFilterButton(button);
    w.header->setActiveFilters(chips);

    // A tag without values offers nothing to filter by, so the button stays away although there is
    // a tag.
    const QList<veltrum::Tag> valueless = {makeTag(1, QStringLiteral("Empty"), {})};
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 0, 2, -1, 0, valueless));
    w.place(700);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(chips->isHidden());
    // 640 is the width that place(700) gives, so both heights are measured for the same width.
    const int unfiltered = w.header->heightForWidth(640);

    const QList<veltrum::Tag> tags = {makeTag(1, QStringLiteral("Area"), {QStringLiteral("Home")})};
    w.header->setContent(QStringLiteral("Inbox"), headerModel(ListSelection::inbox(), 0, 2, 4, 1, tags));
    w.place(700);
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(chips->isHidden());
    // Beside the completion line, at its end; the chips under it.
    auto* progress = w.find<CompletionProgress>("completionProgress");
    EXPECT_EQ(button->geometry().right(), w.header->width() - 1);
    // As right() is the last pixel inside, at least 11 free pixels lie between the line and the
    // button.
    EXPECT_GE(button->x(), progress->geometry().right() + 12);
    EXPECT_GT(chips->y(), progress->geometry().bottom());
    // The height may shrink under the filter, but by less than 18, the sum of -26 and 8.
    EXPECT_GT(w.header->heightForWidth(640), unfiltered - 26 + 8);
}
