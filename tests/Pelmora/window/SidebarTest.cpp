/*
 * Drives a real sidebar over a fixed file of three projects and five tasks and checks what its
 * rows show and do. Each test gets its own state and a shown sidebar, acts on them through the
 * state, the row methods or synthetic mouse and drag events, and runs the pending events where a
 * change has to travel from the state to the rows. The results are read back from the label
 * layout, colours, geometry, selection and accessibility interfaces. Expected values follow from
 * the fixture's tasks, so a change to that data shifts the counts in several tests.
 */
#include "window/Sidebar.h"
#include "FakeEntryPoints.h"
#include "WindowTestSupport.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/DragPayloads.h"
#include "window/NavRow.h"
#include "window/PlainSymbolButton.h"
#include "window/ProjectNavRow.h"
#include "window/TaskProjectDropDelegate.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;

namespace {

// Three projects with tasks spread over every list on 5 March 2025 (UTC).
struct SidebarFixture {
    // The number after each name sets the display order: Work, Home, Someday.
    veltrum::Project work = makeProject(QStringLiteral("Work"), 0);
    veltrum::Project home = makeProject(QStringLiteral("Home"), 1, QStringLiteral("#1F8A7A"));
    // The colour text is unreadable on purpose, so that this project's dot needs the fallback
    // colour.
    veltrum::Project empty = makeProject(QStringLiteral("Someday"), 2, QStringLiteral("not a colour"));
    veltrum::TodoFile file;

    SidebarFixture()
    {
        file.projects = {home, empty, work}; // file order differs from display order
        // Tests address these tasks by index: 1 is Slides, 2 is Review and 4 is Inbox one. A new
        // task belongs at the end, and it still alters the expected counts.
        file.tasks = {
            makeTask(QStringLiteral("Report"), work.id, QStringLiteral("2025-03-05")),
            makeTask(QStringLiteral("Slides"), work.id, QStringLiteral("2025-03-09")),
            makeTask(QStringLiteral("Review"), work.id),
            makeTask(QStringLiteral("Filed"), work.id, std::nullopt, true),
            makeTask(QStringLiteral("Inbox one")),
        };
    }
};

struct SidebarTest : ::testing::Test {
    // The file is loaded before the sidebar is built on the state. If the window is never exposed,
    // the fatal assertion here keeps the test body from running.
    void SetUp() override
    {
        Theme::install();
        harness.load(fixture.file);
        sidebar = std::make_unique<Sidebar>(*harness.state);
        sidebar->resize(Sidebar::columnWidth, 700);
        sidebar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    // The sidebar goes while the harness, and with it the state, still exists.
    void TearDown() override { sidebar.reset(); }

    AppState& state() { return *harness.state; }

    SidebarFixture fixture;
    WindowHarness harness;
    std::unique_ptr<Sidebar> sidebar;
};

// Tells at compile time whether the state has `enterSimpleMode`. It has to be a template: only
// with a dependent type does a missing member make the requires-expression false instead of
// stopping the build.
template <typename State> constexpr bool hasSimpleModeActions(State&)
{
    return requires(State & s)
    {
        s.enterSimpleMode();
    };
}

// Reads the text as laid out, not the number behind it, so a count of 0 that shows nothing comes
// back as an empty string.
QString trailing(NavRow* row)
{
    return row->labelLayout().trailingText;
}

} // namespace

TEST_F(SidebarTest, ListRowsShowTheirCountsAtTheTrailingEdgeAndNothingForZero)
{
    // Today: Report (due today). Upcoming: Slides. Inbox (no date): Review and Inbox one. Completed: Filed.
    EXPECT_EQ(trailing(sidebar->todayRow()), QStringLiteral("1"));
    EXPECT_EQ(trailing(sidebar->upcomingRow()), QStringLiteral("1"));
    EXPECT_EQ(trailing(sidebar->inboxRow()), QStringLiteral("2"));
    EXPECT_EQ(trailing(sidebar->completedRow()), QStringLiteral("1"));

    // Ticking the one upcoming task: the count goes with the edit, and 0 shows nothing.
    const veltrum::Uuid slides = fixture.file.tasks[1].id;
    // Slides is the only upcoming task, so finishing it takes Upcoming from 1 to 0 and Completed
    // from 1 (Filed) to 2.
    state().edit(slides, [](veltrum::TodoTask& task) {
        task.done = true;
        task.doneAt = utcInstant(2025, 3, 5);
    });
    pumpAll();
    // The count itself is 0, and neither place for a number, at the trailing edge or beside the
    // title, may show it.
    EXPECT_EQ(sidebar->upcomingRow()->count(), 0);
    EXPECT_TRUE(trailing(sidebar->upcomingRow()).isEmpty());
    EXPECT_TRUE(sidebar->upcomingRow()->labelLayout().inlineCountText.isEmpty());
    EXPECT_EQ(trailing(sidebar->completedRow()), QStringLiteral("2"));
}

TEST_F(SidebarTest, ProjectRowsFollowTheDisplayOrderWithTheirCountInline)
{
    // The file holds Home, Someday, Work; the rows must come out as Work, Home, Someday.
    const QList<ProjectNavRow*> rows = sidebar->projectRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Work"));
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Home"));
    EXPECT_EQ(rows[2]->title(), QStringLiteral("Someday"));

    const NavRow::Layout work = rows[0]->labelLayout();
    // Work has four tasks, but Filed is done, which leaves Report, Slides and Review.
    EXPECT_EQ(work.inlineCountText, QStringLiteral("(3)"));
    EXPECT_TRUE(work.trailingText.isEmpty());
    EXPECT_NEAR(work.inlineCount.left(), work.title.right() + NavRow::inlineCountSpacing, 0.01);
    // No open task: the name alone.
    EXPECT_TRUE(rows[1]->labelLayout().inlineCountText.isEmpty());

    // The dot: the project's colour, the fallback grey for a colour text that cannot be read.
    EXPECT_EQ(rows[1]->dotColor(), QColor(QStringLiteral("#1F8A7A")));
    EXPECT_EQ(rows[2]->dotColor(), QColor::fromRgb(hexFallback));
}

TEST_F(SidebarTest, LongProjectNameIsShortenedButItsCountStaysWhole)
{
    veltrum::Project work = fixture.work;
    const QString longName = QStringLiteral("A very long project name that cannot possibly fit in the sidebar");
    ProjectNavRow* row = sidebar->projectRow(work.id);
    ASSERT_NE(row, nullptr);
    work.name = longName;
    // The row is given a changed copy directly. The state still holds the short name, and no
    // events are run before the checks, so no refresh can put that name back.
    row->showProject(work, 3, false);
    const NavRow::Layout layout = row->labelLayout();
    EXPECT_EQ(row->title(), longName);
    // `title()` keeps the full name while `shownTitle` is the cut one, ending in the ellipsis
    // character U+2026.
    EXPECT_TRUE(layout.shownTitle.endsWith(QChar(0x2026))) << layout.shownTitle.toStdString();
    EXPECT_EQ(layout.inlineCountText, QStringLiteral("(3)"));
    const QFontMetricsF metrics(TextStyles::systemFont(13, QFont::Medium));
    // A width equal to the full advance of "(3)" shows that only the title gave way; the next
    // check keeps the count inside the row's inset.
    EXPECT_NEAR(layout.inlineCount.width(), metrics.horizontalAdvance(QStringLiteral("(3)")), 0.01);
    EXPECT_LE(layout.inlineCount.right(), row->width() - NavRow::horizontalInset + 0.01);
}

TEST_F(SidebarTest, ClickingARowSelectsItsList)
{
    // Today comes last because the sidebar starts on it: by then another list is selected, so this
    // click has to make a change too.
    const std::pair<NavRow*, ListSelection> lists[] = {
        {sidebar->upcomingRow(), ListSelection::upcoming()},
        {sidebar->inboxRow(), ListSelection::inbox()},
        {sidebar->completedRow(), ListSelection::completed()},
        {sidebar->todayRow(), ListSelection::today()},
    };
    for (const auto& [row, list] : lists) {
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        pumpAll();
        EXPECT_EQ(state().selection(), list);
        EXPECT_TRUE(row->isSelected());
    }

    // A project row goes through selectProject: the drawer opens on the project again.
    state().setDetailsClosed(true);
    ProjectNavRow* home = sidebar->projectRow(fixture.home.id);
    QTest::mouseClick(home, Qt::LeftButton, {}, home->rect().center());
    pumpAll();
    EXPECT_EQ(state().selection(), ListSelection::project(fixture.home.id));
    EXPECT_FALSE(state().detailsClosed());
    EXPECT_TRUE(home->isSelected());
    EXPECT_FALSE(sidebar->todayRow()->isSelected());
    // Theme colours are resolved against a widget, so the expected value is taken for this very
    // row.
    EXPECT_EQ(home->background(), Theme::accent().resolve(home));
}

TEST_F(SidebarTest, RowsReportTheSelectedStateToAccessibility)
{
    ProjectNavRow* work = sidebar->projectRow(fixture.work.id);
    // The selection is changed through the state, not by a click, so the rows have to pick it up
    // when the events run.
    state().selectProject(fixture.work.id);
    pumpAll();
    QAccessibleInterface* selected = QAccessible::queryAccessibleInterface(work);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->role(), QAccessible::Button);
    EXPECT_EQ(selected->text(QAccessible::Name), QStringLiteral("Work"));
    EXPECT_TRUE(selected->state().selected);
    EXPECT_EQ(selected->text(QAccessible::Description), QStringLiteral("Drop a task here to assign it to Work"));
    // Today was selected at the start, so this shows that the old row gives up its selected state.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(sidebar->todayRow())->state().selected);
    EXPECT_EQ(work->toolTip(),
              QStringLiteral("Drop a task to assign it · Drag to reorder · Select to edit in details"));
}

// Compares row pointers before and after an edit to a task of the same project. A refresh has to
// update the existing widget; a replacement would lose whatever the row holds for itself, such as
// being the target of a drag in progress.
TEST_F(SidebarTest, ProjectRowsAreKeptPerProjectAcrossRefreshes)
{
    ProjectNavRow* work = sidebar->projectRow(fixture.work.id);
    work->setDropTargeted(true);
    state().edit(fixture.file.tasks[2].id, [](veltrum::TodoTask& task) { task.title = QStringLiteral("Changed"); });
    pumpAll();
    EXPECT_EQ(sidebar->projectRow(fixture.work.id), work);
    // The drop state lives in the row and survives the redraw.
    EXPECT_TRUE(work->isDropTargeted());
}

// Goes through the looks of one row: a drop target while unselected has the selection fill, and
// once selected it has the accent fill with an outline on top. Home has no open task, so text at
// its trailing edge can only be the drop label.
TEST_F(SidebarTest, DropTargetLookKeepsTheSelectedFillUnderTheOutline)
{
    ProjectNavRow* home = sidebar->projectRow(fixture.home.id);
    EXPECT_EQ(home->dropLabel(), QStringLiteral("Move here"));
    home->setDropTargeted(true);
    EXPECT_EQ(home->labelLayout().trailingText, QStringLiteral("Move here"));
    EXPECT_EQ(home->background(), Theme::selection().resolve(home));
    // A new label shows at once on a row that is already a target, without running events.
    home->setDropLabel(QStringLiteral("Reorder"));
    EXPECT_EQ(home->labelLayout().trailingText, QStringLiteral("Reorder"));

    state().selectProject(fixture.home.id);
    pumpAll();
    EXPECT_EQ(home->background(), Theme::accent().resolve(home));
    // The outline is drawn over the accent: its ink shows at the row's edge.
    const QImage image = home->grab().toImage();
    // The sample is the middle of the top edge, away from the corners and the text. The size comes
    // from the image, not from the widget, so the point is in image pixels.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    EXPECT_EQ(edge.rgb(), Theme::accentInk().resolve(home).rgb());

    home->setDropTargeted(false);
    EXPECT_TRUE(home->labelLayout().trailingText.isEmpty());
}

// Runs both kinds of drop through the event handling of one row, first a task and then a project.
// The two share a state, so the reorder happens after Home has already gained its task.
TEST_F(SidebarTest, ProjectRowsTakeDroppedTasksAndProjects)
{
    ProjectNavRow* home = sidebar->projectRow(fixture.home.id);
    auto* delegate = home->findChild<TaskProjectDropDelegate*>();
    ASSERT_NE(delegate, nullptr);
    // Synthetic drags have no source; this one counts as a drag of the work row.
    ProjectNavRow* workRow = sidebar->projectRow(fixture.work.id);
    delegate->setSourceOf([workRow](const QDropEvent*) { return workRow; });
    // Sends an enter and then a move, the order Qt uses for a real drag, and returns whether the
    // row accepted the move. No events are run, so the highlight and label have to be up to date
    // as soon as the handlers return.
    const auto hover = [home](const QMimeData& mime, int y) {
        QDragEnterEvent enter(QPoint(40, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(home, &enter);
        QDragMoveEvent move(QPoint(40, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(home, &move);
        return move.isAccepted();
    };
    // Here the events are run, because the drop changes the state and the rows only show that
    // after a refresh.
    const auto drop = [home](const QMimeData& mime, int y) {
        QDropEvent event(QPointF(40, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(home, &event);
        pumpAll();
    };

    // Inbox one has no project and Home has no open task, so the drop must take Home's count from
    // 0 to 1.
    const veltrum::Uuid inboxTask = fixture.file.tasks[4].id;
    std::unique_ptr<QMimeData> task(TaskDragPayload{inboxTask}.mimeData());
    EXPECT_TRUE(hover(*task, 10));
    EXPECT_TRUE(home->isDropTargeted());
    EXPECT_EQ(trailing(home), QStringLiteral("Move here"));
    drop(*task, 10);
    EXPECT_FALSE(home->isDropTargeted());
    EXPECT_EQ(state().file().tasks[4].projectId, fixture.home.id);
    EXPECT_EQ(home->count(), 1);

    // Work (first) dropped on the lower half of Home (second) goes after it.
    std::unique_ptr<QMimeData> work(ProjectDragPayload{fixture.work.id}.mimeData());
    EXPECT_TRUE(hover(*work, 20));
    EXPECT_EQ(trailing(home), QStringLiteral("Place after"));
    drop(*work, 20);
    // The titles are collected from fresh rows after the drop: Work, Home, Someday has become
    // Home, Work, Someday.
    QStringList order;
    for (ProjectNavRow* row : sidebar->projectRows())
        order.append(row->title());
    EXPECT_EQ(order, (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Someday")}));
    EXPECT_FALSE(state().dropError());
}

// Presses, moves far enough to start a drag and lets go over the same row, then clicks it normally
// to show that no leftover drag state blocks the next click.
TEST_F(SidebarTest, DraggingAProjectRowIsNoClick)
{
    ProjectNavRow* home = sidebar->projectRow(fixture.home.id);
    const ListSelection before = state().selection();
    // Offscreen, the drag ends at once; what matters is that letting go afterwards selects nothing.
    QTest::mousePress(home, Qt::LeftButton, {}, QPoint(30, 18));
    // Built by hand so that the move reports the left button as held. From (30, 18) to (60, 20) is
    // 32 pixels counted along both axes, beyond Qt's default drag distance of 10.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), home->mapToGlobal(QPointF(60, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(home, &move);
    // The release lands inside the row, where a press and release without a drag would select the
    // project.
    QTest::mouseRelease(home, Qt::LeftButton, {}, QPoint(60, 20));
    pumpAll();
    EXPECT_EQ(state().selection(), before);
    EXPECT_FALSE(home->isDown());

    QTest::mouseClick(home, Qt::LeftButton, {}, QPoint(30, 18));
    pumpAll();
    EXPECT_EQ(state().selection(), ListSelection::project(fixture.home.id)) << "a plain click still selects";
}

TEST_F(SidebarTest, WithoutProjectsTheHeaderAndItsButtonStillShow)
{
    // The fixture's sidebar has projects, so this test builds its own on an empty file. The
    // harness is declared first and so outlives the sidebar.
    WindowHarness emptyHarness;
    emptyHarness.load(veltrum::TodoFile{});
    Sidebar empty(*emptyHarness.state);
    empty.resize(Sidebar::columnWidth, 600);
    empty.show();
    // The title and the button are found by object name, so renaming either object in the sidebar
    // breaks this test.
    auto* title = empty.findChild<QLabel*>(QStringLiteral("projectsTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("PROJECTS"));
    auto* button = empty.findChild<PlainSymbolButton*>(QStringLiteral("newProjectButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("New project"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("New project"));
    EXPECT_TRUE(empty.projectRows().isEmpty());
}

TEST_F(SidebarTest, EntryPointsShowOnlyOnceTheirPartsExist)
{
    // Nothing installed: no Simple Mode, Settings or account row.
    EXPECT_FALSE(sidebar->simpleModeRow()->isVisible());
    EXPECT_FALSE(sidebar->settingsRow()->isVisible());
    EXPECT_EQ(sidebar->accountRow(), nullptr);

    FakeEntryPoints fakes;
    fakes.installSimpleWindow(state());
    sidebar->setEntryPoints(fakes.sidebarEntryPoints(/*accountOrigin=*/false));
    NavRow* simple = sidebar->simpleModeRow();
    NavRow* settings = sidebar->settingsRow();
    ASSERT_TRUE(simple->isVisible());
    ASSERT_TRUE(settings->isVisible());
    EXPECT_EQ(simple->title(), QStringLiteral("Simple Mode"));
    EXPECT_EQ(settings->title(), QStringLiteral("Settings"));
    // Without an account service the Settings row follows the Simple Mode row directly.
    EXPECT_EQ(sidebar->accountRow(), nullptr);
    // `QRect::bottom()` is the last row of pixels inside the rectangle, hence the + 1. A row with
    // top 100 and height 30 has bottom 129, and the next one starts at 130 plus the spacing.
    EXPECT_EQ(settings->geometry().top(), simple->geometry().bottom() + 1 + Sidebar::rowSpacing);
    // Both end the column.
    EXPECT_EQ(settings->geometry().bottom() + 1, sidebar->height() - Sidebar::bottomInset);

    // The settings call is counted without running events in between, so the click has to reach it
    // directly; the simple window is checked only after the events have run.
    QTest::mouseClick(settings, Qt::LeftButton, {}, settings->rect().center());
    EXPECT_EQ(fakes.settingsOpened(), 1);
    QTest::mouseClick(simple, Qt::LeftButton, {}, simple->rect().center());
    pumpAll();
    // The click enters simple mode through the state, which presents the window (once the state has the
    // simple-mode actions).
    if (hasSimpleModeActions(state())) {
        EXPECT_EQ(fakes.simpleWindowsPresented(), 1);
    }
    // Neither ever looks selected or shows a number.
    for (NavRow* row : {simple, settings}) {
        EXPECT_FALSE(row->isSelected());
        EXPECT_TRUE(row->labelLayout().trailingText.isEmpty());
    }
    // Today is still selected after both clicks, so neither row acts as a list.
    EXPECT_EQ(state().selection(), ListSelection::today());
}

TEST_F(SidebarTest, AccountRowSitsBetweenSimpleModeAndSettingsWhileAnOriginIsConfigured)
{
    FakeEntryPoints fakes;
    fakes.installSimpleWindow(state());
    sidebar->setEntryPoints(fakes.sidebarEntryPoints(/*accountOrigin=*/true));
    QWidget* account = sidebar->accountRow();
    ASSERT_NE(account, nullptr);
    // The sidebar has to place the very widget it was handed, not one of its own.
    EXPECT_EQ(account, fakes.accountRow());
    pumpAll();
    // The account row's geometry is relative to its parent, while the two rows around it are
    // measured in the sidebar. Adding the parent's position brings all three into the same
    // coordinates.
    const QRect row = account->geometry().translated(account->parentWidget()->pos());
    // The account row has 4 pixels more than the normal spacing on either side, as this check and
    // the next one show.
    EXPECT_EQ(row.top(), sidebar->simpleModeRow()->geometry().bottom() + 1 + Sidebar::rowSpacing + 4);
    EXPECT_EQ(sidebar->settingsRow()->geometry().top(), row.bottom() + 1 + 4 + Sidebar::rowSpacing);

    // Setting the entry points again without an origin has to take the existing row away, not
    // merely avoid creating one.
    sidebar->setEntryPoints(fakes.sidebarEntryPoints(/*accountOrigin=*/false));
    EXPECT_EQ(sidebar->accountRow(), nullptr);
}

TEST_F(SidebarTest, BrandMarkKeepsItsPlaceWhileHiddenAndStaysOutOfAccessibility)
{
    const QRectF shown = sidebar->logoRectInWindow();
    EXPECT_EQ(shown.size(), QSizeF(Sidebar::logoSize, Sidebar::logoSize));
    EXPECT_EQ(shown.left(), Sidebar::sideInset + 8);
    EXPECT_EQ(shown.top(), Sidebar::topInset);

    auto* header = sidebar->findChild<QWidget*>(QStringLiteral("brandHeader"));
    ASSERT_NE(header, nullptr);
    const QPoint centre = sidebar->logoRectInWindow().center().toPoint();
    const QColor background = Theme::sidebar().resolve(sidebar.get());
    // First shows that the mark covers this pixel. Without that, finding the background there
    // after hiding it would prove nothing.
    EXPECT_NE(sidebar->grab().toImage().pixelColor(centre), background);

    sidebar->setHidesBrandLogo(true);
    // Hiding affects only the painting: the rectangle stays the same, so code that asks for the
    // logo's place still gets it.
    EXPECT_EQ(sidebar->logoRectInWindow(), shown);
    EXPECT_EQ(sidebar->grab().toImage().pixelColor(centre), background);
    auto* name = sidebar->findChild<QLabel*>(QStringLiteral("brandName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());

    // The header offers the name alone; the mark is painted, not a child.
    QAccessibleInterface* headerAccessible = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(headerAccessible, nullptr);
    ASSERT_EQ(headerAccessible->childCount(), 1);
    EXPECT_EQ(headerAccessible->child(0)->text(QAccessible::Name), QStringLiteral("Pelmora"));
}

TEST_F(SidebarTest, LogoRectangleIsInTheWindowsCoordinates)
{
    QWidget window;
    window.resize(600, 700);
    // A second sidebar on the same state, placed away from the window's corner. In the other tests
    // the sidebar is itself the window, where its own coordinates and the window's are the same
    // and a missing offset would go unnoticed.
    auto* placed = new Sidebar(*harness.state, &window);
    placed->move(40, 30);
    window.show();
    EXPECT_EQ(placed->logoRectInWindow().topLeft(), QPointF(40 + Sidebar::sideInset + 8, 30 + Sidebar::topInset));
}
