/*
 * Checks the two-way link between a text editor and the notes of one task. Typed text goes through
 * the binding into the state, and changes made in the state come back into the editor without
 * disturbing the person typing. When the task is gone or the state refuses edits, nothing is
 * stored and the editor or the binding falls back to known text. Most tests use the panel's own
 * editor through openNotes(); two put a binding on a bare QPlainTextEdit so that they can choose
 * the id and the fallback.
 */
#include "editing/TaskFieldBinding.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "QtPrinters.h"
#include "Started.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"

#include <QPlainTextEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoTask;

namespace {

class BindingTest : public EditingFixture {
protected:
    // Opens the description before the panel is built, because a hidden editor could not take the
    // focus. The wait is checked with EXPECT, as a googletest ASSERT cannot be used in a function
    // that returns a value.
    QPlainTextEdit* openNotes(const QList<TodoTask>& tasks, int id = 1)
    {
        load(tasks);
        harness.state->setNotesExpanded(true);
        panel = show(new TaskDetail(harness.state.get(), windowId(id)));
        pumpEvents();
        auto* editor = find<QPlainTextEdit>("notesEditor");
        editor->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
        return editor;
    }
    TodoTask withNotes(int id, const QString& notes)
    {
        TodoTask task = makeTask(id, QStringLiteral("Trip"));
        task.notes = notes;
        return task;
    }

    LanguageScope language;
    // Kept so that tests can reach the panel's binding.
    TaskDetail* panel = nullptr;
};

} // namespace

TEST_F(BindingTest, EveryChangeIsStoredAsTyped)
{
    QPlainTextEdit* editor = openNotes({withNotes(1, QString())});
    QTest::keyClicks(editor, QStringLiteral("  pack "));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(stored(1).notes, QStringLiteral("  pack \n")) << "spaces and line breaks stay";
    editor->selectAll();
    // Emptying the editor must store an empty string, not leave the old notes in place.
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(stored(1).notes, QString());

    // Return without Shift ends the editing and stores nothing more.
    QTest::keyClicks(editor, QStringLiteral("x"));
    // The stored text stays "x" and not "x" with a line break, so this key never reaches the
    // editor as input.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_EQ(stored(1).notes, QStringLiteral("x"));
}

TEST_F(BindingTest, TypingKeepsTheCaretAndTheUndoSteps)
{
    QPlainTextEdit* editor = openNotes({withNotes(1, QStringLiteral("abc"))});
    QTextCursor cursor = editor->textCursor();
    // The caret stands between a and b, so typing XY gives "aXYbc" and leaves the caret at 3.
    // Setting the whole text again would move the caret to the start and clear the undo history.
    cursor.setPosition(1);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, QStringLiteral("XY"));
    pumpEvents();
    EXPECT_EQ(stored(1).notes, QStringLiteral("aXYbc"));
    EXPECT_EQ(editor->textCursor().position(), 3) << "the state's change did not reset the text";
    EXPECT_TRUE(editor->document()->isUndoAvailable());
    // Qt joins characters typed in a row into one undo step, so a single undo takes back both X
    // and Y. The undo is stored like any other change.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(1).notes, QStringLiteral("abc"));
}

TEST_F(BindingTest, StoresOnlyRealChangesOfItsOwnTaskAndFollowsChangesFromElsewhere)
{
    // Task 2 comes first in the file, so a binding that took the first task instead of matching
    // the id would show "second".
    QPlainTextEdit* editor =
        openNotes({withNotes(2, QStringLiteral("second")), withNotes(1, QStringLiteral("first"))}, 1);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("first"));
    TaskFieldBinding* binding = panel->notesBinding();
    // Must come before any typing, since one real change leaves a save waiting and would hide a
    // needless one.
    binding->write(QStringLiteral("first"));
    EXPECT_FALSE(savePending()) << "the same text saves nothing";
    QTest::keyClicks(editor, QStringLiteral("!"));
    EXPECT_EQ(stored(1).notes, QStringLiteral("first!"));
    EXPECT_EQ(stored(2).notes, QStringLiteral("second"));

    // A change from elsewhere shows in the editor.
    harness.state->edit(windowId(1), [](TodoTask& t) { t.notes = QStringLiteral("from sync"); });
    pumpEvents();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("from sync"));
}

TEST_F(BindingTest, AMissingTaskGivesTheFallbackAndTakesNoWrites)
{
    load({withNotes(1, QStringLiteral("kept"))});
    // Declared before the binding so that it outlives it: locals are destroyed in reverse order.
    QPlainTextEdit editor;
    TaskFieldBinding binding(harness.state.get(), windowId(99), &editor, QStringLiteral("as last found"));
    EXPECT_EQ(binding.read(), QStringLiteral("as last found"));
    // The constructor already fills the editor; no event has to run first.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("as last found"));
    binding.write(QStringLiteral("lost"));
    EXPECT_FALSE(savePending());
    EXPECT_EQ(stored(1).notes, QStringLiteral("kept"));
}

TEST_F(BindingTest, TheEditorHoldsNoMoreThanTheNotesLimit)
{
    // 65,534 bytes of ASCII, then a four-byte emoji that would end at byte 65,538.
    QPlainTextEdit* editor = openNotes({withNotes(1, QString())});
    editor->insertPlainText(QString(65534, QLatin1Char('a')) + QStringLiteral("😀"));
    // The emoji is dropped whole and not cut in half. Counted in UTF-16 units the text would be
    // only 65,536 long, as the emoji takes two, so the limit has to be measured in UTF-8 bytes.
    EXPECT_EQ(editor->toPlainText(), QString(65534, QLatin1Char('a')));
    EXPECT_EQ(stored(1).notes, editor->toPlainText());
}

TEST_F(BindingTest, ARefusedWriteRevertsTheEditorToTheStoredNotes)
{
    QPlainTextEdit* editor = openNotes({withNotes(1, QStringLiteral("kept"))});
    // With the caret at the end, an accepted write would show as "kepted".
    editor->moveCursor(QTextCursor::End);
    // A quit that went through leaves nothing editable.
    harness.state->prepareToQuit();
    // Typing before the state has stopped taking edits would be stored, so the test ends here if
    // that point never comes.
    ASSERT_TRUE(pumpUntil([&] { return !harness.state->canEdit(); }));
    QTest::keyClicks(editor, QStringLiteral("ed"));
    EXPECT_EQ(stored(1).notes, QStringLiteral("kept"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("kept")) << "the editor shows only what is stored";
}

TEST_F(BindingTest, ATaskThatLeavesTheFileLeavesTheFallbackAndTakesNoWrites)
{
    openNotes({withNotes(1, QStringLiteral("as last found")), withNotes(2, QStringLiteral("other"))});
    TaskFieldBinding* binding = panel->notesBinding();
    harness.state->deleteTask(windowId(1));
    pumpEvents();
    ASSERT_EQ(harness.state->file().tasks.size(), 1);
    // The text given back is the one the binding last saw in the task, although the file no longer
    // has it.
    EXPECT_EQ(binding->read(), QStringLiteral("as last found"));
    // The write must neither bring the deleted task back nor land in task 2, the only one left.
    binding->write(QStringLiteral("lost"));
    EXPECT_EQ(harness.state->file().tasks.size(), 1);
    EXPECT_EQ(stored(2).notes, QStringLiteral("other"));
}

TEST_F(BindingTest, TwoTasksOfOneIdReadAndWriteTheFirst)
{
    // The store refuses such a file; a state can still hold one (a file opened directly).
    veltrum::TodoFile file;
    file.tasks = {withNotes(1, QStringLiteral("first")), withNotes(1, QStringLiteral("second"))};
    // A separate harness with a fake store, which hands the prepared file to the state as the
    // answer to its load.
    TestAppState direct(TestAppState::Options{.fakeStore = true, .standardPreferences = false});
    direct.store->setLoadAnswer(file);
    AppState& state = direct.build();
    // The load is asynchronous, so the tasks can be counted only once it has reported that it is
    // done.
    Started<void> loading(state.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    ASSERT_EQ(state.file().tasks.size(), 2);

    QPlainTextEdit editor;
    TaskFieldBinding binding(&state, windowId(1), &editor, QStringLiteral("fallback"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("first"));
    editor.moveCursor(QTextCursor::End);
    // A change to the editor's text from code is stored just as typing is.
    editor.insertPlainText(QStringLiteral("!"));
    EXPECT_EQ(state.file().tasks[0].notes, QStringLiteral("first!"));
    EXPECT_EQ(state.file().tasks[1].notes, QStringLiteral("second"));
}
