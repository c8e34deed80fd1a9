// The in-window shortcuts in a small host window over a real state: which key presses act, which reach the
// focused control untouched, and what each action does to the state.

#include "quickadd/MainKeyboard.h"
#include "KeyboardFixture.h"
#include "QtPrinters.h"
#include "ui/KeyboardFocusVisibility.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;

namespace {

// Counts the key presses that reach one control (modifier keys left out).
class KeyProbe : public QObject {
public:
    // The probe is a filter on the control itself, so it sees a press only if nothing earlier on
    // the way, such as a handler or a menu shortcut, has taken it.
    explicit KeyProbe(QObject* target) : m_target(target) { target->installEventFilter(this); }
    ~KeyProbe() override
    {
        // The control may be destroyed while the probe lives, for example with a closing dialog;
        // the QPointer is then null and there is nothing to remove the filter from.
        if (m_target)
            m_target->removeEventFilter(this);
    }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt can offer a key as a ShortcutOverride event before delivering it. That is a different
        // event type, so it does not add to the count.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // QTest sends the modifiers of a combination as key presses of their own, so without
            // this test Ctrl+T would count as two presses.
            if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
                ++presses;
        }
        // Returning false passes the event on, so that counting a key does not change what the
        // control does with it.
        return false;
    }

private:
    QPointer<QObject> m_target;
};

// What a key press may change, in one comparable value.
struct Seen {
    ListSelection selection = ListSelection::inbox();
    std::optional<veltrum::Uuid> selected;
    int focusRequests = 0;
    int tasks = 0;
    int done = 0;
    bool canUndo = false;
    bool canRedo = false;
    // The focus request count at each run of closeDetails: a close before the request shows the old count.
    QList<int> closes;
    int menuActions = 0;
    // The comparison covers each member, so a row also fails when the press changes something its
    // effect does not mention. A member added here must be filled in by KeyboardHost::seen() too,
    // or it keeps its default on both sides and checks nothing.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Used by GoogleTest to print both sides of a failed comparison. For the closes it prints how many
// there were, not the counts they hold.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    out << "selection " << int(s.selection.kind()) << ", selected "
        << (s.selected ? s.selected->toString().toStdString() : std::string("none")) << ", focus requests "
        << s.focusRequests << ", tasks " << s.tasks << " (" << s.done << " done), undo " << s.canUndo << ", redo "
        << s.canRedo << ", closes " << s.closes.size() << ", menu actions " << s.menuActions;
    return out;
}

// The host: a title field and a button, a menu action on Ctrl+M, and the handler with a drawer flag.
struct KeyboardHost {
    explicit KeyboardHost(const QByteArray& bindings, bool load = true) : data(bindings, load)
    {
        window.setObjectName(QStringLiteral("hostWindow"));
        auto* layout = new QVBoxLayout(&window);
        titleField = new QLineEdit(&window);
        titleField->setObjectName(QStringLiteral("titleField"));
        button = new QPushButton(QStringLiteral("Button"), &window);
        button->setObjectName(QStringLiteral("plainButton"));
        layout->addWidget(titleField);
        layout->addWidget(button);
        menuAction = new QAction(QStringLiteral("Menu action"), &window);
        menuAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        window.addAction(menuAction);
        // Counting the triggers lets a test tell a key taken by the menu action from one taken by
        // the handler; in both cases the focused control sees nothing.
        QObject::connect(menuAction, &QAction::triggered, [this] { ++menuActions; });
        AppState* const s = data.state.get();
        // The first callback answers whether the drawer is open. The second stands in for closing
        // it: it notes the focus request count of that moment and leaves detailsShowing as it is.
        keyboard = new MainKeyboard(
            *s, [this] { return detailsShowing; }, [this, s] { closes.append(s->focusAddTaskRequest()); }, &window);
        window.resize(320, 160);
        window.show();
        // The keys are sent to the application's focus window, so the window has to be active
        // before the first press.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    AppState& state() { return *data.state; }

    // Reads the state anew at each call, so a value taken before a press can be compared with one
    // taken after it. The tasks are counted over the whole file and not the list on show:
    // completing one raises done and leaves tasks as it was.
    Seen seen()
    {
        Seen s;
        s.selection = state().selection();
        s.selected = state().selectedID();
        s.focusRequests = state().focusAddTaskRequest();
        s.tasks = int(state().file().tasks.size());
        for (const veltrum::TodoTask& task : state().file().tasks)
            s.done += task.done ? 1 : 0;
        s.canUndo = state().canUndoDeletion();
        s.canRedo = state().canRedoDeletion();
        s.closes = closes;
        s.menuActions = menuActions;
        return s;
    }

    // Types the keys into whichever window has the focus, as the user would; true when they reached the
    // focused control.
    bool press(QKeyCombination keys)
    {
        // The checks only record a failure, because the fatal ones cannot be used in a function
        // that returns a value; the early return below then keeps the null pointers from being
        // used.
        QWindow* target = QGuiApplication::focusWindow();
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(target, nullptr);
        EXPECT_NE(focused, nullptr);
        if (target == nullptr || focused == nullptr)
            return false;
        // Watches the control that has the focus before the press, and for this one press only, so
        // a focus change caused by the key does not move the probe.
        KeyProbe probe(focused);
        // The key goes to the window and not to the control, so Qt itself finds the receiver, and
        // shortcuts and application-wide filters get their turn as with a real key.
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
        settleEvents();
        // One press means that the control got the key; zero means that the handler or a menu
        // action took it.
        return probe.presses == 1;
    }

    // Declared before the window and so destroyed after it: the window deletes its child
    // MainKeyboard, which was given a reference to the state, while that state still exists.
    KeyboardState data;
    QWidget window;
    QLineEdit* titleField = nullptr;
    QPushButton* button = nullptr;
    QAction* menuAction = nullptr;
    MainKeyboard* keyboard = nullptr;
    bool detailsShowing = false;
    QList<int> closes;
    int menuActions = 0;
};

// Stored bindings, written as a hand edit would leave them. Ctrl is 262144 (0x40000), Shift 131072.
QByteArray stored(const char* json)
{
    // The result is never null for a literal, so even "{}" is written to the preferences file. The
    // row that wants nothing stored passes QByteArray() instead.
    return QByteArray(json);
}

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const QKeyCombination ctrlT{ctrl, Qt::Key_T};

enum class Focus { text, button };

// One case of a table. An empty setup or effect is skipped by runRows, and load comes last with a
// default so that rows can leave it out.
struct Row {
    const char* name;
    QByteArray bindings;
    std::function<void(KeyboardHost&)> setup;
    Focus focus;
    QKeyCombination keys;
    bool reachesControl;
    // The expected effect, applied to what was seen before the press; none: nothing changes.
    std::function<void(Seen&, KeyboardHost&)> effect;
    bool load = true;
};

void selectFirst(KeyboardHost& h)
{
    h.state().selectTask(keyboardTaskId(1));
}

// Each row gets a host of its own, so no selection, deletion or binding carries over to the next.
// The order is focus, setup, snapshot, press, comparison.
void runRows(const QList<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyboardHost h(row.bindings, row.load);
        if (row.focus == Focus::text)
            h.titleField->setFocus(Qt::OtherFocusReason);
        else
            h.button->setFocus(Qt::OtherFocusReason);
        // Runs after the focus is set, so a setup may open another window and move the focus
        // there; the row's Focus value is then just the starting point.
        if (row.setup)
            row.setup(h);
        settleEvents();
        // A missing value is read as an empty array, so bindings that were absent before the press
        // must still be absent or empty after it.
        const QByteArray storedBefore =
            h.data.preferences->dataValue(PreferenceKeys::shortcutBindings.name).value_or(QByteArray());
        const int errorsBefore = h.data.errorsLogged();
        // The expectation starts from what setup left behind, and the effect edits just the
        // difference. With one task deleted in setup it begins at two tasks, not three.
        Seen expected = h.seen();
        if (row.effect)
            row.effect(expected, h);

        // The press has to come before the second snapshot below, which is the one that shows its
        // result.
        EXPECT_EQ(h.press(row.keys), row.reachesControl);
        EXPECT_EQ(h.seen(), expected);
        // Bad or unusable bindings are left as they are, and a press is no error.
        EXPECT_EQ(h.data.preferences->dataValue(PreferenceKeys::shortcutBindings.name).value_or(QByteArray()),
                  storedBefore);
        EXPECT_EQ(h.data.errorsLogged(), errorsBefore);
    }
}

} // namespace

// In each row the key must reach the control and change nothing. Stored modifiers have to match
// exactly: 327680 is 262144 + 65536, which differs from the 262144 of a Ctrl press, and 65536
// alone does not count as a bare key. In the last row quickAdd shares its keys with today, and
// today does not act either.
TEST(MainKeyboard, WhenTheHandlerStandsAside)
{
    // This binding does act on Ctrl+T in other tests, so in the rows that use it the reason for
    // standing aside is the situation or the key pressed, not the binding.
    const QByteArray today = stored(R"({"today":{"keyCode":17,"modifiers":262144,"key":"T"}})");
    runRows({
        {"no bindings, on a button", stored("{}"), {}, Focus::button, ctrlT, true, {}},
        {"no bindings, in a text field", stored("{}"), {}, Focus::text, ctrlT, true, {}},
        {"nothing stored at all", QByteArray(), {}, Focus::button, ctrlT, true, {}},
        {"a sheet is open on the window",
         today,
         [](KeyboardHost& h) {
             auto* sheet = new QDialog(&h.window);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->setWindowModality(Qt::WindowModal);
             auto* field = new QLineEdit(sheet);
             field->setObjectName(QStringLiteral("sheetField"));
             // Unlike exec(), open() returns at once, so the setup can go on to focus the field,
             // and the press is then sent to the sheet.
             sheet->open();
             EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
             field->setFocus(Qt::OtherFocusReason);
         },
         Focus::button,
         ctrlT,
         true,
         {}},
        {"the state cannot be edited (not loaded)", today, {}, Focus::button, ctrlT, true, {}, /*load=*/false},
        {"the key goes to another window of the application",
         today,
         [](KeyboardHost& h) {
             // The Qt::Window flag makes this a top-level window although it has a parent. It is
             // not modal, so it differs from the sheet above, and the parent deletes it at the end
             // of the row.
             auto* other = new QWidget(&h.window, Qt::Window);
             other->setAttribute(Qt::WA_DeleteOnClose);
             auto* field = new QLineEdit(other);
             field->setObjectName(QStringLiteral("otherWindowField"));
             other->show();
             other->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(other));
             field->setFocus(Qt::OtherFocusReason);
         },
         Focus::button,
         ctrlT,
         true,
         {}},
        {"a key with no binding", today, {}, Focus::button, QKeyCombination(ctrl, Qt::Key_U), true, {}},
        {"Shift is part of the combination",
         today,
         {},
         Focus::button,
         QKeyCombination(ctrl | Qt::ShiftModifier, Qt::Key_T),
         true,
         {}},
        {"a stored key code outside the key table",
         stored(R"({"today":{"keyCode":999,"modifiers":262144,"key":"T"}})"),
         {},
         Focus::button,
         ctrlT,
         true,
         {}},
        {"stored modifiers with an extra bit (Caps Lock)",
         stored(R"({"today":{"keyCode":17,"modifiers":327680,"key":"T"}})"),
         {},
         Focus::button,
         ctrlT,
         true,
         {}},
        {"stored modifiers with only an extra bit",
         stored(R"({"today":{"keyCode":17,"modifiers":65536,"key":"T"}})"),
         {},
         Focus::button,
         QKeyCombination(Qt::Key_T),
         true,
         {}},
        {"the quick-add binding is the global hot key's",
         stored(
             R"({"quickAdd":{"keyCode":17,"modifiers":262144,"key":"T"},"today":{"keyCode":17,"modifiers":262144,"key":"T"}})"),
         {},
         Focus::button,
         ctrlT,
         true,
         {}},
    });
}

TEST(MainKeyboard, ListsAndNewTaskActAlsoWhileTextIsEdited)
{
    // The adjacent literals join into one JSON object. For completed, 786432 is 262144 + 524288,
    // that is Ctrl and Alt together.
    const QByteArray lists = stored(R"({"today":{"keyCode":17,"modifiers":262144,"key":"T"},)"
                                    R"("upcoming":{"keyCode":32,"modifiers":262144,"key":"U"},)"
                                    R"("inbox":{"keyCode":34,"modifiers":262144,"key":"I"},)"
                                    R"("completed":{"keyCode":8,"modifiers":786432,"key":"C"},)"
                                    R"("newTask":{"keyCode":45,"modifiers":262144,"key":"N"},)"
                                    R"("toggleTask":{"keyCode":40,"modifiers":262144,"key":"K"}})");
    // Makes the effect of a switch to the given list. The list is captured by value because the
    // effect runs long after this call has returned.
    const auto to = [](ListSelection list) {
        return [list](Seen& s, KeyboardHost&) {
            s.selection = list;
            // Another list keeps no selected task of the Inbox.
            s.selected = std::nullopt;
        };
    };
    runRows({
        {"today while a title is edited", lists, {}, Focus::text, ctrlT, false, to(ListSelection::today())},
        {"upcoming", lists, {}, Focus::button, QKeyCombination(ctrl, Qt::Key_U), false, to(ListSelection::upcoming())},
        {"completed with Ctrl+Alt",
         lists,
         {},
         Focus::text,
         QKeyCombination(ctrl | Qt::AltModifier, Qt::Key_C),
         false,
         to(ListSelection::completed())},
        {"inbox again, the selection kept", lists, selectFirst, Focus::text, QKeyCombination(ctrl, Qt::Key_I), false,
         [](Seen& s, KeyboardHost&) { s.selection = ListSelection::inbox(); }},
        {"new task with the drawer closed",
         lists,
         {},
         Focus::button,
         QKeyCombination(ctrl, Qt::Key_N),
         false,
         [](Seen& s, KeyboardHost&) { ++s.focusRequests; }},
        {"new task with the drawer open closes it first", lists, [](KeyboardHost& h) { h.detailsShowing = true; },
         Focus::text, QKeyCombination(ctrl, Qt::Key_N), false,
         [](Seen& s, KeyboardHost&) {
             // The order carries the check: with no request so far, closes gets 0 and the count
             // then becomes 1. Had the request come before the close, closes would hold 1 and the
             // comparison would fail.
             s.closes.append(s.focusRequests);
             ++s.focusRequests;
         }},
        {"complete the selected task while text is edited", lists, selectFirst, Focus::text,
         QKeyCombination(ctrl, Qt::Key_K), false,
         [](Seen& s, KeyboardHost&) {
             // The number of tasks stays the same, since a completed task remains in the file.
             ++s.done;
             // Done, it leaves the Inbox and the selection.
             s.selected = std::nullopt;
         }},
        {"complete without a selected task", lists, {}, Focus::button, QKeyCombination(ctrl, Qt::Key_K), true, {}},
    });
}

// The four rows that press a key in a text field are set up so that the action could otherwise
// act, which leaves the focus as the reason for the key to pass. A key can also be taken without
// any effect, as with the previous task at the top of the list.
TEST(MainKeyboard, TaskActionsActOnlyOutsideTextAndWhenTheyCan)
{
    // Undo and redo share key code 6 and differ by Shift alone: 393216 is 262144 + 131072.
    const QByteArray actions = stored(R"({"deleteTask":{"keyCode":2,"modifiers":262144,"key":"D"},)"
                                      R"("previousTask":{"keyCode":126,"modifiers":262144,"key":"↑"},)"
                                      R"("nextTask":{"keyCode":125,"modifiers":262144,"key":"↓"},)"
                                      R"("undoDelete":{"keyCode":6,"modifiers":262144,"key":"Z"},)"
                                      R"("redoDelete":{"keyCode":6,"modifiers":393216,"key":"Z"},)"
                                      R"("closeDetails":{"keyCode":13,"modifiers":262144,"key":"W"}})");
    const QKeyCombination ctrlD(ctrl, Qt::Key_D), up(ctrl, Qt::Key_Up), down(ctrl, Qt::Key_Down), undo(ctrl, Qt::Key_Z),
        redo(ctrl | Qt::ShiftModifier, Qt::Key_Z), ctrlW(ctrl, Qt::Key_W);
    // Deletes through the state and not by a key, so the deletion is already part of the snapshot:
    // two tasks left and an undo on offer.
    const auto deleteFirst = [](KeyboardHost& h) { h.state().deleteTask(keyboardTaskId(1)); };
    runRows({
        {"delete while a title is edited reaches the field", actions, selectFirst, Focus::text, ctrlD, true, {}},
        {"delete the selected task", actions, selectFirst, Focus::button, ctrlD, false,
         [](Seen& s, KeyboardHost&) {
             --s.tasks;
             s.selected = std::nullopt;
             s.canUndo = true;
         }},
        {"delete without a selected task", actions, {}, Focus::button, ctrlD, true, {}},
        {"previous task in an empty list",
         actions,
         [](KeyboardHost& h) { h.state().setSelection(ListSelection::upcoming()); },
         Focus::button,
         up,
         true,
         {}},
        {"previous task at the first task is still taken", actions, selectFirst, Focus::button, up, false, {}},
        {"next task", actions, selectFirst, Focus::button, down, false,
         [](Seen& s, KeyboardHost&) { s.selected = keyboardTaskId(2); }},
        {"next task with nothing selected takes the first",
         actions,
         {},
         Focus::button,
         down,
         false,
         [](Seen& s, KeyboardHost&) { s.selected = keyboardTaskId(1); }},
        {"next task in a text field", actions, selectFirst, Focus::text, down, true, {}},
        {"undo with nothing deleted", actions, {}, Focus::button, undo, true, {}},
        {"undo a deletion", actions, deleteFirst, Focus::button, undo, false,
         [](Seen& s, KeyboardHost&) {
             // From the two tasks left by the setup back to three.
             ++s.tasks;
             // The restored task is selected again.
             s.selected = keyboardTaskId(1);
             s.canUndo = false;
             s.canRedo = true;
         }},
        {"undo in a text field", actions, deleteFirst, Focus::text, undo, true, {}},
        {"redo with nothing undone", actions, deleteFirst, Focus::button, redo, true, {}},
        {"redo an undone deletion", actions,
         [deleteFirst](KeyboardHost& h) {
             // Deleting and then undoing leaves three tasks, the first selected and a redo on
             // offer; the press must bring the count down to two again.
             deleteFirst(h);
             h.state().undoDeletion();
         },
         Focus::button, redo, false,
         [](Seen& s, KeyboardHost&) {
             --s.tasks;
             s.selected = std::nullopt;
             s.canUndo = true;
             s.canRedo = false;
         }},
        {"close details with the drawer open", actions, [](KeyboardHost& h) { h.detailsShowing = true; }, Focus::button,
         ctrlW, false, [](Seen& s, KeyboardHost&) { s.closes.append(s.focusRequests); }},
        {"close details with the drawer closed", actions, {}, Focus::button, ctrlW, true, {}},
        {"close details in a text field",
         actions,
         [](KeyboardHost& h) { h.detailsShowing = true; },
         Focus::text,
         ctrlW,
         true,
         {}},
    });
}

// Earlier means the order of the actions, not the order in the stored text: the first row stores
// upcoming before today, and today still acts. In the second row nothing is selected, so
// deleteTask cannot act; nextTask could, as it would select the first task, yet the key goes to
// the control.
TEST(MainKeyboard, TheFirstBindingOfACombinationDecides)
{
    runRows({
        {"both can act: the earlier one acts",
         stored(
             R"({"upcoming":{"keyCode":17,"modifiers":262144,"key":"T"},"today":{"keyCode":17,"modifiers":262144,"key":"T"}})"),
         {},
         Focus::button,
         ctrlT,
         false,
         [](Seen& s, KeyboardHost&) { s.selection = ListSelection::today(); }},
        {"the earlier cannot act: the key passes and the later is never tried",
         stored(
             R"({"deleteTask":{"keyCode":17,"modifiers":262144,"key":"T"},"nextTask":{"keyCode":17,"modifiers":262144,"key":"T"}})"),
         {},
         Focus::button,
         ctrlT,
         true,
         {}},
    });
}

TEST(MainKeyboard, SimpleModeTakesOnlyNewTask)
{
    const QByteArray bindings = stored(R"({"newTask":{"keyCode":45,"modifiers":262144,"key":"N"},)"
                                       R"("today":{"keyCode":17,"modifiers":262144,"key":"T"},)"
                                       R"("nextTask":{"keyCode":125,"modifiers":262144,"key":"↓"},)"
                                       R"("closeDetails":{"keyCode":13,"modifiers":262144,"key":"W"}})");
    // The flag is set so that Ctrl+W passes because of the mode and not because the drawer is
    // closed. It also shows that a new task skips the close which would come first outside simple
    // mode.
    const auto simple = [](KeyboardHost& h) {
        h.state().enterSimpleMode();
        // A host that reports an open drawer still closes nothing in simple mode.
        h.detailsShowing = true;
        EXPECT_TRUE(h.state().isSimpleMode());
    };
    runRows({
        {"new task asks for the add field", bindings, simple, Focus::text, QKeyCombination(ctrl, Qt::Key_N), false,
         [](Seen& s, KeyboardHost&) { ++s.focusRequests; }},
        {"today passes", bindings, simple, Focus::button, ctrlT, true, {}},
        {"next task passes", bindings, simple, Focus::button, QKeyCombination(ctrl, Qt::Key_Down), true, {}},
        {"close details passes", bindings, simple, Focus::button, QKeyCombination(ctrl, Qt::Key_W), true, {}},
    });
}

// The control never sees Ctrl+M in these rows, so reachesControl is false whoever takes the key.
// The effect tells them apart: a menu action counted, or a changed selection.
TEST(MainKeyboard, ABindingOnAMenuActionsKeysIsHandledAndTheActionDoesNotFire)
{
    runRows({
        {"unbound: the menu action takes the key",
         stored("{}"),
         {},
         Focus::text,
         QKeyCombination(ctrl, Qt::Key_M),
         false,
         [](Seen& s, KeyboardHost&) { ++s.menuActions; }},
        {"bound: the handler takes it, in a text field too",
         stored(R"({"inbox":{"keyCode":46,"modifiers":262144,"key":"M"}})"),
         [](KeyboardHost& h) { h.state().setSelection(ListSelection::today()); }, Focus::text,
         QKeyCombination(ctrl, Qt::Key_M), false, [](Seen& s, KeyboardHost&) { s.selection = ListSelection::inbox(); }},
        {"bound to an action that cannot act: the menu action fires",
         stored(R"({"deleteTask":{"keyCode":46,"modifiers":262144,"key":"M"}})"),
         {},
         Focus::button,
         QKeyCombination(ctrl, Qt::Key_M),
         false,
         [](Seen& s, KeyboardHost&) { ++s.menuActions; }},
    });
}

// One host serves the whole test, and the bindings change between presses without the handler
// being made again.
TEST(MainKeyboard, BindingsAreReadAtEachPress)
{
    KeyboardHost h(stored("{}"));
    h.button->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::inbox());

    // Key code 17 with the control flag is the same Ctrl+T that was passed on a moment ago.
    ASSERT_TRUE(h.state().setShortcut(ShortcutBinding{17, ShortcutBinding::controlFlag, QStringLiteral("T")},
                                      ShortcutAction::today));
    EXPECT_FALSE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::today());

    // An empty binding removes the shortcut. The list is then set back to the Inbox, so a press
    // that still acted would show as a switch to today.
    ASSERT_TRUE(h.state().setShortcut(std::nullopt, ShortcutAction::today));
    h.state().setSelection(ListSelection::inbox());
    EXPECT_TRUE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::inbox());
}

TEST(MainKeyboard, WatchesKeysOnlyWhileInAWindow)
{
    KeyboardHost h(stored(R"({"today":{"keyCode":17,"modifiers":262144,"key":"T"}})"));
    h.button->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(h.keyboard->isMonitoring());
    // Nothing to see, focus or read aloud.
    EXPECT_FALSE(h.keyboard->isVisible());
    EXPECT_EQ(h.keyboard->size(), QSize(0, 0));
    EXPECT_EQ(h.keyboard->focusPolicy(), Qt::NoFocus);
    // Qt may have no accessible interface for the widget, and then there is nothing to check.
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.keyboard)) {
        EXPECT_TRUE(accessible->state().invisible);
    }

    // Out of the window: not watching, and a bound key reaches the control.
    h.keyboard->setParent(nullptr);
    // Without a parent the window no longer owns the widget. The checks up to the next setParent
    // do not end the test on failure, so it is always given back.
    EXPECT_FALSE(h.keyboard->isMonitoring());
    EXPECT_TRUE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::inbox());

    // Back in: watching again, still hidden.
    h.keyboard->setParent(&h.window);
    EXPECT_TRUE(h.keyboard->isMonitoring());
    EXPECT_FALSE(h.keyboard->isVisible());
    EXPECT_FALSE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::today());

    // Destroyed: the filter goes with it.
    delete h.keyboard;
    // Deleting a child takes it out of its parent, so the window does not delete it a second time;
    // the pointer is cleared so that it does not dangle.
    h.keyboard = nullptr;
    h.state().setSelection(ListSelection::inbox());
    EXPECT_TRUE(h.press(ctrlT));
    EXPECT_EQ(h.state().selection(), ListSelection::inbox());
}

TEST(MainKeyboard, AConsumedKeyIsStillSeenByTheFocusRingMonitor)
{
    // A hand-edited binding on plain Tab (no modifier): the handler takes it, and the window's focus scope
    // still learns that the keyboard is in use; a bound Ctrl combination changes nothing there.
    KeyboardHost h(stored(R"({"nextTask":{"keyCode":48,"modifiers":0,"key":"Tab"},)"
                          R"("inbox":{"keyCode":34,"modifiers":262144,"key":"I"}})"));
    KeyboardFocusVisibility* scope = keyboardFocusScope(&h.window);
    h.button->setFocus(Qt::OtherFocusReason);
    settleEvents();
    // Hidden only after the focus events have run, so the starting value is known and a later true
    // can come from the Tab press alone.
    scope->setVisible(false);

    // The Inbox is already showing, so the sign that the handler took this key is that the button
    // did not get it.
    EXPECT_FALSE(h.press(QKeyCombination(ctrl, Qt::Key_I)));
    EXPECT_FALSE(scope->isVisible());
    EXPECT_FALSE(h.press(QKeyCombination(Qt::Key_Tab)));
    // Nothing was selected before, so nextTask picks the first task.
    EXPECT_EQ(h.state().selectedID(), keyboardTaskId(1));
    EXPECT_TRUE(scope->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), h.button) << "the consumed Tab moved no focus";
}

// Calls the matching function directly, without a window or a key event, so stored bindings and
// pressed flags can be combined freely.
TEST(MainKeyboard, MatchingIsExactAndInDeclarationOrder)
{
    const ShortcutBinding ctrlShiftT{17, ShortcutBinding::controlFlag | ShortcutBinding::shiftFlag,
                                     QStringLiteral("T")};
    // closeDetails and upcoming hold the same keys, and closeDetails is written first here, yet
    // upcoming is expected: the declaration order of the actions decides. The last entry names no
    // action, so its keys, code 0 with Ctrl, must match nothing.
    const ShortcutBindings bindings{
        {QStringLiteral("closeDetails"), ShortcutBinding{17, ShortcutBinding::controlFlag, QStringLiteral("T")}},
        {QStringLiteral("upcoming"), ShortcutBinding{17, ShortcutBinding::controlFlag, QStringLiteral("T")}},
        {QStringLiteral("inbox"), ctrlShiftT},
        {QStringLiteral("notAnAction"), ShortcutBinding{0, ShortcutBinding::controlFlag, QStringLiteral("A")}},
    };
    // An extra bit in the pressed flags is ignored, whereas one in a stored binding keeps it from
    // matching. A press without a key code gives no action whatever its flags are.
    const struct {
        std::optional<quint16> keyCode;
        quint64 flags;
        std::optional<ShortcutAction> action;
    } cases[] = {
        {17, ShortcutBinding::controlFlag, ShortcutAction::upcoming},
        {17, ShortcutBinding::controlFlag | ShortcutBinding::shiftFlag, ShortcutAction::inbox},
        // Flags beyond the four modifiers are not part of a key press's combination.
        {17, ShortcutBinding::controlFlag | 0x10000, ShortcutAction::upcoming},
        {17, ShortcutBinding::optionFlag, std::nullopt},
        {0, ShortcutBinding::controlFlag, std::nullopt},
        {std::nullopt, ShortcutBinding::controlFlag, std::nullopt},
    };
    // The message shows -1 for a missing key code, which no quint16 can hold, so it cannot be
    // mistaken for a real one.
    for (const auto& c : cases)
        EXPECT_EQ(MainKeyboard::matchingAction(bindings, c.keyCode, c.flags), c.action)
            << (c.keyCode ? *c.keyCode : -1) << " " << c.flags;
}
