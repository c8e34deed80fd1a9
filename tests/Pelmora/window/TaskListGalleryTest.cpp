// Pictures of the task list pane (Today with a Completed section, Upcoming, an empty list, a list whose
// filter matches nothing), of the details drawer half and fully open, and of the project pane, light and
// dark, for looking at. Written to the gallery folder (see TestGallery.h).

#include "TestGallery.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "window/DetailsDrawer.h"
#include "window/DrawerCollapseButton.h"
#include "window/TaskList.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// Takes one picture per colour scheme, by forcing the scheme on the widget's window. The ASSERT
// returns from this helper alone, so it has to stay void, and the calling test goes on to its next
// picture.
void savePair(QWidget* widget, const QString& name)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(widget, scheme);
        // The change of scheme has to reach the widget before it is drawn, so waiting events run
        // first.
        pumpEvents();
        const QString path = saveGallery(
            widget, name + (scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        ASSERT_FALSE(path.isEmpty());
        // A floor in bytes is a rough sign that something was drawn; the look itself is judged by
        // eye.
        EXPECT_GT(QFileInfo(path).size(), 5000) << path.toStdString();
    }
    // An empty override lets go of the forced scheme, so the dark one does not stick to a widget
    // that is pictured again.
    Appearance::shared().setWindowOverride(widget, std::nullopt);
}

// Tasks get the ids 1 to 8 in row order. Five are due on 5 March 2025, two of them done, and three
// are due later, which fills Today, its Completed section and Upcoming from one file. Work holds
// four tasks, one of them done.
veltrum::TodoFile sampleFile()
{
    veltrum::TodoFile file;
    const veltrum::Project work{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0};
    file.projects = {work};
    // No task below is given a tag, so a filter on this one matches nothing.
    file.tags = {makeTag(50, QStringLiteral("Area"), {QStringLiteral("Home"), QStringLiteral("Office")})};
    const struct {
        const char* title;
        const char* due;
        bool done;
        bool inWork;
    } rows[] = {
        {"Call the plumber about the kitchen sink", "2025-03-05", false, false},
        {"A very long title that goes on and on to show how the row cuts it off at the end of the line "
         "instead of pushing the buttons away",
         "2025-03-05", false, true},
        {"Send the quarterly report", "2025-03-05", false, true},
        {"Water the plants", "2025-03-05", true, false},
        {"Book flights", "2025-03-05", true, true},
        {"Dentist", "2025-03-06", false, false},
        {"Pay rent", "2025-03-10", false, false},
        {"Renew passport", "2025-04-02", false, true},
    };
    int id = 1;
    for (const auto& r : rows) {
        TodoTask t = makeTask(id++, QString::fromUtf8(r.title));
        t.due = QString::fromLatin1(r.due);
        t.done = r.done;
        // A done task carries its time of completion too, here 9 o'clock on the sample day.
        if (r.done)
            t.doneAt = at(2025, 3, 5, 9);
        if (r.inWork)
            t.projectId = work.id;
        file.tasks.append(t);
    }
    return file;
}

} // namespace

TEST(TaskListGallery, PaneInEachState)
{
    Theme::install();
    WindowStateHarness harness;
    AppState& state = harness.load(sampleFile());
    state.setSelection(ListSelection::today());
    pumpEvents();
    TaskList pane(state, QStringLiteral("Today"));
    pane.resize(760, 640);
    pane.show();
    pumpEvents();
    savePair(&pane, QStringLiteral("task-list-today"));

    state.setSelection(ListSelection::upcoming());
    // The pane is handed its title along with the selection, so the two are changed together
    // before the picture.
    pane.setTitle(QStringLiteral("Upcoming"));
    pumpEvents();
    savePair(&pane, QStringLiteral("task-list-upcoming"));

    state.setSelection(ListSelection::inbox());
    pane.setTitle(QStringLiteral("Inbox"));
    state.toggleTagFilter(windowId(50), windowId(5002));
    pumpEvents();
    // Guards the picture: with a row left in view it would show the wrong state under this name.
    ASSERT_EQ(pane.content(), TaskList::Content::empty);
    savePair(&pane, QStringLiteral("task-list-filter-empty"));

    // A tag filter belongs to the selected list, so it is cleared while Inbox is still the current
    // one.
    state.clearTagFilter();
    state.setSelection(ListSelection::completed());
    pane.setTitle(QStringLiteral("Completed"));
    // Completed is emptied by toggling the two done sample tasks back to open.
    for (const TodoTask& t : state.file().tasks) {
        if (t.done)
            state.toggle(t.id, state.clock().now());
    }
    pumpEvents();
    ASSERT_EQ(pane.content(), TaskList::Content::empty);
    pane.resize(560, 420);
    savePair(&pane, QStringLiteral("task-list-empty"));
}

TEST(TaskListGallery, DrawerHalfAndFullyOpenWithTheProjectPane)
{
    Theme::install();
    WindowStateHarness harness;
    AppState& state = harness.load(sampleFile());
    state.selectProject(windowId(900));
    pumpEvents();
    // Selecting the project is enough to ask for the details; no task has to be selected.
    ASSERT_TRUE(state.showsDetails());

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* pane = new TaskList(state, QStringLiteral("Work"), &window);
    auto* drawer = new DetailsDrawer(state, &window);
    // The pane has the stretch and the drawer none, so the pane takes the width that the drawer
    // leaves.
    row->addWidget(pane, 1);
    row->addWidget(drawer);
    // The button stands outside the layout and is placed by hand below. Being made before the
    // window is shown, it appears together with it.
    auto* collapse = new DrawerCollapseButton(&window);
    window.resize(1000, 700);
    window.show();
    for (double width : {160.0, 320.0}) {
        drawer->setPresentedWidth(width);
        pumpEvents();
        // The drawer's x is right only after the layout has run for the new width, hence the pump
        // before this line.
        collapse->move(drawer->x() - DrawerCollapseButton::overlap, 60);
        // The button laps over the drawer's edge, so it must lie above its sibling widgets.
        collapse->raise();
        ASSERT_EQ(drawer->shows(), DetailsDrawer::Shows::project);
        savePair(&window, width < 320 ? QStringLiteral("drawer-half-open") : QStringLiteral("drawer-open"));
    }
}
