/*
 * Checks who gets a Return key press in a dialog: the monitor, which commits, or the field, a
 * shortcut and the default button, which see the key only if the monitor lets it pass. The fixture
 * puts a monitor on each of three fields and counts three outcomes separately: commits, reactions
 * of the field and clicks of the default button. A test focuses a field, sends a key and compares
 * the counters. Because focusing a field or setting its text can itself raise a counter, counters
 * are cleared after that preparation and before the key is sent.
 */
#include "ui/EditReturnMonitor.h"

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Names the field a table row works on; widget() turns it into the real widget.
enum class Field { line, notes, time };

// A dialog with a default button and three committing fields: a line edit, a multi-line editor and a
// time field. Each field's focus flag is its own focus, unless a test turns the gate off.
class ReturnDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialog);
        line = new QLineEdit(&dialog);
        notes = new QPlainTextEdit(&dialog);
        time = new QTimeEdit(&dialog);
        okButton = new QPushButton(QStringLiteral("OK"), &dialog);
        // An unhandled Return in the dialog clicks this button, which makes a key that slipped
        // past the monitor visible in defaultFired.
        okButton->setDefault(true);
        layout->addWidget(line);
        layout->addWidget(notes);
        layout->addWidget(time);
        layout->addWidget(okButton);
        QObject::connect(okButton, &QPushButton::clicked, [this] { ++defaultFired; });
        QObject::connect(line, &QLineEdit::returnPressed, [this] { ++fieldSaw; });
        // QPlainTextEdit has no signal for Return, so a change of its text stands for having
        // received the key. Setting the text from a test counts too, which is why the table test
        // clears fieldSaw afterwards.
        QObject::connect(notes, &QPlainTextEdit::textChanged, [this] { ++fieldSaw; });
        QObject::connect(time, &QAbstractSpinBox::editingFinished, [this] { ++fieldSaw; });
        // The index order is line, notes, time; tests reach a single field's monitor by these
        // positions.
        monitors[0] = install(line);
        monitors[1] = install(notes);
        monitors[2] = install(time);
        dialog.show();
        dialog.activateWindow();
        // The gate asks for keyboard focus, and a widget has that only in the active window, so
        // nothing can be tested before the dialog is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // The gate is evaluated when the monitor asks, not at installation, so a test can flip
    // gateOpen or move the focus at any time and the installed monitor follows.
    EditReturnMonitor* install(QWidget* field)
    {
        return onEditReturn(
            field, [this, field] { return gateOpen && field->hasFocus(); }, false, [this] { ++commits; });
    }

    QWidget* widget(Field field) const
    {
        switch (field) {
        case Field::line:
            return line;
        case Field::notes:
            return notes;
        case Field::time:
            return time;
        }
        return nullptr;
    }

    // Focuses the field and returns the widget that key events go to (a time field's inner line edit).
    QWidget* focus(Field field)
    {
        widget(field)->setFocus(Qt::OtherFocusReason);
        // Asks the application where the focus ended up, so keys go to the widget that would
        // receive them from a real keyboard.
        QWidget* target = QApplication::focusWidget();
        EXPECT_NE(target, nullptr);
        fieldSaw = 0; // a time field's editing may have finished on the focus change
        return target;
    }

    // Owns the widgets below through Qt parentship; the pointers only refer to them and must not
    // be deleted.
    QDialog dialog;
    QLineEdit* line = nullptr;
    QPlainTextEdit* notes = nullptr;
    QTimeEdit* time = nullptr;
    QPushButton* okButton = nullptr;
    EditReturnMonitor* monitors[3] = {};
    // Turning this off closes the gate of all three fields, even for the one with focus.
    bool gateOpen = true;
    int commits = 0;
    // Counts reactions of any of the three fields. Tests look at whether it is zero, since one key
    // may cause more than one signal.
    int fieldSaw = 0;
    int defaultFired = 0;
};

// One row of the decision table: what is pressed, where and under which rules, followed by the
// expected outcome. The expected commits are an exact number, the other two only say whether
// something happened at all.
struct ReturnCase {
    const char* name;
    Field field;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool allowsNewline;
    bool gateOpen;
    // Expected
    int commits;
    bool fieldSees;
    bool defaultFires;
};

} // namespace

TEST_F(ReturnDialog, ReturnDecisionTable)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // For example, Shift+Return in the notes with newlines allowed expects 0 commits, a reaction
    // of the field because the break changes its text, and no default button. Plain Return in the
    // same editor expects 1 commit and an untouched text, even though newlines are allowed.
    const ReturnCase cases[] = {
        {"Return commits", Field::line, Qt::Key_Return, none, false, true, 1, false, false},
        {"keypad Enter commits", Field::line, Qt::Key_Enter, Qt::KeypadModifier, false, true, 1, false, false},
        {"Return in a multi-line editor commits", Field::notes, Qt::Key_Return, none, true, true, 1, false, false},
        {"Return in a time field commits", Field::time, Qt::Key_Return, none, false, true, 1, false, false},
        {"Shift+Return with newlines breaks the line", Field::notes, Qt::Key_Return, Qt::ShiftModifier, true, true, 0,
         true, false},
        {"Shift+Return without newlines passes", Field::notes, Qt::Key_Return, Qt::ShiftModifier, false, true, 0, true,
         false},
        {"Shift+Return in a line edit passes", Field::line, Qt::Key_Return, Qt::ShiftModifier, true, true, 0, true,
         false},
        {"Ctrl+Return passes", Field::line, Qt::Key_Return, Qt::ControlModifier, false, true, 0, true, false},
        {"Alt+Return passes", Field::line, Qt::Key_Return, Qt::AltModifier, false, true, 0, true, false},
        {"Super+Return passes", Field::line, Qt::Key_Return, Qt::MetaModifier, false, true, 0, true, false},
        {"Shift+Alt+Return passes", Field::line, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, true, true, 0,
         true, false},
        // Qt's dialogs take keypad Enter with any modifier for their default button: the key passed on unchanged.
        {"Ctrl+keypad Enter passes", Field::line, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false, true,
         0, true, true},
        {"focus flag off passes to the field and the default button", Field::line, Qt::Key_Return, none, false, false,
         0, true, true},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        line->clear();
        // Each row starts from the same text with the cursor at its end. This runs with the
        // previous row's settings and raises fieldSaw, so the counters are cleared only further
        // down.
        notes->setPlainText(QStringLiteral("ab"));
        notes->moveCursor(QTextCursor::End);
        QWidget* target = focus(c.field);
        // The rule goes to all three monitors, though only the one on the focused field should act
        // on it.
        for (EditReturnMonitor* monitor : monitors)
            monitor->setAllowsNewline(c.allowsNewline);
        gateOpen = c.gateOpen;
        commits = 0;
        defaultFired = 0;
        // Cleared last, directly before the key, so that whatever is counted from here on comes
        // from that key alone.
        fieldSaw = 0;

        QTest::keyClick(target, Qt::Key(c.key), c.modifiers);

        EXPECT_EQ(commits, c.commits);
        EXPECT_EQ(fieldSaw > 0, c.fieldSees);
        EXPECT_EQ(defaultFired > 0, c.defaultFires);
    }
}

TEST_F(ReturnDialog, ShiftReturnInsertsOneLineBreakWhereNewlinesAreAllowed)
{
    monitors[1]->setAllowsNewline(true);
    notes->setPlainText(QStringLiteral("ab"));
    notes->moveCursor(QTextCursor::End);
    QWidget* target = focus(Field::notes);
    QTest::keyClick(target, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(target, QStringLiteral("c"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("ab\nc"));
    // toPlainText() gives a newline both for a new block and for a line separator inside one
    // block. The block count of 2 shows that a real new block was made.
    EXPECT_EQ(notes->document()->blockCount(), 2);
    EXPECT_EQ(commits, 0);
}

TEST_F(ReturnDialog, HeldReturnCommitsOnceAndInsertsNothing)
{
    notes->setPlainText(QStringLiteral("ab"));
    QWidget* target = focus(Field::notes);
    QTest::keyPress(target, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the press as an auto-repeat, which is what a held key produces
        // after its first press.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(target, &repeat);
        // An unaccepted key press travels on to the parent widgets and could reach the dialog's
        // default button, so repeats must be swallowed although they do not commit again.
        EXPECT_TRUE(repeat.isAccepted());
    }
    QTest::keyRelease(target, Qt::Key_Return);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("ab"));
    EXPECT_EQ(defaultFired, 0);
}

TEST_F(ReturnDialog, CapsLockIsNoModifier)
{
    QWidget* target = focus(Field::line);
    // X11 reports Caps Lock as the lock bit of the native state; Qt keeps it out of the modifiers.
    constexpr quint32 lockMask = 0x2;
    // This longer constructor also carries the native key data. The Qt modifiers stay empty and
    // only the native ones contain the lock bit, so a monitor that judged by native state would
    // wrongly see a modified Return.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, lockMask, QStringLiteral("\r"));
    QApplication::sendEvent(target, &press);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fieldSaw, 0);
}

TEST_F(ReturnDialog, ReturnConfirmsAnInputMethodCompositionFirst)
{
    QWidget* target = focus(Field::line);
    // A preedit text without a commit string is an unfinished composition: it is shown in the
    // field but is not yet part of its text.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(target, &preedit);
    EXPECT_TRUE(monitors[0]->isComposing());
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(commits, 0) << "Return belongs to the input method while it composes";

    // An empty preedit together with a commit string ends the composition and puts the final text
    // into the field. Only then does the next Return count as a commit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(target, &commit);
    EXPECT_FALSE(monitors[0]->isComposing());
    EXPECT_EQ(line->text(), QStringLiteral("你"));
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(commits, 1);
}

TEST_F(ReturnDialog, ReturnShortcutNeverFiresForACommittingField)
{
    int shortcutFired = 0;
    // Qt offers a key to matching shortcuts before it delivers the press to the focused widget. A
    // monitor that acted on the press alone would come too late, so this shortcut shows whether
    // the key was claimed in time.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), &dialog);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });

    QWidget* target = focus(Field::line);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(shortcutFired, 0);

    // With the gate closed the key is no longer ours, and the shortcut gets it.
    gateOpen = false;
    QTest::keyClick(target, Qt::Key_Return);
    // Still 1 from the first press: the second Return went to the shortcut and did not commit.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(shortcutFired, 1);
}

TEST_F(ReturnDialog, OfTwoFieldsOnlyTheFocusedOneCommits)
{
    // Both gates open would be the fault: each field here passes its own focus.
    int lineCommits = 0;
    int notesCommits = 0;
    // Replaces the shared commit action with one counter per field, so it is clear which monitor
    // acted. One Return in the notes and two in the line must give exactly 1 and 2.
    monitors[0]->setPerform([&] { ++lineCommits; });
    monitors[1]->setPerform([&] { ++notesCommits; });
    QTest::keyClick(focus(Field::notes), Qt::Key_Return);
    QTest::keyClick(focus(Field::line), Qt::Key_Return);
    QTest::keyClick(focus(Field::line), Qt::Key_Return);
    EXPECT_EQ(notesCommits, 1);
    EXPECT_EQ(lineCommits, 2);
}

TEST_F(ReturnDialog, ReturnInAnotherActiveWindowPasses)
{
    QWidget other;
    auto* otherLine = new QLineEdit(&other);
    int otherSaw = 0;
    QObject::connect(otherLine, &QLineEdit::returnPressed, [&] { ++otherSaw; });
    // Leaves the monitored line as the dialog's focus widget before the other window takes over.
    focus(Field::line);
    // An always-true gate: only the window rule keeps this field out.
    monitors[0]->setFocused([] { return true; });
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    otherLine->setFocus();
    QTest::keyClick(otherLine, Qt::Key_Return);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(otherSaw, 1);
}

TEST_F(ReturnDialog, ADestroyedFieldTakesItsMonitorAlong)
{
    auto* extra = new QLineEdit(&dialog);
    int extraCommits = 0;
    // QPointer becomes null when the monitor is deleted, which lets the test see its end without
    // touching a dangling pointer.
    QPointer<EditReturnMonitor> monitor = onEditReturn(
        extra, [] { return true; }, false, [&] { ++extraCommits; });
    // A second call for the same field returns the monitor that is already there. Two monitors on
    // one field could commit twice for one key.
    EXPECT_EQ(onEditReturn(
                  extra, [] { return true; }, false, [&] { ++extraCommits; }),
              monitor.data())
        << "one monitor per field";
    delete extra;
    EXPECT_TRUE(monitor.isNull());
    // The always-true gate would have made it commit on any Return in the window.
    QTest::keyClick(focus(Field::line), Qt::Key_Return);
    EXPECT_EQ(extraCommits, 0);
    EXPECT_EQ(commits, 1);
}
