// Pictures of the sidebar, its rows under a drag, the project pane and the New project sheet in both
// appearances, for looking at.

#include "TestGallery.h"
#include "WindowTestSupport.h"
#include "model/Project.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"
#include "window/DetailsDrawer.h"
#include "window/DragPayloads.h"
#include "window/NavRow.h"
#include "window/NewProjectSheet.h"
#include "window/ProjectDetail.h"
#include "window/ProjectNavRow.h"
#include "window/Sidebar.h"
#include "window/TaskProjectDropDelegate.h"

#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Builds the sample data for the pictures: two loose tasks, twelve numbered ones and a finished
// one. `projects` must lie between 0 and 3, because it indexes the three names directly; with 0 no
// task has a project.
veltrum::TodoFile galleryFile(int projects)
{
    const QStringList names{QStringLiteral("Work"), QStringLiteral("Personal errands and a rather long name"),
                            QStringLiteral("Home")};
    veltrum::TodoFile file;
    for (int i = 0; i < projects; ++i)
        file.projects.append(makeProject(names[i], i, veltrum::Project::palette()[i]));
    file.tasks.append(makeTask(QStringLiteral("Call the bank"), std::nullopt, QStringLiteral("2025-03-05")));
    file.tasks.append(makeTask(QStringLiteral("Inbox note")));
    // The tasks go round the projects in turn, and testing `projects > 0` first keeps `i %
    // projects` from dividing by zero. With three projects, tasks 0, 3, 6 and 9 go to the first
    // one, and these are also the dated ones, so the other two projects hold only undated tasks.
    for (int i = 0; i < 12; ++i)
        file.tasks.append(makeTask(QStringLiteral("Task %1").arg(i),
                                   projects > 0 ? std::optional(file.projects[i % projects].id) : std::nullopt,
                                   i % 3 == 0 ? std::optional(QStringLiteral("2025-03-07")) : std::nullopt));
    file.tasks.append(makeTask(QStringLiteral("Done"), std::nullopt, std::nullopt, true));
    return file;
}

// Saves the widget once per scheme, with a suffix on the name so the second picture does not
// replace the first. A failed save is recorded without stopping, so the dark picture is still
// tried after a light one fails, and the override is cleared at the end.
void saveBoth(QWidget* widget, const QString& name)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(widget, scheme);
        pumpAll();
        const QString path = saveGallery(
            widget, name + (scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
    }
    Appearance::shared().setWindowOverride(widget, std::nullopt);
}

} // namespace

TEST(SidebarGallery, ProjectsSelectionAndTheSheet)
{
    Theme::install();
    // Each count gets its own harness and sidebar. The sidebar is declared after the harness whose
    // state it is built on, so it is destroyed first.
    for (int projects : {0, 1, 3}) {
        WindowHarness harness;
        AppState& state = harness.load(galleryFile(projects));
        Sidebar sidebar(state);
        sidebar.resize(Sidebar::columnWidth, 620);
        sidebar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
        saveBoth(&sidebar, QStringLiteral("sidebar-%1-projects").arg(projects));

        if (projects == 3) {
            state.selectProject(state.sortedProjects()[1].id);
            pumpAll();
            // Keyboard focus on Inbox, a drop hovering over Home.
            keyboardFocusScope(&sidebar)->setVisible(true);
            sidebar.inboxRow()->setFocus(Qt::TabFocusReason);
            sidebar.projectRow(state.sortedProjects()[2].id)->setDropTargeted(true);
            pumpAll();
            saveBoth(&sidebar, QStringLiteral("sidebar-selected-project"));

            NewProjectSheet* sheet = sidebar.openNewProjectSheet();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            QTest::keyClicks(sheet->nameField(), QStringLiteral("Garden"));
            saveBoth(sheet, QStringLiteral("new-project-sheet"));
            // The sheet is dismissed and the events are run while the sidebar that opened it and
            // the harness still exist; both go at the end of this pass.
            sheet->reject();
            pumpAll();
        }
    }
}

// Puts a sidebar and a details drawer on one state, side by side in a plain window, so that each
// picture shows the row and the pane together. The project is selected before either is built, and
// the drawer must then show it.
TEST(SidebarGallery, RowsUnderADragAndTheProjectPane)
{
    Theme::install();
    WindowHarness harness;
    AppState& state = harness.load(galleryFile(3));
    const QList<veltrum::Project> projects = state.sortedProjects();
    state.selectProject(projects[0].id);
    pumpAll();

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* sidebar = new Sidebar(state, &window);
    auto* drawer = new DetailsDrawer(state, &window);
    drawer->setPresentedWidth(DetailsDrawer::contentWidth);
    drawer->setFixedWidth(DetailsDrawer::contentWidth);
    layout->addWidget(sidebar);
    layout->addWidget(drawer);
    // The layout has no margins or spacing, so the two widths add up to exactly the window's
    // width.
    window.resize(Sidebar::columnWidth + DetailsDrawer::contentWidth, 680);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pumpAll();
    ASSERT_EQ(drawer->shows(), DetailsDrawer::Shows::project);

    // A project dragged over the selected row's upper part, through the row's own drop handling.
    ProjectNavRow* target = sidebar->projectRow(projects[0].id);
    auto* delegate = target->findChild<TaskProjectDropDelegate*>();
    ASSERT_NE(delegate, nullptr);
    delegate->setSourceOf([sidebar](const QDropEvent*) { return sidebar; });
    // The drag events keep only a pointer to the data, so it has to outlive them.
    std::unique_ptr<QMimeData> mime(ProjectDragPayload{projects[2].id}.mimeData());
    QDragEnterEvent enter(QPoint(60, 8), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(target->isDropTargeted());
    saveBoth(&window, QStringLiteral("project-pane-row-place-before"));

    // A task over an unselected row; the pane with a blank name being typed.
    QDragLeaveEvent leave;
    // The events are sent by hand, so nothing else tells the first row that the drag has left it
    // before the second row is entered.
    QApplication::sendEvent(target, &leave);
    ProjectNavRow* other = sidebar->projectRow(projects[1].id);
    // Every row has its own delegate, so the source set on the first row does not count here.
    other->findChild<TaskProjectDropDelegate*>()->setSourceOf([sidebar](const QDropEvent*) { return sidebar; });
    std::unique_ptr<QMimeData> task(TaskDragPayload{state.file().tasks[0].id}.mimeData());
    QDragEnterEvent overOther(QPoint(60, 20), Qt::MoveAction, task.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(other, &overOther);
    ASSERT_TRUE(other->isDropTargeted());
    auto* pane = drawer->findChild<ProjectDetail*>();
    ASSERT_NE(pane, nullptr);
    pane->nameField()->setFocus(Qt::MouseFocusReason);
    // With the whole name selected, a single Backspace empties the field.
    pane->nameField()->selectAll();
    QTest::keyClick(pane->nameField(), Qt::Key_Backspace);
    pumpAll();
    saveBoth(&window, QStringLiteral("project-pane-row-move-here"));
}
