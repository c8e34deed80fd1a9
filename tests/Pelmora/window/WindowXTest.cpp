// Real windows on the test run's X server with its window manager, driven by xdotool: dragging a task row
// and a project onto a project row, and the window widening for the drawer, resized by the user.

#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/DragPayloads.h"
#include "window/DrawerWindowExpansion.h"
#include "window/TaskProjectDropDelegate.h"
#include "window/TaskRow.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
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

// A project that can be dragged, as the sidebar's project rows offer it.
class ProjectSource : public QWidget {
public:
    ProjectSource(veltrum::Uuid id, QWidget* parent) : QWidget(parent), m_id(id) {}

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        drag->setMimeData(ProjectDragPayload{m_id}.mimeData());
        drag->exec(Qt::MoveAction);
        m_dragging = false;
    }

private:
    veltrum::Uuid m_id;
    bool m_dragging = false;
};

} // namespace

TEST(WindowOnX, RealDragsMoveATaskAndReorderProjects)
{
    Theme::install();
    WindowStateHarness harness;
    veltrum::TodoFile file;
    file.projects = {veltrum::Project{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
                     veltrum::Project{windowId(901), QStringLiteral("Home"), QStringLiteral("#1F8A7A"), 1}};
    file.tasks = {makeTask(1, QStringLiteral("Loose task"))};
    AppState& state = harness.load(file);

    QWidget window;
    window.resize(600, 300);
    auto* row = new TaskRow(&window);
    TaskRowContext context;
    context.selection = veltrum::ListSelection::inbox();
    context.today = at(2025, 3, 5, 10);
    context.calendar = veltrum::Calendar::utc();
    row->setTask(file.tasks[0], std::nullopt, false, context);
    row->setGeometry(10, 10, 580, TaskRow::standardHeight());
    auto* homeSource = new ProjectSource(windowId(901), &window);
    homeSource->setGeometry(10, 100, 200, 36);
    auto* workRow = new QWidget(&window);
    workRow->setGeometry(10, 200, 300, 36);
    new TaskProjectDropDelegate(state, windowId(900), workRow, {});
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    pumpEvents();

    ASSERT_TRUE(drag(row, QPoint(200, 20), workRow, QPoint(100, 10)));
    ASSERT_TRUE(pumpUntil([&] { return state.file().tasks[0].projectId == windowId(900); }, 10'000));

    // Home dropped on the lower part of Work goes after it.
    ASSERT_TRUE(drag(homeSource, QPoint(50, 18), workRow, QPoint(100, 28)));
    ASSERT_TRUE(pumpUntil([&] { return state.sortedProjects().first().id == windowId(900); }, 10'000));
    EXPECT_EQ(state.sortedProjects().last().id, windowId(901));
    // Home before Work again through its upper part.
    ASSERT_TRUE(drag(homeSource, QPoint(50, 18), workRow, QPoint(100, 5)));
    ASSERT_TRUE(pumpUntil([&] { return state.sortedProjects().first().id == windowId(901); }, 10'000));
    EXPECT_FALSE(state.dropError());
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
