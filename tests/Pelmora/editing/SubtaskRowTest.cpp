/*
 * Drives the rows of a task's subtasks inside a shown detail panel and checks both the widgets and
 * the task as stored. Each test calls open(), which loads one task with three subtasks, then
 * ticks, renames or deletes through the controls a user would reach by mouse, keyboard or
 * assistive action. Changes reach the rows by way of the application state, so tests pump events
 * before looking at widgets again. Much of the rest concerns input that must not act: repeated
 * keys, the second half of a double click, Return during composition, and a click on a hidden
 * button.
 */
#include "editing/SubtaskRow.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "QtPrinters.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/StyledButton.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Subtask;
using veltrum::TodoTask;

namespace {

class SubtaskTest : public EditingFixture {
protected:
    void open()
    {
        TodoTask task = makeTask(1, QStringLiteral("Trip"));
        // The ids run from 11 to 13 so that row(index) can find them as 11 + index. The second
        // subtask starts as done and has markup for a title, which must be shown as plain text.
        task.subtasks = {{windowId(11), QStringLiteral("Book"), false},
                         {windowId(12), QStringLiteral("<b>x</b>"), true},
                         {windowId(13), QStringLiteral("Pack"), false}};
        load({task});
        // The pointer is where an earlier test left it: off every window before the rows appear under it.
        QCursor::setPos(QPoint(5000, 5000));
        panel = show(new TaskDetail(harness.state.get(), windowId(1)));
        pumpEvents();
    }
    // A point inside the window near its bottom left corner, below the rows, so moving there ends
    // any hover.
    QPoint outside() const { return window.rect().bottomLeft() + QPoint(10, -10); }
    // Finds the row by its subtask's id, since findChildren says nothing about the order on
    // screen. Gives null if there is no such row, as after a deletion.
    SubtaskRow* row(int index) const
    {
        const QList<SubtaskRow*> rows = window.findChildren<SubtaskRow*>();
        for (SubtaskRow* r : rows)
            if (r->subtask().id == windowId(11 + index))
                return r;
        return nullptr;
    }
    // Looks a control up by object name below one row, because the names repeat from row to row;
    // gives null if it is absent or of another type.
    template <typename T> T* in(SubtaskRow* r, const char* name) const
    {
        return r->findChild<T*>(QString::fromLatin1(name));
    }
    // Reads the stored task and not the labels, so a draft still being typed does not appear here.
    QStringList titles() const
    {
        QStringList out;
        for (const Subtask& s : stored(1).subtasks)
            out.append(s.title);
        return out;
    }

    LanguageScope language;
    TaskDetail* panel = nullptr;
};

} // namespace

TEST_F(SubtaskTest, TickFlipsOnlyItsSubtaskAndDeleteKeepsTheOthersInOrder)
{
    open();
    auto* check = in<StyledButton>(row(0), "subtaskCheck");
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Complete subtask: Book"));
    click(check);
    EXPECT_TRUE(stored(1).subtasks[0].done);
    EXPECT_TRUE(stored(1).subtasks[1].done);
    EXPECT_FALSE(stored(1).subtasks[2].done);
    // The new accessible name appears once events have run. The same pointer is read again
    // afterwards, so ticking has to update the row in place and not replace it.
    pumpEvents();
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Reopen subtask: Book"));
    EXPECT_EQ(in<QLabel>(row(1), "subtaskTitle")->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(in<QLabel>(row(1), "subtaskTitle")->textFormat(), Qt::PlainText);

    click(in<StyledButton>(row(1), "subtaskDelete"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Book"), QStringLiteral("Pack")}));
    pumpEvents();
    // Pumping events alone may leave deleteLater() objects alive, so their deletion is carried out
    // explicitly; otherwise the removed row could still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<SubtaskRow*>().size(), 2);
}

TEST_F(SubtaskTest, RenamingCommitsTrimmedAndRefusesABlankDraft)
{
    open();
    SubtaskRow* r = row(2);
    r->beginEditing();
    auto* field = in<QLineEdit>(r, "subtaskField");
    QTest::keyClicks(field, QStringLiteral(" and go"));
    // Escape throws the draft "Pack and go" away: editing ends and the stored title is still
    // "Pack".
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(r->isEditing());
    EXPECT_TRUE(in<StyledButton>(r, "subtaskEdit")->hasFocus()) << "Escape leaves the focus on the edit button";
    EXPECT_EQ(titles()[2], QStringLiteral("Pack"));

    r->beginEditing();
    EXPECT_EQ(field->text(), QStringLiteral("Pack")) << "the stored title, not the abandoned draft";
    field->clear();
    // Three spaces count as blank. The Done button is disabled and the message appears, and
    // Return, which does not pass through that button, has to refuse as well.
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(in<StyledButton>(r, "subtaskDone")->isEnabled());
    EXPECT_TRUE(in<QLabel>(r, "subtaskMessage")->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(r->isEditing());

    field->clear();
    // Spaces at both ends are dropped on commit while the one between the words stays.
    QTest::keyClicks(field, QStringLiteral("  Pack bags  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(r->isEditing());
    EXPECT_EQ(titles()[2], QStringLiteral("Pack bags"));
}

namespace {

// A press and release with the timestamps a double click would carry.
void clickAt(QWidget* widget, quint64 timestamp)
{
    // The events are sent straight to the widget with chosen timestamps, so the test decides how
    // far apart two clicks are without waiting. Press and release lie 40 ms apart.
    const QPointF at = widget->rect().center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    press.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    release.setTimestamp(timestamp + 40);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST_F(SubtaskTest, ADoubleClickOnCancelNeverDeletes)
{
    open();
    SubtaskRow* r = row(0);
    r->beginEditing();
    pumpEvents();
    auto* cancel = in<StyledButton>(r, "subtaskCancel");
    auto* remove = in<StyledButton>(r, "subtaskDelete");
    // Taken before the click, as Cancel leaves its place when editing ends; the point is in the
    // row's coordinates to compare with Delete later.
    const QPoint at = cancel->mapTo(r, cancel->rect().center());
    clickAt(cancel, 10000);
    EXPECT_FALSE(r->isEditing());
    pumpEvents();
    EXPECT_EQ(remove->mapTo(r, remove->rect().center()), at) << "Delete sits where Cancel was";
    // The second click of the double click.
    clickAt(remove, 10000 + 120);
    // This press, at 10120, comes 80 ms after Cancel's release at 10040. It is within the
    // double-click interval, so Delete has to ignore it.
    EXPECT_EQ(titles().size(), 3);
    // A click after the double-click interval deletes.
    clickAt(remove, 10000 + 40 + quint64(QApplication::doubleClickInterval()) + 10);
    // With an interval of 400 ms this press comes at 10450, which is 410 ms after Cancel's release
    // but 290 ms after the ignored click's release at 10160. The wait therefore counts from
    // Cancel, and an ignored click must not start it again.
    EXPECT_EQ(titles().size(), 2);
}

namespace {

// The button is hidden by an opacity effect rather than by hide(), which keeps its place in the
// line and in the Tab chain. The cast relies on the effect being installed and of that type.
double editOpacity(SubtaskRow* r)
{
    auto* edit = r->findChild<StyledButton*>(QStringLiteral("subtaskEdit"));
    return static_cast<QGraphicsOpacityEffect*>(edit->graphicsEffect())->opacity();
}

} // namespace

TEST_F(SubtaskTest, TheEditButtonShowsWhileThePointerIsOverTheLine)
{
    open();
    SubtaskRow* r = row(0);
    auto* title = in<QLabel>(r, "subtaskTitle");
    auto* edit = in<StyledButton>(r, "subtaskEdit");
    QWidget* line = in<QWidget>(r, "subtaskLine");
    const QPoint outside = this->outside();
    // Four pixels left of the edit button, halfway down the line; the check below confirms that no
    // child widget covers this point.
    const QPoint gap = line->mapTo(&window, QPoint(edit->x() - 4, line->height() / 2));
    // Three pixels in from the title's right end. The assertion that follows makes sure the text
    // stops before it, so this tests the label's empty part and not its letters.
    const QPoint titleEnd = title->mapTo(&window, QPoint(title->width() - 3, title->height() / 2));
    ASSERT_GT(title->width() - 3, title->fontMetrics().horizontalAdvance(title->text())) << "blank title space";
    ASSERT_EQ(window.childAt(gap), line) << "the gap is the line's own empty space";

    struct Case {
        const char* name;
        QPoint at;
        bool visible;
    };
    // The pointer goes back outside between the two visible cases, so the second has to reveal the
    // button anew.
    const Case cases[] = {
        {"pointer outside", outside, false},
        {"pointer in the gap before the button", gap, true},
        {"pointer outside again", outside, false},
        {"pointer over the title's blank end", titleEnd, true},
    };
    for (const Case& c : cases) {
        QTest::mouseMove(&window, c.at);
        pumpEvents();
        EXPECT_EQ(r->editVisible(), c.visible) << c.name;
        // The row's own answer and the opacity actually applied are checked separately, since one
        // could change without the other.
        EXPECT_EQ(editOpacity(r), c.visible ? 1.0 : 0.0) << c.name;
    }

    // Hidden, the button takes no click; Delete is always there.
    QTest::mouseMove(&window, outside);
    pumpEvents();
    ASSERT_FALSE(r->editVisible());
    // At opacity 0 the button is still a widget that can receive a click, so the row itself has to
    // turn the click down.
    click(edit);
    EXPECT_FALSE(r->isEditing());
    EXPECT_TRUE(in<StyledButton>(r, "subtaskDelete")->isVisible());

    // The message under the line is not part of the hover area.
    r->beginEditing();
    // Clearing the field makes the draft blank, which brings up the message needed for the next
    // check.
    in<QLineEdit>(r, "subtaskField")->clear();
    pumpEvents();
    auto* message = in<QLabel>(r, "subtaskMessage");
    ASSERT_TRUE(message->isVisible());
    QTest::mouseMove(&window, message->mapTo(&window, message->rect().center()));
    pumpEvents();
    EXPECT_FALSE(r->editVisible()) << "pointer over the message line";
    QTest::mouseMove(&window, line->mapTo(&window, line->rect().center()));
    pumpEvents();
    EXPECT_TRUE(r->editVisible()) << "pointer over the line while editing";
}

TEST_F(SubtaskTest, TheFocusedEditButtonShowsOnlyWhileTheWindowShowsFocusRings)
{
    open();
    SubtaskRow* r = row(0);
    auto* edit = in<StyledButton>(r, "subtaskEdit");
    // The window has no focus scope yet, so even focus gained by Tab does not reveal the button.
    edit->setFocus(Qt::TabFocusReason);
    pumpEvents();
    EXPECT_FALSE(r->editVisible()) << "focus without a focus scope";
    EXPECT_EQ(editOpacity(r), 0.0);
    in<StyledButton>(r, "subtaskCheck")->setFocus(Qt::OtherFocusReason);

    // The program's windows have their scope before any panel is built.
    panel->deleteLater();
    // The old rows must be gone before open() runs again. They are children of the same window and
    // have the same ids, so row(0) could otherwise return one of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    keyboardFocusScope(&window);
    open();
    // The earlier pointers belonged to the deleted panel, so row and button are looked up again.
    r = row(0);
    edit = in<StyledButton>(r, "subtaskEdit");
    in<StyledButton>(r, "subtaskCheck")->setFocus(Qt::OtherFocusReason);
    // Tab from the check box lands on the hidden button and shows it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    pumpEvents();
    ASSERT_TRUE(edit->hasFocus()) << "the hidden button stays in the Tab chain";
    EXPECT_TRUE(r->editVisible()) << "focus with rings shown";
    EXPECT_EQ(editOpacity(r), 1.0);
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_TRUE(r->isEditing()) << "the revealed button works from the keyboard";
    QTest::keyClick(in<QLineEdit>(r, "subtaskField"), Qt::Key_Escape);
    ASSERT_TRUE(edit->hasFocus());

    // The rings go (the user turned to the pointer) while the focus stays on the button: it hides with them.
    KeyboardFocusVisibility::find(r)->setVisible(false);
    // Asserted again so that the hiding below can be put down to the rings and not to lost focus.
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_FALSE(r->editVisible()) << "focus with rings hidden";
    EXPECT_EQ(editOpacity(r), 0.0);
}

TEST_F(SubtaskTest, TheTitleCarriesTheNamedEditAction)
{
    open();
    // The title contains %2 and %@, which look like places to fill in. Putting it into "Edit
    // subtask: ..." in several steps could replace part of the title itself.
    harness.state->renameSubtask(windowId(13), windowId(1), QStringLiteral("100%2 done %@"));
    pumpEvents();
    SubtaskRow* r = row(2);
    auto* title = in<QLabel>(r, "subtaskTitle");
    // Asks for the label's interface as a screen reader would, to reach the action without the
    // mouse.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("100%2 done %@"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QString name = QStringLiteral("Edit subtask: 100%2 done %@");
    EXPECT_EQ(actions->actionNames(), QStringList{name}) << "the title is put in literally, in one pass";
    EXPECT_EQ(actions->localizedActionName(name), name);

    // Clicking the title does nothing; the action begins editing with the stored title.
    QTest::mouseDClick(title, Qt::LeftButton);
    EXPECT_FALSE(r->isEditing());
    actions->doAction(name);
    pumpEvents();
    EXPECT_TRUE(r->isEditing());
    auto* field = in<QLineEdit>(r, "subtaskField");
    EXPECT_EQ(field->text(), QStringLiteral("100%2 done %@"));
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(SubtaskTest, AnUnchangedCommitLeavesEditingAndSavesNothing)
{
    open();
    // A save already pending after opening would make the later check meaningless, so its absence
    // is asserted first.
    ASSERT_FALSE(savePending());
    SubtaskRow* r = row(0);
    r->beginEditing();
    QTest::keyClick(in<QLineEdit>(r, "subtaskField"), Qt::Key_Return);
    EXPECT_FALSE(r->isEditing());
    EXPECT_FALSE(savePending());
    EXPECT_EQ(titles()[0], QStringLiteral("Book"));
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "an accepted commit leaves no field with the caret";
}

namespace {

// QTest::keyClick has no parameter for auto-repeat, so press and release are built here with the
// flag on both.
void sendReturn(QWidget* to, bool autoRepeat)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(to, &release);
}

} // namespace

TEST_F(SubtaskTest, AHeldReturnCommitsOnce)
{
    open();
    SubtaskRow* r = row(2);
    r->beginEditing();
    auto* field = in<QLineEdit>(r, "subtaskField");
    // The draft differs from the stored title, so a commit by one of the repeats would show in the
    // titles.
    field->setText(QStringLiteral("Pack bags"));
    // Repeats of a Return held down since before the field had the focus commit nothing.
    for (int i = 0; i < 3; ++i)
        sendReturn(field, true);
    EXPECT_TRUE(r->isEditing());
    EXPECT_EQ(titles()[2], QStringLiteral("Pack"));
    EXPECT_FALSE(savePending());

    // The first Return that is not a repeat is a fresh press, and it commits.
    sendReturn(field, false);
    // After an accepted commit there may be no focus widget; the loop below then sends the
    // remaining repeats to the field, which still exists.
    EXPECT_FALSE(r->isEditing());
    EXPECT_EQ(titles()[2], QStringLiteral("Pack bags"));
    // The rest of the hold: the row stays out of editing and nothing else changes.
    for (int i = 0; i < 3; ++i)
        sendReturn(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : field, true);
    EXPECT_FALSE(r->isEditing());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Book"), QStringLiteral("<b>x</b>"), QStringLiteral("Pack bags")}));
}

TEST_F(SubtaskTest, ReturnWhileAnInputMethodComposesCommitsNothing)
{
    open();
    SubtaskRow* r = row(2);
    r->beginEditing();
    auto* field = in<QLineEdit>(r, "subtaskField");
    // Puts the caret at the end with nothing selected, so the composed text is added to "Pack" and
    // does not replace it.
    field->end(false);
    // This event carries preedit text and no commit string: the characters are being composed and
    // are not yet part of the field's text.
    QInputMethodEvent composing(QStringLiteral("にも"), {});
    QApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(r->isEditing()) << "Return confirms the composition";
    EXPECT_EQ(titles()[2], QStringLiteral("Pack"));

    // An event with empty preedit text ends the composition, and its commit string goes in at the
    // caret: "Pack" becomes "Pack荷物".
    QInputMethodEvent confirmed;
    confirmed.setCommitString(QStringLiteral("荷物"));
    QApplication::sendEvent(field, &confirmed);
    EXPECT_EQ(field->text(), QStringLiteral("Pack荷物"));
    // The same key commits now that nothing is being composed.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(r->isEditing());
    EXPECT_EQ(titles()[2], QStringLiteral("Pack荷物"));
}

TEST_F(SubtaskTest, TabRunsThroughTheRowsInListOrder)
{
    open();
    // Added through the state while the panel is open, so the new row has to be fitted into a Tab
    // order that already exists.
    harness.state->addSubtask(QStringLiteral("Later"), windowId(1));
    pumpEvents();
    const QList<SubtaskRow*> rows = window.findChildren<SubtaskRow*>();
    ASSERT_EQ(rows.size(), 4);
    // The new subtask's id is not known here, so row() cannot find it and the title is used
    // instead.
    SubtaskRow* added = nullptr;
    for (SubtaskRow* r : rows)
        if (r->subtask().title == QStringLiteral("Later"))
            added = r;
    ASSERT_NE(added, nullptr);

    // Three stops for each of four rows and then the add field make 13, from "subtaskCheck:Book"
    // to "addSubtask". The edit buttons count although they are not revealed.
    QStringList expected;
    for (SubtaskRow* r : {row(0), row(1), row(2), added})
        for (const char* name : {"subtaskCheck", "subtaskEdit", "subtaskDelete"})
            expected.append(QString::fromLatin1(name) + QLatin1Char(':') + r->subtask().title);
    expected.append(QStringLiteral("addSubtask"));

    // The heading comes just before the first row, so the first Tab should land on Book's check
    // box.
    find<QWidget>("subtasksHeading")->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // Stops the test if Tab leaves nothing focused, because the next lines use the pointer.
        ASSERT_NE(focused, nullptr);
        // A row's buttons are its grandchildren, with the line between them. For a widget outside
        // the rows the cast gives null and the bare object name is recorded.
        auto* owner =
            qobject_cast<SubtaskRow*>(focused->parentWidget() ? focused->parentWidget()->parentWidget() : nullptr);
        visited.append(owner ? focused->objectName() + QLatin1Char(':') + owner->subtask().title
                             : focused->objectName());
    }
    // Comparing whole lists shows a skipped, doubled or misplaced stop together with its
    // neighbours.
    EXPECT_EQ(visited, expected);
}
