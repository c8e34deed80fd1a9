/*
 * Drives real row widgets in a shown window and checks what a user or a screen reader gets from
 * them. Most tests bind a task with setTask, send enter, leave or click events directly to the
 * widgets, and then read child widgets found by object name, emitted signals or grabbed pixels.
 * One test joins a row to an AppState to show that the row only asks for changes and has to be
 * bound again to reflect them. The last two cover the tag summary, alone and inside a row, as the
 * width shrinks.
 */
#include "window/TaskRow.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/PlainToolTip.h"
#include "ui/TagChipLabel.h"
#include "ui/Theme.h"
#include "window/RowLabel.h"
#include "window/TaskRowTags.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

const veltrum::Instant today = at(2025, 3, 5, 10);

// The defaults, no tags and the Inbox list, suit tests that are not about either. The day and
// calendar are fixed, so due labels do not depend on when the test runs.
TaskRowContext context(const QList<veltrum::Tag>& tags = {}, ListSelection list = ListSelection::inbox())
{
    TaskRowContext c;
    c.tags = tags;
    c.selection = list;
    c.today = today;
    c.calendar = veltrum::Calendar::utc();
    return c;
}

// Delivers a pointer entry without moving the real pointer. The centre is given in widget, window
// and screen coordinates; a row 620 wide placed at x = 10 gets 310 locally and 320 in its window.
void enter(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
}

// Undoes enter. A leave event has no position, so the plain event type is enough.
void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Names of every accessible descendant, as a screen reader walks the tree.
void collectNames(QAccessibleInterface* iface, QStringList& names)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        // Each name is added before its own descendants, so the list is in tree order. The
        // starting widget's own name is not in it.
        names.append(child->text(QAccessible::Name));
        collectNames(child, names);
    }
}

// Flattens the accessible tree below the widget, so a test can ask whether a button is reachable
// without knowing how deep it sits. Qt keeps the interface, so it is not deleted here.
QStringList accessibleChildNames(QWidget* widget)
{
    QStringList names;
    collectNames(QAccessible::queryAccessibleInterface(widget), names);
    return names;
}

// A row in a shown window, as the list holds it.
struct RowWindow {
    RowWindow()
    {
        // The theme is installed before any widget is made, since the row is built and painted
        // with it.
        Theme::install();
        host.resize(640, 80);
        row = new TaskRow(&host);
        row->setGeometry(10, 10, 620, TaskRow::standardHeight());
        // Shown after the row exists, so the row becomes visible with its parent. Otherwise
        // isVisible on the buttons would be false whatever the hover state.
        host.show();
    }
    // Finds a button by its object name. The result is null if the row has none by that name, so
    // callers assert before using it.
    QAbstractButton* button(const char* name) const
    {
        return row->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    QWidget host;
    // Owned by host through Qt's parent link and deleted with it; do not delete it separately.
    TaskRow* row;
};

} // namespace

TEST(TaskRow, HoverButtonsExistOnlyWhileThePointerIsOverTheRow)
{
    RowWindow w;
    w.row->setTask(makeTask(1, QStringLiteral("Water the plants")), std::nullopt, false, context());
    QSignalSpy toggled(w.row, &TaskRow::toggleRequested);
    QSignalSpy deleted(w.row, &TaskRow::deleteRequested);
    QAbstractButton* complete = w.button("completeButton");
    QAbstractButton* remove = w.button("deleteButton");
    ASSERT_NE(complete, nullptr);
    ASSERT_NE(remove, nullptr);
    // Measured before hovering, to be compared once the buttons are showing.
    const int titleWidth = w.row->findChild<RowLabel*>(QStringLiteral("taskTitle"))->width();

    // Not hovered: hidden (place kept), disabled, and not among the row's accessible children.
    EXPECT_FALSE(complete->isVisible());
    EXPECT_FALSE(complete->isEnabled());
    EXPECT_FALSE(accessibleChildNames(w.row).contains(QStringLiteral("Mark complete")));
    // The click goes to the row itself at the spot where the hidden button sits, so neither the
    // button nor the row may take it as a toggle.
    const QPoint overComplete = complete->mapTo(w.row, complete->rect().center());
    QTest::mouseClick(w.row, Qt::LeftButton, {}, overComplete);
    EXPECT_EQ(toggled.count(), 0);

    enter(w.row);
    EXPECT_TRUE(w.row->isHovering());
    EXPECT_TRUE(complete->isVisible());
    EXPECT_TRUE(complete->isEnabled());
    EXPECT_EQ(complete->size(), QSize(32, 34));
    EXPECT_EQ(complete->toolTip(), QStringLiteral("Mark complete"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete task"));
    EXPECT_TRUE(accessibleChildNames(w.row).contains(QStringLiteral("Mark complete")));
    EXPECT_TRUE(accessibleChildNames(w.row).contains(QStringLiteral("Delete task")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(complete)->text(QAccessible::Value),
              QStringLiteral("Not completed"));
    // The buttons appear in their reserved place: the title does not move or shrink.
    EXPECT_EQ(w.row->findChild<RowLabel*>(QStringLiteral("taskTitle"))->width(), titleWidth);
    // Clicks go straight to the buttons. Nothing is connected that would change the task, so the
    // row remains bound to the open one.
    QTest::mouseClick(complete, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    // The count is asserted first because first() on an empty spy is not allowed. The signal
    // carries the id of the task and not the task itself.
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.first().first().value<veltrum::Uuid>(), windowId(1));
    EXPECT_EQ(deleted.count(), 1);

    leave(w.row);
    EXPECT_FALSE(complete->isVisible());
    EXPECT_FALSE(accessibleChildNames(w.row).contains(QStringLiteral("Delete task")));
}

TEST(TaskRow, AccessibilityActionsCompleteAndReopenATaskOfTheState)
{
    // Declared before the row window and so destroyed after it. The connected lambda refers to the
    // harness and its state, which must outlive the row that emits.
    WindowStateHarness harness;
    veltrum::TodoFile file;
    file.tasks = {makeTask(1, QStringLiteral("File the taxes"))};
    AppState& state = harness.load(file);
    state.setSelection(ListSelection::inbox());
    ASSERT_EQ(state.tasks().size(), 1) << state.loadError().value_or(QString()).toStdString();

    RowWindow w;
    // Completes the circle that the row leaves open: it emits the id, and the state does the
    // toggling with the harness's clock.
    QObject::connect(w.row, &TaskRow::toggleRequested, &state,
                     [&](const veltrum::Uuid& id) { state.toggle(id, harness.clock->now()); });
    QSignalSpy deleted(w.row, &TaskRow::deleteRequested);
    // The row keeps what it was last given and does not watch the state, so each change has to be
    // followed by a new bind before its labels are checked.
    const auto bind = [&] {
        w.row->setTask(state.file().tasks.first(), std::nullopt, false, context({}, state.selection()));
    };
    bind();
    // The actions below must work without hover, because a screen reader has no pointer to bring
    // up the buttons.
    ASSERT_FALSE(w.row->isHovering());

    // Fetched once and used across rebinding, since Qt keeps one interface for the widget while it
    // lives.
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(w.row)->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Only the first two names are compared, so further actions may follow them, but these two
    // must stay in front.
    EXPECT_EQ(actions->actionNames().mid(0, 2), (QStringList{"Mark complete", "Delete task"}));
    actions->doAction(QStringLiteral("Mark complete"));
    EXPECT_TRUE(state.file().tasks.first().done);

    bind();
    // The first action now names the opposite step, as the task bound to the row is done.
    EXPECT_EQ(actions->actionNames().first(), QStringLiteral("Mark not done"));
    actions->doAction(QStringLiteral("Mark not done"));
    EXPECT_FALSE(state.file().tasks.first().done);

    // Only the spy listens to this signal. The row reports the wish to delete and passes the id
    // on.
    actions->doAction(QStringLiteral("Delete task"));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.first().first().value<veltrum::Uuid>(), windowId(1));
}

TEST(TaskRow, ASelectedRowKeepsItsFillUnderThePointer)
{
    RowWindow w;
    w.row->setTask(makeTask(1, QStringLiteral("Plan the week")), std::nullopt, true, context());
    // A point four pixels from the left edge at half height, used for every reading so that the
    // pixels can be compared.
    const QPoint probe(4, w.row->height() / 2);
    const QRgb selectedColour = w.row->grab().toImage().pixel(probe);
    enter(w.row);
    // With both states true the selection wins, and the pixel must stay exactly the same.
    EXPECT_EQ(w.row->highlight(), TaskRow::Highlight::selection);
    EXPECT_EQ(w.row->grab().toImage().pixel(probe), selectedColour);

    // No leave event comes in between, so the row has to remember the pointer while it was
    // selected and fall back to the hover fill.
    w.row->setTask(makeTask(1, QStringLiteral("Plan the week")), std::nullopt, false, context());
    EXPECT_EQ(w.row->highlight(), TaskRow::Highlight::hover);
    EXPECT_NE(w.row->grab().toImage().pixel(probe), selectedColour);
    leave(w.row);
    EXPECT_EQ(w.row->highlight(), TaskRow::Highlight::none);
}

TEST(TaskRow, UserTextShowsLiterallyInTheRowAndItsTooltip)
{
    // One string serves as title, project name and tag name. If any of those places read it as
    // markup, the visible text would lose its angle brackets.
    const QString markup = QStringLiteral("<b>x</b><img src='logo.png'>");
    veltrum::Tag tag = makeTag(1, markup, {QStringLiteral("<i>v</i>")});
    TodoTask task = makeTask(1, markup);
    task.tags = {veltrum::TaskTag{tag.id, tag.values[0].id}};

    RowWindow w;
    w.row->setTask(task, veltrum::Project{windowId(900), markup, QStringLiteral("#7048C9"), 0}, false,
                   context({tag}, ListSelection::today()));
    auto* title = w.row->findChild<RowLabel*>(QStringLiteral("taskTitle"));
    EXPECT_EQ(title->shownText(), markup);
    EXPECT_EQ(w.row->findChild<RowLabel*>(QStringLiteral("taskProject"))->shownText(), markup);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.row)->text(QAccessible::Name), markup);

    // Whatever Qt guesses about the tooltip, it renders to the stored names.
    auto* tags = w.row->findChild<TaskRowTags*>(QStringLiteral("taskTags"));
    // Asserts that Qt would take this tooltip for rich text. The names inside it therefore have to
    // be escaped, which the rendering below confirms.
    ASSERT_TRUE(Qt::mightBeRichText(tags->toolTip()));
    QTextDocument rendered;
    rendered.setHtml(tags->toolTip());
    // Each tag reads as name, colon and value in the tooltip, while the chip itself shows the
    // value only.
    EXPECT_EQ(rendered.toPlainText(), markup + QStringLiteral(": <i>v</i>"));
    EXPECT_EQ(tags->shownTexts(), QStringList{QStringLiteral("<i>v</i>")});
}

// setTask returns true if it changed the row and false when given the same input again. The second
// task lacks the first one's flag, which shows that nothing is left over from the earlier binding.
TEST(TaskRow, RebindingFollowsTheNewTaskAndSkipsUnchangedOnes)
{
    RowWindow w;
    TodoTask first = makeTask(1, QStringLiteral("First"));
    first.priority = veltrum::Priority::high;
    EXPECT_TRUE(w.row->setTask(first, std::nullopt, false, context()));
    // The object name contains the task's id, so it has to change whenever the row is given
    // another task.
    EXPECT_EQ(w.row->objectName(), QStringLiteral("taskRow-00000000-0000-4000-8000-000000000001"));
    // isHidden reads the label's own state, not that of its parents.
    EXPECT_FALSE(w.row->findChild<RowLabel*>(QStringLiteral("taskFlag"))->isHidden());
    EXPECT_FALSE(w.row->setTask(first, std::nullopt, false, context()));

    TodoTask second = makeTask(2, QStringLiteral("   "));
    second.subtasks = {veltrum::Subtask{windowId(50), QStringLiteral("s"), true}};
    EXPECT_TRUE(w.row->setTask(second, std::nullopt, false, context()));
    EXPECT_EQ(w.row->objectName(), QStringLiteral("taskRow-00000000-0000-4000-8000-000000000002"));
    EXPECT_TRUE(w.row->findChild<RowLabel*>(QStringLiteral("taskFlag"))->isHidden());
    EXPECT_EQ(w.row->findChild<RowLabel*>(QStringLiteral("taskTitle"))->text(), QStringLiteral("Untitled"));
    auto* count = w.row->findChild<RowLabel*>(QStringLiteral("taskSubtasks"));
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(count->text(), QStringLiteral("1/1"));
    EXPECT_EQ(count->accessibleName(), QStringLiteral("Subtasks 1/1"));
    // The one subtask is done, so the count is complete and takes accent ink, as 3/3 does in the
    // data tests.
    EXPECT_EQ(count->ink(), Theme::accentInk());
}

TEST(TaskRow, DragPreviewKeepsTheTitleAsTyped)
{
    RowWindow w;
    w.row->setTask(makeTask(1, QStringLiteral("   ")), std::nullopt, false, context());
    const QImage spaces = w.row->dragPreview();
    w.row->setTask(makeTask(2, QString()), std::nullopt, false, context());
    const QImage untitled = w.row->dragPreview();
    ASSERT_FALSE(spaces.isNull());
    // "Untitled" is wider than three spaces; both carry the arrow and the insets.
    EXPECT_LT(spaces.width(), untitled.width());
    // The image is measured in device pixels, so its height is divided by the pixel ratio before
    // comparing with a size in logical pixels.
    EXPECT_GE(spaces.height() / spaces.devicePixelRatio(), 20 + 14);
}

TEST(TaskRowTags, FiveTagsGiveWayChipByChipAsTheRowNarrows)
{
    Theme::install();
    QList<veltrum::Tag> tags;
    TodoTask task = makeTask(1, QStringLiteral("Tagged"));
    for (int i = 0; i < 5; ++i) {
        tags.append(makeTag(i + 1, QStringLiteral("T%1").arg(i), {QStringLiteral("Val%1").arg(i)}));
        task.tags.append(veltrum::TaskTag{tags.last().id, tags.last().values[0].id});
    }
    QWidget host;
    auto* summary = new TaskRowTags(&host);
    summary->setTask(task, tags);
    // Shown before the resizing starts, because Qt holds back resize events for hidden widgets.
    host.show();

    QList<QStringList> forms;
    // Narrows one pixel at a time and records the texts only when they change, so forms ends up as
    // the sequence of layouts and not 241 entries. A layout that came back later would show up as
    // an extra entry.
    for (int width = 240; width >= 0; --width) {
        summary->resize(width, summary->sizeHint().height());
        const QStringList shown = summary->shownTexts();
        if (forms.isEmpty() || forms.last() != shown)
            forms.append(shown);
    }
    // The last chip counts the tags left out: with Val0 and Val1 shown it is 5 - 2 = 3. Even at
    // 240 wide no more than three values appear.
    EXPECT_EQ(forms,
              (QList<QStringList>{{"Val0", "Val1", "Val2", "+2"}, {"Val0", "Val1", "+3"}, {"Val0", "+4"}, {"+5"}}));
    EXPECT_LE(summary->sizeHint().width(), 210);
    EXPECT_GE(summary->minimumSizeHint().width(), 18);
}

TEST(TaskRowTags, TheRowGivesTheSummaryBetween18And210)
{
    QList<veltrum::Tag> tags;
    TodoTask task = makeTask(1, QStringLiteral("A task with a title"));
    // A day other than today keeps its due label in the Today list, so label, time and project
    // text all compete with the tags for width.
    task.due = QStringLiteral("2025-03-09");
    task.dueTime = QStringLiteral("10:15");
    for (int i = 0; i < 4; ++i) {
        tags.append(makeTag(i + 1, QStringLiteral("T%1").arg(i), {QStringLiteral("A long value %1").arg(i)}));
        task.tags.append(veltrum::TaskTag{tags.last().id, tags.last().values[0].id});
    }
    RowWindow w;
    w.row->setTask(task, std::nullopt, false, context(tags, ListSelection::today()));
    auto* summary = w.row->findChild<TaskRowTags*>(QStringLiteral("taskTags"));
    for (int width : {1400, 620, 300, 180}) {
        SCOPED_TRACE(width);
        // The host has no layout, so window and row are resized by hand, with 10 left on each
        // side. The widths go from ample to cramped to test both limits of the summary.
        w.host.resize(width + 20, 80);
        w.row->resize(width, w.row->height());
        EXPECT_LE(summary->width(), 210);
        EXPECT_GE(summary->width(), 18);
    }
}
