#include "editing/SubtaskRow.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "ui/KeyboardFocusVisibility.h"
#include "window/StyledButton.h"

#include <QAccessible>
#include <QApplication>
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
        task.subtasks = {{windowId(11), QStringLiteral("Book"), false},
                         {windowId(12), QStringLiteral("<b>x</b>"), true},
                         {windowId(13), QStringLiteral("Pack"), false}};
        load({task});
        panel = show(new TaskDetail(harness.state.get(), windowId(1)));
        pumpEvents();
    }
    SubtaskRow* row(int index) const
    {
        const QList<SubtaskRow*> rows = window.findChildren<SubtaskRow*>();
        for (SubtaskRow* r : rows)
            if (r->subtask().id == windowId(11 + index))
                return r;
        return nullptr;
    }
    template <typename T> T* in(SubtaskRow* r, const char* name) const
    {
        return r->findChild<T*>(QString::fromLatin1(name));
    }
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
    auto* check = in<StyledButton>(row(0), "subtask-check");
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Complete subtask: Book"));
    click(check);
    EXPECT_TRUE(stored(1).subtasks[0].done);
    EXPECT_TRUE(stored(1).subtasks[1].done);
    EXPECT_FALSE(stored(1).subtasks[2].done);
    pumpEvents();
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Reopen subtask: Book"));
    EXPECT_EQ(in<QLabel>(row(1), "subtask-title")->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(in<QLabel>(row(1), "subtask-title")->textFormat(), Qt::PlainText);

    click(in<StyledButton>(row(1), "subtask-delete"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Book"), QStringLiteral("Pack")}));
    pumpEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<SubtaskRow*>().size(), 2);
}

TEST_F(SubtaskTest, RenamingCommitsTrimmedAndRefusesABlankDraft)
{
    open();
    SubtaskRow* r = row(2);
    r->beginEditing();
    auto* field = in<QLineEdit>(r, "subtask-field");
    QTest::keyClicks(field, QStringLiteral(" and go"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(r->isEditing());
    EXPECT_TRUE(in<StyledButton>(r, "subtask-edit")->hasFocus()) << "Escape leaves the focus on the edit button";
    EXPECT_EQ(titles()[2], QStringLiteral("Pack"));

    r->beginEditing();
    EXPECT_EQ(field->text(), QStringLiteral("Pack")) << "the stored title, not the abandoned draft";
    field->clear();
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(in<StyledButton>(r, "subtask-done")->isEnabled());
    EXPECT_TRUE(in<QLabel>(r, "subtask-message")->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(r->isEditing());

    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Pack bags  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(r->isEditing());
    EXPECT_EQ(titles()[2], QStringLiteral("Pack bags"));
}

namespace {

// A press and release with the timestamps a double click would carry.
void clickAt(QWidget* widget, quint64 timestamp)
{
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
    auto* cancel = in<StyledButton>(r, "subtask-cancel");
    auto* remove = in<StyledButton>(r, "subtask-delete");
    const QPoint at = cancel->mapTo(r, cancel->rect().center());
    clickAt(cancel, 10000);
    EXPECT_FALSE(r->isEditing());
    pumpEvents();
    EXPECT_EQ(remove->mapTo(r, remove->rect().center()), at) << "Delete sits where Cancel was";
    // The second click of the double click.
    clickAt(remove, 10000 + 120);
    EXPECT_EQ(titles().size(), 3);
    // A click after the double-click interval deletes.
    clickAt(remove, 10000 + 40 + quint64(QApplication::doubleClickInterval()) + 10);
    EXPECT_EQ(titles().size(), 2);
}

TEST_F(SubtaskTest, TheEditButtonShowsOnHoverOrOnVisibleKeyboardFocus)
{
    open();
    SubtaskRow* r = row(0);
    auto* edit = in<StyledButton>(r, "subtask-edit");
    EXPECT_FALSE(r->editVisible()) << "no pointer, no focus";
    QWidget* line = r->findChild<QWidget*>(QStringLiteral("subtask-line"));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(line, &enter);
    EXPECT_TRUE(r->editVisible()) << "over the line's empty space";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(line, &leave);
    EXPECT_FALSE(r->editVisible());

    edit->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(r->editVisible()) << "focus without a focus scope";
    KeyboardFocusVisibility* scope = keyboardFocusScope(&window);
    scope->setVisible(false);
    EXPECT_FALSE(r->editVisible()) << "rings hidden";
    scope->setVisible(true);
    EXPECT_TRUE(r->editVisible()) << "rings shown";
}
