/*
 * Drives the whole task list pane over a real app state and checks both directions between them.
 * Clicks and keys go into the widgets and the tests read the state; changes made to the state are
 * followed by a pump of the event loop and a look at the rows, headings, messages and scroll
 * position. Most of the tests start from Pane, which loads a file, selects a list and shows the
 * widget. The loading test builds its own state over a fake store, so that it can hold the load
 * open. The last tests cover long lists, where a row has a widget only while it is near the
 * screen.
 */
#include "window/TaskList.h"
#include "FakeTaskStore.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/AddTaskField.h"
#include "window/CompletedSectionHeader.h"
#include "window/DayHeaderRow.h"
#include "window/RowListView.h"
#include "ui/StyledButton.h"
#include "window/TaskRow.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoFile;
using veltrum::TodoTask;

namespace {

// Due days are compared as year-month-day text. The tests of Today need the harness clock to stand
// on this day.
const QString todayKey = QStringLiteral("2025-03-05");

// Makes a task with the fields the list tests vary. No due day and no project are the defaults,
// and a {} passed for the due day means none as well.
TodoTask task(int id, const QString& title, bool done = false, std::optional<QString> due = std::nullopt,
              std::optional<veltrum::Uuid> project = std::nullopt)
{
    TodoTask t = makeTask(id, title);
    t.done = done;
    // A done task also gets a time of completion, the same for each, so that time does not tell
    // two of them apart.
    if (done)
        t.doneAt = at(2025, 3, 5, 9);
    t.due = std::move(due);
    t.projectId = project;
    return t;
}

veltrum::Project project(int id, const QString& name, int order)
{
    return veltrum::Project{windowId(id), name, QStringLiteral("#7048C9"), order};
}

// A shown task list over a real state on a temporary data folder.
struct Pane {
    // The file is loaded and the list selected before the widget exists, so the pane is built on a
    // settled state. A test that starts on another list sees no switch on the way.
    explicit Pane(const TodoFile& file, ListSelection list = ListSelection::inbox(), QSize size = {700, 600})
    {
        Theme::install();
        harness.load(file);
        harness.state->setSelection(list);
        pumpEvents();
        // The title stays "Inbox" whichever list is selected, so the tests that check wording with
        // the name in it work on the Inbox.
        pane = std::make_unique<TaskList>(*harness.state, QStringLiteral("Inbox"));
        pane->resize(size);
        pane->show();
        // Widgets in an inactive window do not get keyboard focus, and several tests check
        // hasFocus.
        pane->activateWindow();
        pumpEvents();
    }
    AppState& state() { return *harness.state; }
    RowListView* rows() const { return pane->findChild<RowListView*>(QStringLiteral("taskRows")); }
    QLineEdit* editor() const { return pane->findChild<QLineEdit*>(QStringLiteral("addTaskEditor")); }
    StyledButton* addButton() const { return pane->findChild<StyledButton*>(QStringLiteral("addTaskButton")); }
    // Looks the row up by object name, which holds the id in upper case. Gives nullptr for a task
    // without a row widget, such as one far outside the view.
    TaskRow* row(int id) const { return pane->findChild<TaskRow*>(QStringLiteral("taskRow-") + windowId(id).upper()); }
    // A header that exists but is hidden counts as absent, so a test can take nullptr to mean that
    // no section is on screen.
    CompletedSectionHeader* completed() const
    {
        auto* header = pane->findChild<CompletedSectionHeader*>(QStringLiteral("completedHeader"));
        return header && header->isVisible() ? header : nullptr;
    }
    // Titles of the task rows on screen, top to bottom, and "completed"/"day:<label>" for headings.
    QStringList shownLines() const
    {
        QList<QWidget*> widgets = rows()->liveWidgets();
        // The order of the live widgets says nothing about their place, so they are sorted by
        // their height on screen.
        std::sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList out;
        for (QWidget* widget : widgets) {
            // Live widgets reach beyond the viewport, up to a screen above and below. Those are
            // left out, as are hidden ones.
            if (!widget->isVisible() || widget->geometry().bottom() < 0 || widget->y() > rows()->viewport()->height())
                continue;
            // Three kinds of widget stand in the list; what is neither a task row nor a day
            // heading is taken for the Completed header.
            if (auto* row = qobject_cast<TaskRow*>(widget))
                out.append(row->task().title);
            else if (auto* day = qobject_cast<DayHeaderRow*>(widget))
                out.append(QStringLiteral("day:") + day->label());
            else
                out.append(QStringLiteral("completed"));
        }
        return out;
    }

    WindowStateHarness harness;
    // Declared after the harness and so destroyed before it: the pane is built on a reference to
    // the harness's state.
    std::unique_ptr<TaskList> pane;
};

// The lists are taken by value and moved into the file, so a test can pass braces or keep its own
// copy.
TodoFile fileOf(QList<TodoTask> tasks, QList<veltrum::Project> projects = {}, QList<veltrum::Tag> tags = {})
{
    TodoFile file;
    file.tasks = std::move(tasks);
    file.projects = std::move(projects);
    file.tags = std::move(tags);
    return file;
}

} // namespace

TEST(TaskList, SideInsetsFollowThePaneWidthWithStrictBounds)
{
    Pane p(fileOf({task(1, QStringLiteral("One"))}));
    // Pairs on both sides of each bound: 44 needs more than 844, 30 needs more than 580, and below
    // that it is 20. One pane goes through all the widths, so the inset has to be worked out again
    // on each resize.
    const struct {
        int width;
        int inset;
    } cases[] = {{845, 44}, {844, 30}, {581, 30}, {580, 20}, {400, 20}};
    for (const auto& c : cases) {
        p.pane->resize(c.width, 600);
        pumpEvents();
        EXPECT_EQ(p.pane->sideInset(), c.inset) << c.width;
        // The add field stands at the inset.
        EXPECT_EQ(p.pane->findChild<AddTaskField*>(QStringLiteral("addTaskField"))->x(), c.inset) << c.width;
    }
}

// Covers both ways to add, the Return key and the button, and what becomes of the typed text after
// each.
TEST(TaskList, AddFieldAddsKeepsFocusAndLeavesARefusedDraft)
{
    Pane p(fileOf({task(1, QStringLiteral("One"))}));
    QLineEdit* editor = p.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Add a task to Inbox"));
    EXPECT_EQ(editor->accessibleName(), QStringLiteral("New task"));

    // Blank: Add is disabled, Return reaches the state, which refuses; the spaces and the focus stay.
    QTest::mouseClick(editor, Qt::LeftButton);
    QTest::keyClicks(editor, QStringLiteral("   "));
    EXPECT_FALSE(p.addButton()->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(editor->text(), QStringLiteral("   "));
    EXPECT_TRUE(editor->hasFocus());
    // The refused draft must not leave a blank task behind in the file.
    EXPECT_EQ(p.state().file().tasks.size(), 1);

    // A real title: added, the field empties and keeps the focus, so typing goes on at once.
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("Buy milk"));
    EXPECT_TRUE(p.addButton()->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(editor->text(), QString());
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Bread"));
    // The typing just before went on without a new click into the field; this time the button does
    // the adding.
    QTest::mouseClick(p.addButton(), Qt::LeftButton);
    pumpEvents();
    QStringList titles;
    // The titles are searched and not compared by position, as the place of a new task is not the
    // matter here.
    for (const TodoTask& t : p.state().file().tasks)
        titles.append(t.title);
    EXPECT_TRUE(titles.contains(QStringLiteral("Buy milk")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Bread")));
    EXPECT_EQ(editor->text(), QString());
}

TEST(TaskList, DraftIsDroppedOnAListChangeAndKeptWhenARowIsSelected)
{
    Pane p(fileOf({task(1, QStringLiteral("One"))}));
    QLineEdit* editor = p.editor();
    QTest::mouseClick(editor, Qt::LeftButton);
    QTest::keyClicks(editor, QStringLiteral("half typed"));

    // Selecting a row takes the focus from the field; the draft stays.
    TaskRow* row = p.row(1);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
    pumpEvents();
    // Proves that the click reached the row, without which the check of the draft would say
    // nothing.
    EXPECT_EQ(p.state().selectedID(), windowId(1));
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_EQ(editor->text(), QStringLiteral("half typed"));

    p.state().setSelection(ListSelection::today());
    pumpEvents();
    EXPECT_EQ(editor->text(), QString());
    // Going back to Inbox shows that the draft is gone for good and not stored with its list.
    p.state().setSelection(ListSelection::inbox());
    pumpEvents();
    EXPECT_EQ(editor->text(), QString());

    // A focus request puts the cursor into the field.
    row->setFocus();
    // The request is a number, and a new value is the signal. Adding one to the current value
    // makes sure that it changes.
    p.state().setFocusAddTaskRequest(p.state().focusAddTaskRequest() + 1);
    pumpEvents();
    EXPECT_TRUE(editor->hasFocus());
}

// The section has a heading only if something is done, and stands after the open tasks. The second
// half folds it by key and by mouse and follows the state, the rows and the spoken value.
TEST(TaskList, CompletedSectionOfTodayShowsCountsAndFolds)
{
    const struct {
        const char* name;
        QList<TodoTask> tasks;
        QStringList lines;
    } cases[] = {
        {"all done",
         {task(1, QStringLiteral("A"), true, todayKey), task(2, QStringLiteral("B"), true, todayKey)},
         {QStringLiteral("completed"), QStringLiteral("A"), QStringLiteral("B")}},
        {"nothing done",
         {task(1, QStringLiteral("A"), false, todayKey), task(2, QStringLiteral("B"), false, todayKey)},
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"mixed",
         {task(1, QStringLiteral("A"), true, todayKey), task(2, QStringLiteral("B"), false, todayKey)},
         {QStringLiteral("B"), QStringLiteral("completed"), QStringLiteral("A")}},
    };
    for (const auto& c : cases) {
        // A new pane for each case, so no fold or scroll position carries over.
        Pane p(fileOf(c.tasks), ListSelection::today());
        EXPECT_EQ(p.shownLines(), c.lines) << c.name;
    }

    Pane p(fileOf({task(1, QStringLiteral("A"), true, todayKey), task(2, QStringLiteral("B"), true, todayKey),
                   task(3, QStringLiteral("C"), false, todayKey)}),
           ListSelection::today());
    CompletedSectionHeader* header = p.completed();
    ASSERT_NE(header, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(header);
    // The count in the name is that of the done tasks, 2 of the 3 in the list.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Completed, 2 tasks"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Expanded"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Collapse"));
    EXPECT_EQ(header->symbol(), QStringLiteral("chevron.down"));

    // Space folds (also as a repeated key), Return unfolds; the state keeps the key "today".
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Space);
    pumpEvents();
    EXPECT_TRUE(p.state().collapsedCompletedLists().contains(QStringLiteral("today")));
    // The heading stays when its rows are folded away, or there would be nothing left to unfold
    // them with.
    EXPECT_EQ(p.shownLines(), (QStringList{QStringLiteral("C"), QStringLiteral("completed")}));
    // Looked up again after the fold, since the list may have bound another widget in the
    // meantime.
    header = p.completed();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->symbol(), QStringLiteral("chevron.right"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header)->text(QAccessible::Value), QStringLiteral("Collapsed"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Expand"));
    // The focus must survive the rebuild of the rows; otherwise the next key would not reach the
    // heading.
    EXPECT_TRUE(header->hasFocus());

    // The last argument marks the press as auto-repeat, which QTest::keyClick has no argument for,
    // so the event is built and sent by hand.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(header, &repeat);
    // An ignored key event would travel on to the parent widget.
    EXPECT_TRUE(repeat.isAccepted());
    pumpEvents();
    EXPECT_FALSE(p.state().collapsedCompletedLists().contains(QStringLiteral("today")));

    // A click folds as well.
    QTest::mouseClick(p.completed(), Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(p.state().collapsedCompletedLists().contains(QStringLiteral("today")));
}

// Folds are stored under a key for each list, "project:" and the id in upper case, so folding Work
// must leave Home open.
TEST(TaskList, EachProjectFoldsItsOwnSection)
{
    const veltrum::Project work = project(900, QStringLiteral("Work"), 0);
    const veltrum::Project home = project(901, QStringLiteral("Home"), 1);
    // One open and one done task in each project, so both lists have a section to fold.
    Pane p(fileOf({task(1, QStringLiteral("W open"), false, {}, work.id),
                   task(2, QStringLiteral("W done"), true, {}, work.id),
                   task(3, QStringLiteral("H open"), false, {}, home.id),
                   task(4, QStringLiteral("H done"), true, {}, home.id)},
                  {work, home}),
           ListSelection::project(work.id));
    QTest::mouseClick(p.completed(), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(p.shownLines(), (QStringList{QStringLiteral("W open"), QStringLiteral("completed")}));
    EXPECT_TRUE(p.state().collapsedCompletedLists().contains(QStringLiteral("project:") + work.id.upper()));

    p.state().setSelection(ListSelection::project(home.id));
    pumpEvents();
    // The done row of Home is in view, although the section of Work was folded a moment ago.
    EXPECT_EQ(p.shownLines(),
              (QStringList{QStringLiteral("H open"), QStringLiteral("completed"), QStringLiteral("H done")}));
}

// Two tasks are in the Inbox throughout. What counts for the empty state is how many are left
// after the filter, and the message depends on whether a filter is active.
TEST(TaskList, EmptyStatesAreJudgedAfterTheFilter)
{
    veltrum::Tag area = makeTag(50, QStringLiteral("Area"), {QStringLiteral("Home"), QStringLiteral("Office")});
    TodoTask tagged = task(1, QStringLiteral("Tagged"));
    // The one tagged task carries Home, the first value; the filter below picks Office, the
    // second.
    tagged.tags.append(veltrum::TaskTag{area.id, area.values[0].id});
    Pane p(fileOf({tagged, task(2, QStringLiteral("Plain"), false, {}, std::nullopt)}, {}, {area}));

    // Only Office is selected: nothing matches.
    p.state().toggleTagFilter(area.id, area.values[1].id);
    pumpEvents();
    EXPECT_EQ(p.pane->content(), TaskList::Content::empty);
    auto* message = p.pane->findChild<QLabel*>(QStringLiteral("emptyMessage"));
    auto* clear = p.pane->findChild<QPushButton*>(QStringLiteral("clearFilterButton"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("No tasks match these tags."));
    EXPECT_TRUE(clear->isVisible());
    // The field names the value that a new task will get from the filter.
    EXPECT_EQ(p.editor()->placeholderText(), QStringLiteral("Add a task to Inbox · gets Office"));

    // Another list keeps its own filter when this one is cleared.
    p.state().setSelection(ListSelection::today());
    // Today gets its own filter, on Home, before the one of Inbox is cleared.
    p.state().toggleTagFilter(area.id, area.values[0].id);
    p.state().setSelection(ListSelection::inbox());
    pumpEvents();
    // Clearing goes through the button itself; the checks then read the pane and the state.
    QTest::mouseClick(clear, Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(p.pane->content(), TaskList::Content::list);
    EXPECT_TRUE(p.state().activeTagFilter().isEmpty());
    p.state().setSelection(ListSelection::today());
    pumpEvents();
    // Today's filter is still set, so the button cleared the filter of the current list and no
    // other.
    EXPECT_FALSE(p.state().activeTagFilter().isEmpty());

    // Without a filter: the plain message and no button.
    Pane empty(fileOf({}));
    EXPECT_EQ(empty.pane->content(), TaskList::Content::empty);
    EXPECT_EQ(empty.pane->findChild<QLabel*>(QStringLiteral("emptyMessage"))->text(),
              QStringLiteral("Nothing here. Enjoy the clear desk."));
    EXPECT_FALSE(empty.pane->findChild<QPushButton*>(QStringLiteral("clearFilterButton"))->isVisible());
}

TEST(TaskList, UpcomingUnderAFilterDropsDaysWithoutAMatch)
{
    veltrum::Tag area = makeTag(50, QStringLiteral("Area"), {QStringLiteral("Home")});
    TodoTask tomorrow = task(1, QStringLiteral("Tomorrow tagged"), false, QStringLiteral("2025-03-06"));
    tomorrow.tags.append(veltrum::TaskTag{area.id, area.values[0].id});
    TodoTask later = task(2, QStringLiteral("Later plain"), false, QStringLiteral("2025-03-09"));
    Pane p(fileOf({tomorrow, later}, {}, {area}), ListSelection::upcoming());
    // Two day headings and one task under each make four lines.
    EXPECT_EQ(p.shownLines().size(), 4);
    EXPECT_EQ(p.pane->findChildren<DayHeaderRow*>().size(), 2);

    p.state().toggleTagFilter(area.id, area.values[0].id);
    pumpEvents();
    const QStringList lines = p.shownLines();
    // The heading of 9 March goes with its only task, so one heading and one row are left.
    ASSERT_EQ(lines.size(), 2) << lines.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("day:")));
    EXPECT_EQ(lines[1], QStringLiteral("Tomorrow tagged"));
    EXPECT_NE(p.rows()->dayHeader(QStringLiteral("2025-03-06")), nullptr);
    // The list itself must have dropped the day; a heading merely scrolled out of view would not
    // do.
    EXPECT_EQ(p.rows()->dayHeader(QStringLiteral("2025-03-09")), nullptr);
}

// The fake store finishes a load only when told to, which keeps the state in loading for as long
// as the checks need.
TEST(TaskList, LoadingWinsOverEveryOtherContent)
{
    Theme::install();
    TestAppState rig(TestAppState::Options{.fakeStore = true});
    // The pointer is taken before the state is built; the test uses it later to finish the load.
    FakeTaskStore* store = rig.store.get();
    AppState& state = rig.build();
    state.setSelection(ListSelection::inbox());
    state.load();
    // The pane is made while the load is running, so it has to start in the loading state, not
    // switch to it.
    TaskList pane(state, QStringLiteral("Inbox"));
    pane.resize(600, 500);
    pane.show();
    pumpEvents();
    ASSERT_TRUE(state.isLoading());
    EXPECT_EQ(pane.content(), TaskList::Content::loading);
    // The header and the add field stay in place while loading.
    EXPECT_TRUE(pane.findChild<AddTaskField*>(QStringLiteral("addTaskField"))->isVisible());

    store->completeLoad(fileOf({task(1, QStringLiteral("One"))}));
    // The end of the load arrives through the event loop, so the test waits for the state and does
    // not read it right after the call.
    ASSERT_TRUE(pumpUntil([&] { return !state.isLoading(); }));
    pumpEvents();
    EXPECT_EQ(pane.content(), TaskList::Content::list);
}

// With 200 tasks in a pane 500 high, row 150 has no widget at first. The selection is made in the
// state, as another part of the window would do it.
TEST(TaskList, ASelectionMadeElsewhereScrollsItsRowIntoView)
{
    QList<TodoTask> tasks;
    for (int i = 1; i <= 200; ++i)
        tasks.append(task(i, QStringLiteral("Task %1").arg(i)));
    Pane p(fileOf(tasks), ListSelection::inbox(), {600, 500});
    QScrollBar* bar = p.rows()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    EXPECT_EQ(p.row(150), nullptr) << "no widget far below the screen";

    p.state().selectTask(windowId(150));
    pumpEvents();
    TaskRow* row = p.row(150);
    ASSERT_NE(row, nullptr);
    // The least scrolling that shows the row: it ends at the bottom edge.
    const QRect viewport = p.rows()->viewport()->rect();
    EXPECT_TRUE(viewport.contains(row->geometry())) << row->geometry().y();
    // A row that was below the view stops at the lower edge; centring it or moving it to the top
    // would fail here.
    EXPECT_EQ(row->geometry().bottom(), viewport.bottom());

    // A new task added in the field is selected by the state and comes into view at the top.
    QTest::mouseClick(p.editor(), Qt::LeftButton);
    QTest::keyClicks(p.editor(), QStringLiteral("Fresh"));
    QTest::keyClick(p.editor(), Qt::Key_Return);
    pumpEvents();
    // The id of the new task is not known in advance, so the row is found through the selection,
    // which must be set before it is read.
    ASSERT_TRUE(p.state().selectedID());
    TaskRow* fresh = p.pane->findChild<TaskRow*>(QStringLiteral("taskRow-") + p.state().selectedID()->upper());
    ASSERT_NE(fresh, nullptr);
    // The viewport rectangle from above still holds, as the pane is not resized in between.
    EXPECT_TRUE(viewport.contains(fresh->geometry()));
    EXPECT_EQ(fresh->task().title, QStringLiteral("Fresh"));

    // No selection scrolls nothing.
    const int before = bar->value();
    p.state().setSelectedID(std::nullopt);
    pumpEvents();
    // The view stays where it was and does not jump back to the top.
    EXPECT_EQ(bar->value(), before);
}

// The guard for long lists: widgets exist for the rows in view plus one screen above and below, whatever
// the number of tasks, and a change to one task binds no more than the rows on screen.
TEST(TaskList, LongListsKeepOnlyTheRowsNearTheScreenAlive)
{
    constexpr int count = 20000;
    QList<TodoTask> tasks;
    tasks.reserve(count);
    for (int i = 1; i <= count; ++i)
        tasks.append(task(i, QStringLiteral("Task %1").arg(i)));
    Pane p(fileOf(tasks), ListSelection::inbox(), {600, 700});
    RowListView* rows = p.rows();
    const int page = rows->viewport()->height();
    // From the top of one row to the top of the next: the height of a row and the gap after it.
    const int rowStep = TaskRow::standardHeight() + RowListView::spacing;
    // One screen above, the screen, one below, and a partial row at either end.
    const int limit = 3 * page / rowStep + 3;
    QScrollBar* bar = rows->verticalScrollBar();
    // The scroll range must span all the tasks although few have widgets. It is the content less
    // one page; a second page is left as tolerance for the estimate.
    ASSERT_GT(bar->maximum(), count * rowStep - 2 * page);

    int most = 0;
    // Steps of half a page bring each part of the list into view and check the limit there too,
    // not just at the ends.
    for (int value = 0; value <= bar->maximum(); value += page / 2) {
        bar->setValue(value);
        // The peak counts headings as well as task rows, while the limit on the next line is for
        // task rows alone.
        most = std::max(most, int(rows->liveWidgets().size()));
        ASSERT_LE(rows->liveTaskRowCount(), limit) << "at " << value;
    }
    // The loop can stop short of the end: with a maximum of 1000 and steps of 300 its last value
    // is 900. This jump makes sure that the last row is reached.
    bar->setValue(bar->maximum());
    EXPECT_NE(p.row(count), nullptr);
    // findChildren also finds hidden widgets kept for reuse, so rows that were dropped but never
    // used again would show up here.
    EXPECT_LE(int(p.pane->findChildren<TaskRow*>().size()), limit + 2) << "pooled widgets are reused";
    // The lower bound: a list that made too few widgets would pass the limits above without
    // filling the screen.
    EXPECT_GT(most, page / rowStep);

    // Ticking one task on screen rebinds at most the rows that are alive.
    rows->resetCounters();
    // The last task but one is on screen, as the list was scrolled to its end.
    p.state().toggle(windowId(count - 1), p.state().clock().now());
    pumpEvents();
    EXPECT_LE(rows->counters().taskRowBinds, rows->liveTaskRowCount());
    // At least one bind must happen, or the ticked row would go on showing its old state.
    EXPECT_GE(rows->counters().taskRowBinds, 1);
    // The change is met with the widgets at hand; no new row is built for it.
    EXPECT_EQ(rows->counters().taskRowsCreated, 0);
}
