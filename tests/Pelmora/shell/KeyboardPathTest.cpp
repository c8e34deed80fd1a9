// The main window as a keyboard user meets it, in the program's own content: Tab follows the screen and
// rests only where a focus ring (or a caret) shows; the task list has the keyboard from the start and
// moves its selection with the arrow and page keys; a focused row is completed and deleted from the
// keyboard and through the accessibility tree.

#include "HostedContent.h"
#include "shell/ShellNeighbours.h"
#include "ui/ThemeButtonFocus.h"
#include "window/MainWindow.h"
#include "window/NavRow.h"
#include "window/RowListView.h"
#include "window/TaskRow.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Uuid;

namespace {

Uuid idOf(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The program's main content in its host, over forty Inbox tasks, two projects and a tag with a value
// (so the list header has its Filter button).
struct KeyboardWindow : HostedContent {
    KeyboardWindow()
        : HostedContent(
              true, [](AppState& s) { return programNeighbours().makeMainContent(s, {}); }, /*showNow=*/false)
    {
        host.resize(1180, 760);
        veltrum::TodoFile file;
        for (int p = 1; p <= 2; ++p) {
            veltrum::Project project;
            project.id = idOf(100 + p);
            project.name = QStringLiteral("Project %1").arg(p);
            project.color = QStringLiteral("#F2B705");
            project.order = p;
            file.projects.append(project);
        }
        veltrum::Tag tag;
        tag.id = idOf(200);
        tag.name = QStringLiteral("Area");
        tag.values.append(veltrum::TagValue{idOf(201), QStringLiteral("Home")});
        file.tags.append(tag);
        for (int i = 0; i < 40; ++i) {
            veltrum::TodoTask task;
            task.id = idOf(i + 1);
            task.title = QStringLiteral("Task %1").arg(i + 1, 2, 10, QLatin1Char('0'));
            task.createdAt = clock->now();
            file.tasks.append(task);
        }
        store->completeLoad(file);
        settle();
        state->setSelection(ListSelection::inbox());
        settle();
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        settle();
    }

    RowListView* rows() const { return content->findChild<RowListView*>(); }
    static QWidget* focus() { return QApplication::focusWidget(); }
    void key(Qt::Key k)
    {
        QTest::keyClick(focus(), k);
        settle();
    }
    // The row with the keyboard, if a row has it.
    static TaskRow* focusedRow() { return qobject_cast<TaskRow*>(focus()); }
};

QString describe(QWidget* widget)
{
    if (auto* row = qobject_cast<TaskRow*>(widget))
        return QStringLiteral("task:") + row->task().title;
    if (auto* nav = qobject_cast<NavRow*>(widget))
        return widget->objectName() + QLatin1Char(':') + nav->title();
    return widget->objectName();
}

// A stop shows where the keyboard is: the theme's ring on a control, or the caret of a text field.
bool showsFocus(QWidget* widget)
{
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
        return true;
    for (ThemeButtonFocus* ring : widget->window()->findChildren<ThemeButtonFocus*>())
        if (ring->control() == widget)
            return ring->isShown();
    return false;
}

} // namespace

TEST(KeyboardPath, TabFollowsTheScreenAndRestsOnlyWhereFocusShows)
{
    KeyboardWindow w;
    QWidget* today = w.content->findChild<QWidget*>(QStringLiteral("todayRow"));
    ASSERT_NE(today, nullptr);
    today->setFocus(Qt::TabFocusReason);
    // Round the window once with Tab, from Today back to Today.
    QStringList order;
    QList<QWidget*> seen;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(KeyboardWindow::focus(), Qt::Key_Tab);
        QWidget* now = KeyboardWindow::focus();
        ASSERT_NE(now, nullptr);
        ASSERT_FALSE(seen.contains(now)) << "Tab came back to " << describe(now).toStdString()
                                         << " early: " << order.join(QStringLiteral(", ")).toStdString();
        seen.append(now);
        order.append(describe(now));
        EXPECT_TRUE(now->isVisible()) << describe(now).toStdString();
        EXPECT_TRUE(showsFocus(now)) << "no focus ring on " << describe(now).toStdString();
        if (now == today)
            break;
    }
    ASSERT_EQ(seen.last(), today) << order.join(QStringLiteral(", ")).toStdString();
    const QStringList expectedStart = {
        QStringLiteral("upcomingRow:Upcoming"),   QStringLiteral("inboxRow:Inbox"),
        QStringLiteral("completedRow:Completed"), QStringLiteral("newProjectButton"),
        QStringLiteral("projectRow:Project 1"),   QStringLiteral("projectRow:Project 2"),
    };
    EXPECT_EQ(order.mid(0, expectedStart.size()), expectedStart) << order.join(QStringLiteral(", ")).toStdString();
    const auto at = [&](const QString& name) { return order.indexOf(name); };
    EXPECT_LT(at(QStringLiteral("projectRow:Project 2")), at(QStringLiteral("tagFilterButton")));
    EXPECT_LT(at(QStringLiteral("tagFilterButton")), at(QStringLiteral("addTaskEditor")));
    EXPECT_LT(at(QStringLiteral("addTaskEditor")), at(QStringLiteral("task:Task 01")));
    EXPECT_EQ(order.filter(QStringLiteral("task:")).size(), 1) << "the list is one stop";

    // Shift+Tab walks the same way back.
    QTest::keyClick(KeyboardWindow::focus(), Qt::Key_Backtab);
    EXPECT_EQ(KeyboardWindow::focus(), seen.at(seen.size() - 2));
}

TEST(KeyboardPath, TheListHasTheKeyboardFromTheStartAndItsKeysMoveTheSelection)
{
    KeyboardWindow w;
    RowListView* rows = w.rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(KeyboardWindow::focus(), nullptr);
    EXPECT_TRUE(KeyboardWindow::focus() == rows || rows->isAncestorOf(KeyboardWindow::focus()))
        << describe(KeyboardWindow::focus()).toStdString();

    struct Step {
        Qt::Key key;
        int selected; // task number
    };
    const Step steps[] = {
        {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_End, 40}, {Qt::Key_Up, 39}, {Qt::Key_Home, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        w.key(step.key);
        EXPECT_EQ(w.state->selectedID(), idOf(step.selected));
        TaskRow* row = KeyboardWindow::focusedRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->task().id, idOf(step.selected));
        EXPECT_GE(row->y(), 0);
        EXPECT_LE(row->y() + row->height(), rows->viewport()->height()) << "the row is in view";
    }
    w.key(Qt::Key_PageDown);
    ASSERT_TRUE(w.state->selectedID().has_value());
    const int paged = w.state->file().tasks.indexOf(
                          *std::find_if(w.state->file().tasks.cbegin(), w.state->file().tasks.cend(),
                                        [&](const veltrum::TodoTask& t) { return t.id == *w.state->selectedID(); })) +
                      1;
    EXPECT_GT(paged, 3) << "a page is more than a line";
    EXPECT_LT(paged, 40);
    // The first page went to the foot of the rows in view; the next one scrolls.
    w.key(Qt::Key_PageDown);
    EXPECT_GT(rows->verticalScrollBar()->value(), 0) << "Page Down scrolls";
    ASSERT_NE(KeyboardWindow::focusedRow(), nullptr);
    EXPECT_EQ(KeyboardWindow::focusedRow()->task().id, w.state->selectedID());
}

TEST(KeyboardPath, AFocusedRowIsCompletedAndDeletedFromTheKeyboardAndTheAccessibilityTree)
{
    KeyboardWindow w;
    w.key(Qt::Key_Home);
    TaskRow* row = KeyboardWindow::focusedRow();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->task().id, idOf(1));

    // Space completes; the done task leaves the Inbox and the next row takes the keyboard.
    w.key(Qt::Key_Space);
    const auto task = [&](int n) -> std::optional<veltrum::TodoTask> {
        for (const veltrum::TodoTask& t : w.state->file().tasks)
            if (t.id == idOf(n))
                return t;
        return std::nullopt;
    };
    ASSERT_TRUE(task(1).has_value());
    EXPECT_TRUE(task(1)->done);

    // Delete removes the focused task and hands the keyboard to the row now in its place.
    ASSERT_NE(KeyboardWindow::focusedRow(), nullptr);
    const Uuid deleted = KeyboardWindow::focusedRow()->task().id;
    w.key(Qt::Key_Delete);
    EXPECT_FALSE(std::any_of(w.state->file().tasks.cbegin(), w.state->file().tasks.cend(),
                             [&](const veltrum::TodoTask& t) { return t.id == deleted; }));
    ASSERT_NE(KeyboardWindow::focusedRow(), nullptr) << "the keyboard stays on a row";
    EXPECT_NE(KeyboardWindow::focusedRow()->task().id, deleted);
    EXPECT_TRUE(w.state->deletionNotice().has_value());

    // The accessibility tree offers the same two actions on the row.
    TaskRow* focused = KeyboardWindow::focusedRow();
    const Uuid next = focused->task().id;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QStringList names = actions->actionNames();
    ASSERT_TRUE(names.contains(QStringLiteral("Mark complete"))) << names.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(names.contains(QStringLiteral("Delete task")));
    actions->doAction(QStringLiteral("Mark complete"));
    KeyboardWindow::settle();
    const auto done = std::find_if(w.state->file().tasks.cbegin(), w.state->file().tasks.cend(),
                                   [&](const veltrum::TodoTask& t) { return t.id == next; });
    ASSERT_NE(done, w.state->file().tasks.cend());
    EXPECT_TRUE(done->done);
}
