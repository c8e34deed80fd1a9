/*
 * Exercises editing a task's title in the detail panel, where a button showing the title gives way
 * to a growing text field and a Done button. Clicking the title starts a draft; Return or Done
 * stores it trimmed, Escape drops it, and Shift+Return adds a line break. The draft lives in the
 * editor apart from the state, so losing the focus or a refresh must not disturb it. Tests call
 * open first and then beginEditing, which waits until the field has the focus and can take keys.
 */
#include "editing/TaskTitleEditor.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "ui/Motion.h"
#include "ui/StyledButton.h"

#include <QAccessible>
#include <QLineEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoTask;

namespace {

class TitleEditorTest : public EditingFixture {
protected:
    // Loads a second task so that a test can change the state without touching the title being
    // edited, and fills the pointers used by the other helpers.
    void open(const QString& title)
    {
        load({makeTask(1, title), makeTask(2, QStringLiteral("Other"))});
        panel = show(new TaskDetail(harness.state.get(), windowId(1)));
        editor = panel->titleEditor();
        button = find<TaskTitleButton>("taskTitle");
        field = find<GrowingTextEdit>("taskTitleField");
        done = find<StyledButton>("taskTitleDone");
    }
    // The field may get the focus only after the opening motion, and keys typed before that would
    // test nothing useful. A failed ASSERT here leaves only this helper; the calling test carries
    // on with the failure recorded.
    void beginEditing()
    {
        click(button);
        ASSERT_TRUE(editor->isEditing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    }
    void type(const QString& text) { QTest::keyClicks(field, text); }
    void retype(const QString& text)
    {
        // Clears the field first, because a new edit starts with the stored title in it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        type(text);
    }

    LanguageScope language;
    TaskDetail* panel = nullptr;
    TaskTitleEditor* editor = nullptr;
    TaskTitleButton* button = nullptr;
    GrowingTextEdit* field = nullptr;
    StyledButton* done = nullptr;
};

} // namespace

TEST_F(TitleEditorTest, AnEmptyTitleReadsUntitledWithAnEmptyValue)
{
    // Stored files never hold a blank title (loading names it), so the button is shown one directly.
    open(QStringLiteral("Pay rent"));
    EXPECT_FALSE(done->isVisible());
    EXPECT_EQ(done->size(), QSize(32, 32));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Pay rent"));
    TaskTitleButton blank;
    blank.setTitle(QString());
    // "Untitled" is only what the button displays. The accessible value stays empty, so assistive
    // tools are not told that the title is really "Untitled".
    EXPECT_EQ(blank.shownText(), QStringLiteral("Untitled"));
    element = QAccessible::queryAccessibleInterface(&blank);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Task title"));
    EXPECT_EQ(element->text(QAccessible::Value), QString());
    EXPECT_EQ(element->text(QAccessible::Description), QStringLiteral("Edit task title"));
}

TEST_F(TitleEditorTest, ABlankDraftIsNeverStored)
{
    open(QStringLiteral("Pay rent"));
    beginEditing();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Pay rent"));
    EXPECT_TRUE(done->isEnabled());
    // The draft becomes two spaces, a line break and one more space: a line break counts as blank
    // too.
    retype(QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral(" "));
    EXPECT_FALSE(done->isEnabled());
    // Return on a blank draft is ignored: it neither stores nor ends editing, so the user can go
    // on typing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(stored(1).title, QStringLiteral("Pay rent"));
    EXPECT_FALSE(savePending());
}

TEST_F(TitleEditorTest, CommitStoresTheTrimmedDraftKeepingInnerLineBreaks)
{
    open(QStringLiteral("Pay rent"));
    struct Case {
        const char* how;
        std::function<void()> commit;
    };
    // The lambdas capture by reference and run only inside the loop, once the field is open with
    // its draft typed.
    const QList<Case> cases{
        {"Return", [&] { QTest::keyClick(field, Qt::Key_Return); }},
        {"Done", [&] { click(done); }},
    };
    for (const Case& c : cases) {
        beginEditing();
        // The finished draft is "  Pay rent", a break, "and water  " and a final break. Trimming
        // takes the outer spaces and the last break but leaves the one between the lines.
        retype(QStringLiteral("  Pay rent"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("and water  "));
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        c.commit();
        EXPECT_EQ(stored(1).title, QStringLiteral("Pay rent\nand water")) << c.how;
        EXPECT_FALSE(editor->isEditing()) << c.how;
        EXPECT_FALSE(field->hasFocus()) << c.how;
        // The store is up to date at once; the title button gets the new text only when events are
        // processed.
        pumpEvents();
        EXPECT_EQ(button->title(), QStringLiteral("Pay rent\nand water")) << c.how;
    }
}

TEST_F(TitleEditorTest, EscapeLeavesWithoutStoringAndTheNextEditStartsFromTheStoredTitle)
{
    open(QStringLiteral("Pay rent"));
    beginEditing();
    retype(QStringLiteral("Something else"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(stored(1).title, QStringLiteral("Pay rent"));
    EXPECT_FALSE(savePending());
    beginEditing();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Pay rent"));
}

TEST_F(TitleEditorTest, LosingTheFocusKeepsEditModeAndTheDraft)
{
    open(QStringLiteral("Pay rent"));
    beginEditing();
    retype(QStringLiteral("Pay the rent"));
    // Any other widget in the panel that takes the focus would do here.
    auto* other = find<QLineEdit>("addSubtask");
    click(other);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(editor->draft(), QStringLiteral("Pay the rent"));
    // A refresh from the state leaves the draft alone.
    harness.state->edit(windowId(2), [](TodoTask& t) { t.title = QStringLiteral("Changed elsewhere"); });
    // Lets the change to the other task reach the panel, which is when a refresh could overwrite
    // the draft.
    pumpEvents();
    EXPECT_EQ(editor->draft(), QStringLiteral("Pay the rent"));
}

TEST_F(TitleEditorTest, TheFieldGrowsToThreeLinesAtMost)
{
    open(QStringLiteral("One"));
    beginEditing();
    const int oneLine = field->height();
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("Two"));
    EXPECT_EQ(field->height(), field->heightForLines(2));
    // Four more breaks make six lines of text, yet the height must stop at three.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("More"));
    }
    EXPECT_EQ(field->height(), field->heightForLines(3));
    // Guards the checks above: they would also hold if heightForLines gave the same height for
    // every count.
    EXPECT_GT(field->height(), oneLine);
}

TEST_F(TitleEditorTest, TheDraftIsHeldWithinTheTitleLimit)
{
    open(QStringLiteral("Pay rent"));
    beginEditing();
    // The insertion replaces the selection, so the old title takes up none of the limit.
    field->selectAll();
    // The family emoji is one character of five scalars, crossing the limit of 500: it goes whole.
    field->insertPlainText(QString(498, QLatin1Char('x')) + QStringLiteral("👩‍👩‍👧"));
    const QString shown = field->toPlainText();
    // 498 letters and five scalars make 503. A plain cut at 500 would leave a lone woman and a
    // joiner behind, so the whole emoji is dropped and 498 letters remain.
    EXPECT_EQ(shown, QString(498, QLatin1Char('x')));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored(1).title, shown) << "what the field shows is what is stored";
}

TEST_F(TitleEditorTest, TheFieldTakesTheFocusWhenTheMotionEnds)
{
    open(QStringLiteral("Pay rent"));
    // Gives the motion a real duration, so there is a moment when editing has begun but the field
    // is not yet focused.
    Motion::setDurationScale(1);
    click(button);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_FALSE(field->hasFocus()) << "not before the area has moved";
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    EXPECT_EQ(editor->shift(), TaskTitleEditor::shiftWhileEditing);
    // Ends the edit, so that the click below starts a new one.
    QTest::keyClick(field, Qt::Key_Escape);

    // The duration scale is still 1, so the immediate focus below can come only from animations
    // being off.
    Motion::shared().setSystemAnimationsEnabled(false);
    click(button);
    EXPECT_TRUE(field->hasFocus()) << "at once with reduced motion";
    EXPECT_EQ(editor->shift(), TaskTitleEditor::shiftWhileEditing);
    // Both settings are shared by the whole process and would carry over into later tests.
    Motion::shared().setSystemAnimationsEnabled(true);
    Motion::setDurationScale(0);
}
