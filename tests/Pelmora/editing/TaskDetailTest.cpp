/*
 * Checks the task detail panel against an app state: each test loads tasks, builds a panel for one
 * id, then compares what the widgets show with what the state holds. Widgets are found by object
 * name in the fixture's window, so a second panel needs the first one deleted before it. Open and
 * closed sections are flags in the state and outlast a panel. Stored values are read straight
 * after an action, while headings that follow the state may need the events to run first.
 */
#include "editing/TaskDetail.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "editing/DisclosureHeading.h"
#include "editing/PriorityControl.h"
#include "editing/TaskTitleEditor.h"
#include "state/AppState.h"
#include "ui/Motion.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Priority;
using veltrum::TodoTask;

namespace {

class TaskDetailTest : public EditingFixture {
protected:
    // Call load() first, as the panel looks its task up in the state. The events run before it
    // returns, so positions and visibility can be checked at once. A later call overwrites the
    // pointer but does not delete the earlier panel.
    TaskDetail* panelFor(int id)
    {
        panel = show(new TaskDetail(harness.state.get(), windowId(id)));
        pumpEvents();
        return panel;
    }

    LanguageScope language;
    TaskDetail* panel = nullptr;
};

// Builds a task from pairs of title and done flag, in the order given. The priority is left as
// makeTask() sets it, which the tests here rely on being medium.
TodoTask withSubtasks(int id, QList<std::pair<QString, bool>> subtasks)
{
    TodoTask task = makeTask(id, QStringLiteral("Plan the trip"));
    // Counted up before use, so the subtasks of task 1 get the ids 101 and 102, apart from the
    // small task ids.
    int n = 0;
    for (const auto& [title, done] : subtasks)
        task.subtasks.append(veltrum::Subtask{windowId(id * 100 + ++n), title, done});
    return task;
}

} // namespace

TEST_F(TaskDetailTest, ShowsNothingForAnUnknownTask)
{
    load({makeTask(1, QStringLiteral("Water the plants"))});
    panelFor(99);
    // An id that is not in the file still gives a panel, but one without a task and without a
    // title editor.
    EXPECT_FALSE(panel->task().has_value());
    EXPECT_EQ(window.findChild<TaskTitleEditor*>(), nullptr);
}

TEST_F(TaskDetailTest, RowsShowTheTaskInOrder)
{
    TodoTask task = withSubtasks(1, {{QStringLiteral("Book"), true}, {QStringLiteral("Pack"), false}});
    load({task});
    panelFor(1);
    EXPECT_EQ(panel->titleEditor()->titleButton()->shownText(), QStringLiteral("Plan the trip"));
    // Done over total: "Book" is done and "Pack" is not, hence 1/2.
    EXPECT_EQ(find<DisclosureHeading>("subtasksHeading")->summary(), QStringLiteral("1/2"));
    EXPECT_FALSE(find<QLabel>("noSubtasks")->isVisible());
    EXPECT_EQ(find<QLabel>("taskCreated")->text(), QStringLiteral("Created Mar 1"));
    EXPECT_TRUE(find<PrioritySegment>("priority-medium")->isSelected());

    // Top to bottom: title, priority, subtasks, description, creation date.
    const QList<QWidget*> order{panel->titleEditor(), find<QWidget>("priority"), find<QWidget>("subtasksHeading"),
                                find<QWidget>("notesHeading"), find<QWidget>("taskCreated")};
    // Mapping into the window gives all rows one coordinate system, whatever their parents are.
    // Each row must start strictly below the one before; a failure prints the index of the lower
    // row of the pair.
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->mapTo(&window, QPoint()).y(), order[i]->mapTo(&window, QPoint()).y()) << i;
}

TEST_F(TaskDetailTest, ATaskWithoutSubtasksSaysSo)
{
    load({makeTask(1, QStringLiteral("Call mum"))});
    panelFor(1);
    EXPECT_EQ(find<DisclosureHeading>("subtasksHeading")->summary(), QStringLiteral("0/0"));
    EXPECT_TRUE(find<QLabel>("noSubtasks")->isVisible());
    EXPECT_EQ(find<QLabel>("noSubtasks")->text(), QStringLiteral("No subtasks yet"));
}

TEST_F(TaskDetailTest, TheAddFieldAddsTrimmedSubtasksAndAlwaysEmpties)
{
    load({withSubtasks(1, {{QStringLiteral("Book"), true}})});
    panelFor(1);
    auto* field = find<QLineEdit>("addSubtask");
    // Focus may arrive only after some events, and the later check that the field keeps it means
    // nothing unless it had it first.
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    // Nothing is left of three spaces after trimming, so Return empties the field but adds no
    // subtask and leaves no save waiting.
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(stored(1).subtasks.size(), 1);
    EXPECT_FALSE(savePending());

    QTest::keyClicks(field, QStringLiteral("  buy milk  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus()) << "ready for the next one";
    ASSERT_EQ(stored(1).subtasks.size(), 2);
    EXPECT_EQ(stored(1).subtasks[1].title, QStringLiteral("buy milk"));
    EXPECT_FALSE(stored(1).subtasks[1].done);
    // The subtask is already stored here; the heading is read only after the events have run.
    pumpEvents();
    EXPECT_EQ(find<DisclosureHeading>("subtasksHeading")->summary(), QStringLiteral("1/2"));
}

TEST_F(TaskDetailTest, TheClosedDescriptionPreviewsTheNotesOnOneLine)
{
    struct Case {
        QString notes;
        bool open;
        QString summary;
    };
    // One panel runs through the cases in order. The middle one empties the notes, so the last one
    // stores a real change although its text equals the first. Closed, the line break becomes a
    // space; open, the summary is empty because the section below shows the text itself.
    const QList<Case> cases{
        {QStringLiteral("Bring passports\nand the tickets"), false, QStringLiteral("Bring passports and the tickets")},
        {QString(), false, QString()},
        {QStringLiteral("Bring passports\nand the tickets"), true, QString()},
    };
    TodoTask task = makeTask(1, QStringLiteral("Trip"));
    load({task});
    panelFor(1);
    auto* heading = find<DisclosureHeading>("notesHeading");
    for (const Case& c : cases) {
        harness.state->setNotesExpanded(c.open);
        harness.state->edit(windowId(1), [&](TodoTask& t) { t.notes = c.notes; });
        pumpEvents();
        EXPECT_EQ(heading->summary(), c.summary) << c.notes.toStdString() << " open " << c.open;
        EXPECT_EQ(find<QWidget>("notesSection")->isVisible(), c.open);
    }
}

TEST_F(TaskDetailTest, PrioritySegmentsStoreOnlyARealChange)
{
    load({makeTask(1, QStringLiteral("Trip"))});
    panelFor(1);
    auto* medium = find<PrioritySegment>("priority-medium");
    auto* high = find<PrioritySegment>("priority-high");

    // Medium is already the task's priority. This check comes before the click on high, after
    // which a save is waiting anyway.
    click(medium);
    EXPECT_FALSE(savePending()) << "the selected segment stores nothing";

    click(high);
    EXPECT_EQ(stored(1).priority, Priority::high);
    EXPECT_TRUE(savePending());
    EXPECT_TRUE(high->isSelected()) << "the fill moves at once";
    EXPECT_FALSE(medium->isSelected());
    EXPECT_EQ(high->fillColor(), Theme::accent().resolve(high));
    // An alpha of 0 means that a segment which isn't selected paints no fill.
    EXPECT_EQ(medium->fillColor().alpha(), 0);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(find<QWidget>("priority"));
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Priority"));
    ASSERT_EQ(group->childCount(), 3);
    // Child 2 is the high segment and child 1 the medium one, so a screen reader hears the same
    // selection as the fill shows.
    EXPECT_TRUE(group->child(2)->state().selected);
    EXPECT_FALSE(group->child(1)->state().selected);
}

TEST_F(TaskDetailTest, HeadingsToggleTheSharedFlagsAndSayWhatTheyDo)
{
    load({makeTask(1, QStringLiteral("Trip")), makeTask(2, QStringLiteral("Dentist"))});
    panelFor(1);
    auto* subtasks = find<DisclosureHeading>("subtasksHeading");
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(subtasks);
    // The name says what a click will do, the value says how things stand now, so the two change
    // in opposite directions.
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Collapse subtasks"));
    EXPECT_EQ(heading->text(QAccessible::Value), QStringLiteral("Expanded"));

    // A click ends the editing elsewhere in the window before the section closes.
    auto* field = find<QLineEdit>("addSubtask");
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    click(subtasks);
    EXPECT_FALSE(harness.state->subtasksExpanded());
    // No widget in the window may keep the focus, or typing would go on into a field that has just
    // been hidden.
    EXPECT_EQ(window.focusWidget(), nullptr);
    EXPECT_FALSE(find<QLineEdit>("addSubtask")->isVisible());
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Expand subtasks"));
    EXPECT_EQ(heading->text(QAccessible::Value), QStringLiteral("Collapsed"));

    // The description opened for one task is open for the next panel.
    click(find<DisclosureHeading>("notesHeading"));
    EXPECT_TRUE(harness.state->notesExpanded());
    // The old panel must go first, or a lookup by name could still find its widgets instead of
    // those of the panel for task 2.
    delete panel;
    panelFor(2);
    EXPECT_TRUE(find<QWidget>("notesSection")->isVisible());
    EXPECT_FALSE(find<QWidget>("noSubtasks")->isVisible()) << "subtasks stay closed too";
    EXPECT_EQ(find<QLineEdit>("addSubtask")->text(), QString());
}

TEST_F(TaskDetailTest, ReducedMotionTurnsTheChevronWithoutAnAnimation)
{
    load({makeTask(1, QStringLiteral("Trip"))});
    // With a real duration scale, the missing animation can only come from the system setting that
    // is switched off next.
    Motion::setDurationScale(1);
    Motion::shared().setSystemAnimationsEnabled(false);
    panelFor(1);
    auto* subtasks = find<DisclosureHeading>("subtasksHeading");
    click(subtasks);
    EXPECT_TRUE(window.findChildren<QAbstractAnimation*>().isEmpty());
    // 0 degrees is the closed position and 90 the open one; without motion the angle is there
    // right after the click.
    EXPECT_EQ(subtasks->chevronAngle(), 0);

    Motion::shared().setSystemAnimationsEnabled(true);
    click(subtasks);
    EXPECT_FALSE(window.findChildren<QAbstractAnimation*>().isEmpty()) << "with motion the chevron turns";
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtasks->chevronAngle() == 90; }, 5000));
    // The scale is static and would carry over into later tests, so it goes back to 0 here.
    Motion::setDurationScale(0);
}
