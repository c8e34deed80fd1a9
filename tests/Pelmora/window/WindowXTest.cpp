// Real windows on the test run's X server with its window manager, driven by xdotool: dragging a task row
// and a project row onto the sidebar's project rows, and the window widening for the drawer, resized by the user.

#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/DrawerWindowExpansion.h"
#include "window/MainWindow.h"
#include "window/ProjectNavRow.h"
#include "window/RowListView.h"
#include "window/Sidebar.h"
#include "window/TaskList.h"
#include "window/TaskRow.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Runs xdotool without blocking the event loop: a drag runs its own loop inside a mouse event.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(30'000))
        return false;
    const bool finished = pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60'000);
    return finished && process.exitCode() == 0;
}

// Presses at `from` in `source`, moves in steps onto `to` in `target`, and lets go there.
bool drag(QWidget* source, QPoint from, QWidget* target, QPoint to)
{
    const QPoint start = source->mapToGlobal(from);
    const QPoint end = target->mapToGlobal(to);
    const auto n = [](int v) { return QString::number(v); };
    return xdotool({QStringLiteral("mousemove"),
                    QStringLiteral("--sync"),
                    n(start.x()),
                    n(start.y()),
                    QStringLiteral("mousedown"),
                    QStringLiteral("1"),
                    QStringLiteral("sleep"),
                    QStringLiteral("0.2"),
                    QStringLiteral("mousemove"),
                    n(start.x() + 15),
                    n(start.y() + 5),
                    QStringLiteral("sleep"),
                    QStringLiteral("0.3"),
                    QStringLiteral("mousemove"),
                    n(end.x()),
                    n(end.y() - 1),
                    QStringLiteral("sleep"),
                    QStringLiteral("0.3"),
                    QStringLiteral("mousemove"),
                    n(end.x()),
                    n(end.y()),
                    QStringLiteral("sleep"),
                    QStringLiteral("0.3"),
                    QStringLiteral("mouseup"),
                    QStringLiteral("1")});
}

} // namespace

TEST(WindowOnX, RealDragsOntoTheSidebarMoveATaskAndReorderProjects)
{
    Theme::install();
    WindowStateHarness harness;
    veltrum::TodoFile file;
    file.projects = {veltrum::Project{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
                     veltrum::Project{windowId(901), QStringLiteral("Home"), QStringLiteral("#1F8A7A"), 1},
                     veltrum::Project{windowId(902), QStringLiteral("Garden"), QStringLiteral("#4D7C0F"), 2}};
    file.tasks = {makeTask(1, QStringLiteral("Loose task"))};
    AppState& state = harness.load(file);
    state.setSelection(veltrum::ListSelection::inbox());

    MainWindowSetup setup;
    setup.launchCompleted = true;
    setup.clock = harness.clock;
    setup.timers = harness.timers;
    setup.reduceMotion = true;
    MainWindow window(state, std::move(setup));
    auto* list = new TaskList(state, window.listTitle());
    window.setTaskList(list);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    pumpEvents();
    const auto projectRow = [&](int id) { return window.sidebar()->projectRow(windowId(id)); };
    const auto order = [&] {
        QList<veltrum::Uuid> ids;
        for (const veltrum::Project& p : state.sortedProjects())
            ids.append(p.id);
        return ids;
    };

    TaskRow* task = list->rows()->taskRow(windowId(1));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(drag(task, QPoint(200, task->height() / 2), projectRow(901), QPoint(100, 10)));
    ASSERT_TRUE(pumpUntil([&] { return state.file().tasks[0].projectId == windowId(901); }, 10'000));
    EXPECT_FALSE(projectRow(901)->isDropTargeted()) << "the look goes with the drag";

    // Work dropped on the lower part of Garden goes after it.
    ASSERT_TRUE(drag(projectRow(900), QPoint(60, 18), projectRow(902), QPoint(100, 28)));
    ASSERT_TRUE(pumpUntil([&] { return order().last() == windowId(900); }, 10'000));
    EXPECT_EQ(order(), (QList<veltrum::Uuid>{windowId(901), windowId(902), windowId(900)}));
    pumpEvents();
    // Garden before Home through Home's upper part.
    ASSERT_TRUE(drag(projectRow(902), QPoint(60, 18), projectRow(901), QPoint(100, 5)));
    ASSERT_TRUE(pumpUntil([&] { return order().first() == windowId(902); }, 10'000));
    EXPECT_EQ(order(), (QList<veltrum::Uuid>{windowId(902), windowId(901), windowId(900)}));
    pumpEvents();
    EXPECT_EQ(window.sidebar()->projectRows().first(), projectRow(902)) << "the sidebar follows";
    EXPECT_FALSE(state.dropError());
    EXPECT_EQ(state.selection(), veltrum::ListSelection::inbox()) << "a drag is no click";
}

TEST(WindowOnX, DrawerWideningUnderTheWindowManager)
{
    Theme::install();
    QWidget window;
    window.setMinimumWidth(300);
    window.resize(500, 300);
    window.move(20, 20);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle()->isExposed(); }));
    pumpEvents();
    DrawerWindowExpansion expansion(&window, nullptr);
    pumpEvents();
    const int base = window.width();

    // Open in one step; the window manager answers later.
    expansion.setRequest(320, true);
    ASSERT_TRUE(pumpUntil([&] { return window.width() == base + 320; }, 10'000));
    pumpEvents();
    EXPECT_EQ(expansion.planner().layout().borrowedBands.size(), 1) << "late answers are not the user's resize";
    EXPECT_EQ(*expansion.mainWidth() + 320, window.width());

    // Close: exactly what was borrowed comes back.
    expansion.setRequest(0, true);
    ASSERT_TRUE(pumpUntil([&] { return window.width() == base; }, 10'000));

    // Open, then the user makes the window wider: closing leaves it as the user made it.
    expansion.setRequest(320, true);
    ASSERT_TRUE(pumpUntil([&] { return window.width() == base + 320; }, 10'000));
    pumpEvents();
    ASSERT_TRUE(xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(window.winId()),
                         QString::number(base + 400), QString::number(window.height())}));
    ASSERT_TRUE(pumpUntil([&] { return window.width() == base + 400; }, 10'000));
    pumpEvents();
    EXPECT_TRUE(expansion.planner().layout().borrowedBands.isEmpty());
    expansion.setRequest(0, true);
    pumpEvents();
    EXPECT_EQ(window.width(), base + 400);
    EXPECT_EQ(*expansion.mainWidth(), window.width());
}
