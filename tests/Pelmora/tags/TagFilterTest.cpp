/*
 * Checks how tag filters are summarised, shown and cleared. One test runs the summary functions on
 * hand-built filters; the others use a fixture that loads a small task file into the application
 * state and selects the inbox. The views read that state: a click in the popover or the row
 * changes the filter, and the button, popover and row are then compared with it. The selected list
 * decides which filter a toggle changes, so the selection comes before the toggle.
 */
#include "tags/ActiveTagFilters.h"
#include "tags/TagFilterButton.h"
#include "shell/TagFilterPlacement.h"
#include "tags/TagFilterPopover.h"
#include "tags/TagFilterSummary.h"

#include "TagStateFixture.h"
#include "TestGallery.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "ui/Popover.h"
#include "window/TaskListHeader.h"
#include "window/TaskListHeaderModel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Tag;
using veltrum::TagFilter;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Area (Home, Work, Errands), Energy (Low, High) and Empty (no values); three open inbox tasks.
struct Tags {
    Tag area = makeTag(QStringLiteral("Area"), QStringLiteral("#2F5BBF"), 0,
                       {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Errands")});
    Tag energy = makeTag(QStringLiteral("Energy"), QStringLiteral("#B4307A"), 1,
                         {QStringLiteral("Low"), QStringLiteral("High")});
    Tag empty = makeTag(QStringLiteral("Empty"), QStringLiteral("#1F8A7A"), 2, {});

    // Matches the numbers 0, 1 and 2 given above. The fixture loads the same tags in reverse, so
    // an Area-first result there cannot come from file order.
    QList<Tag> sorted() const { return {area, energy, empty}; }
    QList<TodoTask> tasks() const
    {
        // Work is on two tasks, Home and Low on one each, Errands and High on none, which gives
        // the counts 2, 1 and 0.
        return {makeTask(QStringLiteral("one"),
                         {TaskTag{area.id, area.values[1].id}, TaskTag{energy.id, energy.values[0].id}}),
                makeTask(QStringLiteral("two"), {TaskTag{area.id, area.values[0].id}}),
                makeTask(QStringLiteral("three"), {TaskTag{area.id, area.values[1].id}})};
    }
};

TEST(TagFilterSummaryTest, DerivedValues)
{
    const Tags t;
    const QList<TodoTask> tasks = t.tasks();
    const TagFilterSummary::ValueCounts counts = TagFilterSummary::valueCounts(tasks);
    EXPECT_EQ(counts.value(t.area.id).value(t.area.values[0].id), 1);
    EXPECT_EQ(counts.value(t.area.id).value(t.area.values[1].id), 2);
    EXPECT_EQ(counts.value(t.area.id).value(t.area.values[2].id), 0) << "a value no task carries counts 0";
    EXPECT_EQ(counts.value(t.energy.id).value(t.energy.values[0].id), 1);

    QList<TodoTask> repeated = {makeTask(
        QStringLiteral("x"), {TaskTag{t.area.id, t.area.values[0].id}, TaskTag{t.area.id, t.area.values[0].id}})};
    EXPECT_EQ(TagFilterSummary::valueCounts(repeated).value(t.area.id).value(t.area.values[0].id), 1);

    const QList<Tag> listed = TagFilterSummary::popoverTags(t.sorted());
    ASSERT_EQ(listed.size(), 2) << "a tag without values is never listed";
    EXPECT_EQ(listed[0].id, t.area.id);

    struct Case {
        const char* what;
        QList<std::pair<Uuid, Uuid>> chosen; // in the order chosen
        QString areaChip;
        qsizetype count;
        qsizetype activeTags;
    };
    // Where two values of one tag are chosen, they run against the tag's own order: Errands then
    // Home must read as Home, Errands. The count adds up values while activeTags counts tags, so
    // Work, Home and High give 3 and 2. With nothing chosen the text is still the name, a colon
    // and a space.
    const QList<Case> cases = {
        {"nothing", {}, QStringLiteral("Area: "), 0, 0},
        {"two of one tag, chosen back to front",
         {{t.area.id, t.area.values[2].id}, {t.area.id, t.area.values[0].id}},
         QStringLiteral("Area: Home, Errands"),
         2,
         1},
        {"and one of another",
         {{t.area.id, t.area.values[1].id}, {t.area.id, t.area.values[0].id}, {t.energy.id, t.energy.values[1].id}},
         QStringLiteral("Area: Home, Work"),
         3,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TagFilter filter;
        for (const auto& [tag, value] : c.chosen)
            filter.values[tag].insert(value);
        EXPECT_EQ(filter.count(), c.count);
        EXPECT_EQ(TagFilterSummary::activeTags(t.sorted(), filter).size(), c.activeTags);
        EXPECT_EQ(TagFilterSummary::chipText(t.area, filter), c.areaChip);
        for (const auto& [tag, value] : c.chosen)
            EXPECT_TRUE(TagFilterSummary::isSelected(filter, tag, value));
        // Low is in none of the chosen lists. In the last case High of the same tag is chosen, so
        // selection has to be decided per value and not per tag.
        EXPECT_FALSE(TagFilterSummary::isSelected(filter, t.energy.id, t.energy.values[0].id));
    }
}

class TagFilterTest : public TagStateFixture {
protected:
    // The selection is set after the file is opened, and the pump lets pending events run before
    // the tasks are counted. The fatal assertion keeps a test body from running on a list without
    // its three tasks.
    void SetUp() override
    {
        TodoFile file;
        // The reverse of sorted(), which puts Area at index 2; the tooltip test renames it by that
        // index.
        file.tags = {t.empty, t.energy, t.area};
        file.tasks = t.tasks();
        open(file);
        state->setSelection(ListSelection::inbox());
        pump();
        ASSERT_EQ(state->baseTasks().size(), 3);
    }

    // The button and the row in a window, as the header places them.
    void showViews()
    {
        // The layouts make host the parent of the button and the row, so replacing or resetting
        // host deletes both, and the raw pointers are good just until then. Calling this again
        // builds a fresh pair over the same state.
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        auto* top = new QHBoxLayout;
        button = new TagFilterButton(state.get());
        top->addWidget(button);
        top->addStretch(1);
        column->addLayout(top);
        row = new ActiveTagFilters(state.get());
        column->addWidget(row);
        column->addStretch(1);
        host->resize(420, 200);
        activate(host.get());
    }
    void openPopover()
    {
        // A click while the popover is open would close it, so the button is clicked just when it
        // is closed. The assertion leaves this helper alone; the calling test goes on after a
        // failure.
        if (!button->showing())
            click(button);
        ASSERT_TRUE(button->showing());
        pump();
    }
    QAbstractButton* valueChip(const veltrum::TagValue& value) const
    {
        auto* chip = button->content()->findChild<QAbstractButton*>(QStringLiteral("filterValue-") + value.id.upper());
        EXPECT_NE(chip, nullptr);
        return chip;
    }
    QList<QAbstractButton*> activeChips() const
    {
        QList<QAbstractButton*> visible;
        for (QAbstractButton* chip : row->findChildren<QAbstractButton*>()) {
            // The name prefix leaves out the row's clear button. isVisible() also needs the
            // ancestors to be shown, so a chip in a hidden row does not count.
            if (chip->objectName().startsWith(QStringLiteral("activeFilter-")) && chip->isVisible())
                visible.append(chip);
        }
        return visible;
    }
    QAbstractButton* clearIn(QWidget* in, const char* name) const
    {
        return in->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    TagFilter filterOf(const ListSelection& list) const { return state->tagFilters().value(list); }

    Tags t;
    std::unique_ptr<QWidget> host;
    TagFilterButton* button = nullptr;
    ActiveTagFilters* row = nullptr;
};

TEST_F(TagFilterTest, ChoosingValuesChangesTheLookButNotTheCounts)
{
    showViews();
    EXPECT_EQ(button->activeCount(), 0);
    EXPECT_EQ(button->height(), 28);
    openPopover();
    EXPECT_FALSE(clearIn(button->content(), "clearFilter")->isEnabled());
    EXPECT_EQ(button->content()->findChild<QWidget*>(QStringLiteral("filterGroup-") + t.empty.id.upper()), nullptr);

    QAbstractButton* work = valueChip(t.area.values[1]);
    QAbstractButton* errands = valueChip(t.area.values[2]);
    EXPECT_EQ(work->accessibleDescription(), QStringLiteral("2"));
    EXPECT_EQ(errands->accessibleDescription(), QStringLiteral("0"));
    click(errands); // clickable at a count of 0
    click(work);
    click(valueChip(t.energy.values[1]));
    pump();
    EXPECT_TRUE(button->showing()) << "choosing leaves the popover open";
    // Values are counted here, not tags: Errands, Work and High make 3, while the row shows two
    // chips, one per tag.
    EXPECT_EQ(button->activeCount(), 3);
    EXPECT_TRUE(clearIn(button->content(), "clearFilter")->isEnabled());
    EXPECT_EQ(valueChip(t.area.values[1]), work) << "chips are kept across refreshes";
    EXPECT_EQ(work->accessibleDescription(), QStringLiteral("2")) << "counts ignore the tag filter";
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(work)->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(valueChip(t.area.values[0]))->state().selected);

    const QList<QAbstractButton*> chips = activeChips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Area: Work, Errands")) << "the tag's own order";
    EXPECT_EQ(chips[1]->text(), QStringLiteral("Energy: High"));
    EXPECT_EQ(row->height(), 28);

    // A chip of the row clears its tag alone, in this list alone.
    state->setSelection(ListSelection::today());
    // The toggle acts on the list selected at that moment, so Home goes into today's filter. Today
    // now holds 1 value and the inbox still 3.
    state->toggleTagFilter(t.area.id, t.area.values[0].id);
    state->setSelection(ListSelection::inbox());
    pump();
    // The first chip stands for Area and takes Work and Errands with it, which leaves High: the
    // count goes from 3 to 1.
    click(activeChips()[0]);
    pump();
    EXPECT_EQ(activeChips().size(), 1);
    EXPECT_EQ(button->activeCount(), 1);
    EXPECT_EQ(filterOf(ListSelection::today()).count(), 1) << "other lists keep their filters";

    click(clearIn(button->content(), "clearFilter"));
    pump();
    EXPECT_EQ(button->activeCount(), 0);
    EXPECT_TRUE(activeChips().isEmpty());
    EXPECT_EQ(filterOf(ListSelection::today()).count(), 1);

    click(valueChip(t.area.values[0]));
    pump();
    click(clearIn(row, "clearActiveFilters"));
    pump();
    EXPECT_TRUE(filterOf(ListSelection::inbox()).isEmpty());
    EXPECT_EQ(filterOf(ListSelection::today()).count(), 1);
}

TEST_F(TagFilterTest, ManageTagsClosesThePopoverBeforeTheSheetOpens)
{
    showViews();
    openPopover();
    QStringList events;
    QObject::connect(button->popover(), &Popover::closed, [&] { events.append(QStringLiteral("closed")); });
    QObject::connect(state.get(), &AppState::showsManageTagsChanged, [&] {
        events.append(state->showsManageTags() ? QStringLiteral("sheet") : QStringLiteral("no sheet"));
    });
    click(button->content()->findChild<QAbstractButton*>(QStringLiteral("manageTags")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("sheet")}));
    EXPECT_FALSE(button->showing());
}

TEST_F(TagFilterTest, AClickOnTheButtonWhileOpenOnlyCloses)
{
    showViews();
    openPopover();
    // Through the window system, so the popup sees the press first as it does for a person.
    QWindow* window = host->windowHandle();
    // host is the top-level widget, so a position in its coordinates is also one in its QWindow.
    const QPoint at = button->mapTo(host.get(), button->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    pump();
    EXPECT_FALSE(button->showing());

    click(button);
    EXPECT_TRUE(button->showing());
    // The header stops showing the button: the popover goes too, and it starts closed next time.
    button->hide();
    EXPECT_FALSE(button->showing());
    button->show();
    EXPECT_FALSE(button->showing());
}

TEST_F(TagFilterTest, ManyTagsScrollInsideThePopoverAndManyChipsSideways)
{
    TodoFile file = state->file();
    // With Area and Energy this makes 16 tags that have values, enough to pass the height cap of
    // the popover and the width of the 420 pixel window.
    for (int i = 0; i < 14; ++i) {
        file.tags.append(makeTag(QStringLiteral("Tag number %1 with a rather long name").arg(i),
                                 QStringLiteral("#2F5BBF"), 10 + i,
                                 {QStringLiteral("First value"), QStringLiteral("Second value")}));
    }
    open(file);
    state->setSelection(ListSelection::inbox());
    for (const Tag& tag : state->file().tags) {
        // Empty has no first value, and values[0] on an empty list is out of range.
        if (!tag.values.isEmpty())
            state->toggleTagFilter(tag.id, tag.values[0].id);
    }
    pump();
    showViews();
    openPopover();
    EXPECT_EQ(button->content()->groups()->height(), TagFilterPopover::maxGroupsHeight);
    EXPECT_EQ(button->content()->width(), TagFilterPopover::popoverWidth);
    button->popover()->hide(); // Qt drops wheel events outside an open popup

    ASSERT_GE(activeChips().size(), 10);
    QAbstractButton* first = activeChips()[0];
    EXPECT_EQ(first->toolTip().contains(QStringLiteral("Area: Home")), true);
    QScrollBar* bar = row->strip()->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    QWidget* viewport = row->strip()->viewport();
    // One notch down: the angle delta is -120 on the vertical axis and no pixel delta is given.
    // The event goes straight to the viewport, so the result does not depend on where the pointer
    // is.
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(bar->value(), 0) << "a vertical wheel scrolls sideways";
    QWidget* fade = row->findChild<QWidget*>(QStringLiteral("activeFilterFade"));
    EXPECT_EQ(fade->geometry().right(), viewport->width() - 1);
    EXPECT_EQ(fade->width(), ActiveTagFilters::fadeWidth);
}

TEST_F(TagFilterTest, TooltipsShowTheWholeTextLiterally)
{
    TodoFile file = state->file();
    // Index 2 is Area in the loaded order. The new name holds markup and an ampersand, which rich
    // text would interpret if they were passed on as they are.
    file.tags[2].name = QStringLiteral("<b>Area</b> & co");
    open(file);
    state->setSelection(ListSelection::inbox());
    state->toggleTagFilter(t.area.id, t.area.values[0].id);
    pump();
    showViews();
    ASSERT_EQ(activeChips().size(), 1);
    const QString tip = activeChips()[0]->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Area&lt;/b&gt; &amp; co: Home"))) << tip.toStdString();
    // Qt draws a tooltip as rich text when this function says so, and then turns the escapes back
    // into the typed characters. In plain text the escapes themselves would be visible, so both
    // checks belong together.
    EXPECT_TRUE(Qt::mightBeRichText(tip));
}

TEST_F(TagFilterTest, TheHeaderPlacesThemUnderItsRules)
{
    TaskListHeader header;
    placeTagFilters(header, state.get());
    // Makes the model from the state as it is at the call. The input takes the addresses of the
    // two local lists, so they must live until make() returns.
    auto model = [&] {
        const QList<TodoTask> tasks = state->tasks();
        const QList<Tag> tags = state->file().tags;
        TaskListHeaderModel::Input input;
        input.list = state->selection();
        input.tasks = &tasks;
        input.baseTaskCount = state->baseTasks().size();
        input.filterCount = state->activeTagFilter().count();
        input.tags = &tags;
        input.calendar = veltrum::Calendar::utc();
        return TaskListHeaderModel::make(input);
    };
    header.setContent(QStringLiteral("Inbox"), model());
    header.resize(600, header.heightForWidth(600));
    header.show();
    ASSERT_NE(qobject_cast<TagFilterButton*>(header.filterButton()), nullptr);
    EXPECT_TRUE(header.filterButton()->isVisible());
    EXPECT_FALSE(header.activeFilters()->isVisible());
    // The model is a snapshot, so a new one is made and passed in after the toggle. The row was
    // hidden at a filter count of 0 and appears at 1.
    state->toggleTagFilter(t.area.id, t.area.values[0].id);
    header.setContent(QStringLiteral("Inbox"), model());
    EXPECT_TRUE(header.activeFilters()->isVisible());
}

// The button, popover and row in both appearances, with long and CJK names and a narrow row.
TEST_F(TagFilterTest, Gallery)
{
    Theme::install();
    TodoFile file = state->file();
    file.tags.append(makeTag(QStringLiteral("作業の種類"), QStringLiteral("#1F8A7A"), 3,
                             {QStringLiteral("設計"), QStringLiteral("実装"), QStringLiteral("レビュー")}));
    file.tags.append(
        makeTag(QStringLiteral("A tag name that is long enough to be cut"), QStringLiteral("#1F8A7A"), 4,
                {QStringLiteral("A value name that does not fit on a chip line at all"), QStringLiteral("x")}));
    open(file);
    state->setSelection(ListSelection::inbox());
    for (const Tag& tag : state->file().tags) {
        for (const veltrum::TagValue& value : tag.values)
            state->toggleTagFilter(tag.id, value.id);
    }
    // A second toggle takes Errands out again, so the pictures have an unselected chip among the
    // selected ones.
    state->toggleTagFilter(t.area.id, t.area.values[2].id);
    pump();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        showViews();
        Appearance::shared().setWindowOverride(host.get(), scheme);
        host->resize(360, 80);
        openPopover();
        // The popover is a window of its own, so the scheme given to host is set on it as well.
        Appearance::shared().setWindowOverride(button->popover(), scheme);
        pump();
        EXPECT_FALSE(saveGallery(host.get(), QStringLiteral("tags-filter-row-") + suffix).isEmpty());
        EXPECT_FALSE(saveGallery(button->popover(), QStringLiteral("tags-filter-popover-") + suffix).isEmpty());
        // Deletes the button and row of this scheme before the next pass builds new ones; the
        // filters live in the state and carry over.
        host.reset();
    }
}

} // namespace
