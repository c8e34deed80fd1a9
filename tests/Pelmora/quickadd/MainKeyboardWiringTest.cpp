// The in-window shortcuts in the program's own main window, as its neighbours build it.

#include "KeyboardFixture.h"
#include "QtPrinters.h"
#include "quickadd/MainKeyboard.h"
#include "shell/MainWindowHost.h"
#include "shell/ShellNeighbours.h"
#include "shell/SimpleWindowHandle.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;

namespace {

// The letters in "key" match the keys the tests press. All three bindings share one modifier
// value, and press() answers it with Control, so Ctrl+N, Ctrl+T and Ctrl+W are the live
// combinations.
const QByteArray programBindings = R"({"newTask":{"keyCode":45,"modifiers":262144,"key":"N"},)"
                                   R"("today":{"keyCode":17,"modifiers":262144,"key":"T"},)"
                                   R"("closeDetails":{"keyCode":13,"modifiers":262144,"key":"W"}})";

// Member order matters: data is built first and destroyed last, so the state outlives the host
// that was filled from it. The content pointer is only borrowed here; this struct never deletes
// it.
struct ProgramWindow {
    explicit ProgramWindow(bool launchCompleted) : data(programBindings), host(false, launchCompleted)
    {
        content = qobject_cast<MainWindow*>(programNeighbours().makeMainContent(*data.state, {}));
        // EXPECT rather than ASSERT, because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_NE(content, nullptr);
        host.setContent(content);
        host.resize(1000, 640);
    }
    void show()
    {
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        settleEvents();
    }
    void press(Qt::Key key)
    {
        // The key goes to whichever window has focus, not to the host, so the same helper also
        // serves the note's panel. A window must be active first, hence show() before any press.
        QTest::keyClick(QGuiApplication::focusWindow(), key, Qt::ControlModifier);
        settleEvents();
    }
    QString focusName() const
    {
        // An empty string means either that nothing has focus or that the focused widget has no
        // object name.
        return QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString();
    }

    KeyboardState data;
    MainWindowHost host;
    MainWindow* content = nullptr;
};

} // namespace

TEST(MainKeyboardInTheMainWindow, JoinsOnceTheLaunchHasCompleted)
{
    ProgramWindow w(/*launchCompleted=*/false);
    ASSERT_FALSE(w.content->launchCompleted());
    EXPECT_EQ(w.content->findChild<MainKeyboard*>(), nullptr) << "no shortcuts while the launch cover shows";

    w.show();
    ASSERT_TRUE(pumpUntil([&] { return w.content->launchCompleted(); }, 20'000));
    settleEvents();
    const QList<MainKeyboard*> keyboards = w.content->findChildren<MainKeyboard*>();
    // Counting the whole list, where findChild would accept a duplicate as well.
    ASSERT_EQ(keyboards.size(), 1);
    EXPECT_TRUE(keyboards.front()->isMonitoring());
    EXPECT_FALSE(keyboards.front()->isVisible());

    w.press(Qt::Key_T);
    EXPECT_EQ(w.data.state->selection(), ListSelection::today());
}

TEST(MainKeyboardInTheMainWindow, NewTaskClosesTheDrawerAndFocusesTheAddField)
{
    ProgramWindow w(/*launchCompleted=*/true);
    w.show();
    ASSERT_EQ(w.content->findChildren<MainKeyboard*>().size(), 1);
    AppState& state = *w.data.state;
    state.selectTask(keyboardTaskId(2));
    settleEvents();
    // Proves the drawer is open first; otherwise the checks after the key press would pass without
    // the shortcut doing anything.
    ASSERT_TRUE(state.showsDetails());

    w.press(Qt::Key_N);
    EXPECT_FALSE(state.showsDetails());
    EXPECT_EQ(state.selectedID(), std::nullopt);
    // Focus may arrive later than the drawer closes, so it is polled for up to five seconds, and a
    // failure prints the name that had focus instead.
    EXPECT_TRUE(pumpUntil([&] { return w.focusName() == QLatin1String("addTaskEditor"); }, 5'000))
        << w.focusName().toStdString();

    // A list shortcut acts while the add field is being typed into.
    w.press(Qt::Key_T);
    EXPECT_EQ(state.selection(), ListSelection::today());
}

TEST(MainKeyboardInTheMainWindow, CloseDetailsClosesTheDrawerOnlyWhileItShows)
{
    ProgramWindow w(/*launchCompleted=*/true);
    w.show();
    AppState& state = *w.data.state;
    state.selectTask(keyboardTaskId(1));
    settleEvents();
    ASSERT_TRUE(state.showsDetails());
    // Off any text field: close details does not act inside text.
    QWidget* rows = w.content->findChild<QWidget*>(QStringLiteral("taskRows"));
    ASSERT_NE(rows, nullptr);
    rows->setFocus(Qt::OtherFocusReason);
    settleEvents();
    // Confirms the focus really moved, since setFocus has no effect on a widget that cannot take
    // it.
    ASSERT_EQ(w.focusName(), QStringLiteral("taskRows"));

    w.press(Qt::Key_W);
    EXPECT_FALSE(state.showsDetails());
    EXPECT_TRUE(state.detailsClosed());
    EXPECT_EQ(state.selectedID(), std::nullopt);
}

// The note's window has shortcuts of its own: "New task" opens the note's add field, and the list shortcuts
// do nothing while the note shows.
TEST(MainKeyboardInTheSimpleNote, NewTaskOpensTheNotesAddFieldAndListsStayPut)
{
    ProgramWindow w(/*launchCompleted=*/true);
    w.show();
    AppState& state = *w.data.state;
    // Held until the end of the test and, being declared after the window, released before the
    // state it was made from.
    const std::shared_ptr<SimpleWindowHandle> note = programNeighbours().makeSimpleWindow(state);
    ASSERT_NE(note, nullptr);
    state.enterSimpleMode();
    settleEvents();
    QWidget* panel = nullptr;
    // The note is a top-level window, not a child of the main content, so it is searched for by
    // name. Hidden windows are listed too, hence the visibility check.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("simple-mode") && top->isVisible())
            panel = top;
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->findChildren<MainKeyboard*>().size(), 1);
    // The main window took the keyboard in show(). Without this switch Ctrl+T would go there and
    // change the list, and the unchanged selection below would not be testing the note.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const ListSelection before = state.selection();

    w.press(Qt::Key_T);
    EXPECT_EQ(state.selection(), before);
    w.press(Qt::Key_N);
    ASSERT_TRUE(pumpUntil([&] { return w.focusName() == QStringLiteral("addField"); }, 5'000));
    // The name alone does not say which window the field belongs to; the ancestor check ties it to
    // the note.
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
    // Leaves the mode and handles the resulting events while the note, host and state all still
    // exist.
    state.exitSimpleMode();
    settleEvents();
}
