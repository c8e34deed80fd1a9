// The keyboard shortcuts page with a real state over a temporary data folder, and the quick-add key's hook
// over a real HotKey on a scripted X server, so that a grabbed combination goes to the hot key as it would on
// a desktop. Keys are typed into windows through QTest, as the user types them.

#include "settings/ShortcutSettingsPane.h"
#include "FakeHotKeyBackend.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "platform/HotKey.h"
#include "quickadd/QuickAddController.h"
#include "quickadd/QuickAddPanel.h"
#include "platform/PreferenceKeys.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsText.h"
#include "ui/Appearance.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The key code a ShortcutBinding stores for the space bar. The X server delivers the same key as
// xSpace, so the two must not be swapped: this one goes into bindings, the other into grabs and
// presses.
constexpr quint16 spaceKeyCode = 49;
// Space on the X server (evdev 57 + 8) and the core modifier bit of Alt.
constexpr quint32 xSpace = 65;
constexpr quint16 xAlt = 0x08;

// Spelled out by hand, unlike ctrl(), which derives its binding from a key event. Alt is stored
// under the name optionFlag; once registered, the binding shows up on the server as xSpace with
// xAlt.
ShortcutBinding altSpace()
{
    return ShortcutBinding{spaceKeyCode, ShortcutBinding::optionFlag, QStringLiteral("Space")};
}

// Runs the event loop without waiting for anything.
void settlePane()
{
    // Several turns, because handling one posted event may post another, such as a layout pass
    // after a row has changed its buttons. Timers that are not yet due are not waited for.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Counts the key presses that reach a widget.
class PaneKeyProbe : public QObject {
public:
    // Qt runs filters on the application before those on the widget, so a press that is swallowed
    // there, or taken by a shortcut, never arrives here and is not counted.
    explicit PaneKeyProbe(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaneKeyProbe() override
    {
        // The key press may have led to the widget's deletion; the QPointer is null then and there
        // is nothing to detach from.
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt may send a ShortcutOverride event ahead of the KeyPress for the same key. Only the
        // KeyPress is counted, so one key makes one press.
        if (event->type() == QEvent::KeyPress)
            ++presses;
        // The event goes on to the widget, so typed text still lands in a probed line edit.
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

// The quick-add key as its controller keeps it: registering clears the state's error, a failure copies the
// hot key's sentence into it, and the key opens the panel (counted here).
struct QuickAddKey {
    // The hot key is built over the scripted registry. The hook installed here captures `this`, so
    // the object must stay where it is and must outlive the hook; ~PaneFixture clears the hook
    // before this object is destroyed.
    QuickAddKey(AppState& state, FakeHotKeySystem& system, veltrum::AppLog& log)
        : hotKey(HotKey::Options{system.registry, &log})
    {
        state.hooks().applyQuickShortcut =
            [this, s = QPointer<AppState>(&state)](const std::optional<ShortcutBinding>& binding) {
                ++calls;
                // The state may be gone while the hook still exists; there is then nowhere to put
                // an error, so the call simply counts as failed.
                if (!s)
                    return false;
                // An empty binding lets go of the grab and is a success. Nothing else here reaches
                // the hot key, so this is also the way the key is freed while a row records.
                if (!binding) {
                    hotKey.unregister();
                    s->setShortcutError(std::nullopt);
                    return true;
                }
                // The binding's flags are translated for the hot key first. For altSpace() the
                // outcome is a grab of xSpace with xAlt, the pair that altSpaceGrabbed() looks
                // for.
                if (hotKey.registerKey(binding->keyCode, binding->carbonModifiers(), [this] { ++panelsShown; })) {
                    s->setShortcutError(std::nullopt);
                    return true;
                }
                s->setShortcutError(hotKey.errorMessage());
                return false;
            };
    }

    HotKey hotKey;
    int calls = 0;
    int panelsShown = 0;
};

// One active window with the pane in it, over a loaded state and a scripted X server. Tests act
// through record(), click(), type() and typeAltSpace(), and read back through shows(),
// shownError() and stored(), so that they check both what is on screen and what is kept.
struct PaneFixture {
    // `realController`: the program's own quick-add controller owns the key (its panel opens on the key),
    // in place of the counting stand-in.
    explicit PaneFixture(bool realController = false)
    {
        Theme::install();
        app.load();
        // Just one of the two owners exists: `quickAdd` is null with the real controller, and
        // `controller` is null otherwise. A test may use only the one it asked for.
        if (realController)
            controller = std::make_unique<QuickAddController>(
                state(), QList<QAction*>{},
                QuickAddController::Options{system.registry, &app.log.log(), [] { return false; }});
        else
            quickAdd = std::make_unique<QuickAddKey>(state(), system, app.log.log());
        window.setObjectName(QStringLiteral("settingsWindow"));
        window.resize(640, 760);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout hands the pane to the window as a child, so the window would delete it; the
        // destructor gets there first on purpose.
        pane = new ShortcutSettingsPane(state());
        layout->addWidget(pane);
        window.show();
        window.activateWindow();
        // Keys go to the focus widget of an active window, so typing before this point would be
        // unreliable. GoogleTest's ASSERT macros return from the function and cannot be used in a
        // constructor, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settlePane();
    }

    ~PaneFixture()
    {
        // The pane hands the quick-add key back before the hook's owner goes.
        delete pane;
        // The controller refers to the state and the scripted registry, so it is destroyed while
        // both still exist.
        controller.reset();
        state().hooks().applyQuickShortcut = nullptr;
    }

    AppState& state() { return *app.state; }

    // Rows are found by object name, the prefix followed by the action's raw value: newTask gives
    // "shortcutRow-newTask". Null if there is no such row.
    QWidget* row(ShortcutAction action) const
    {
        return window.findChild<QWidget*>(QStringLiteral("shortcutRow-") + ShortcutActions::rawValue(action));
    }
    // The search starts at the row because every row uses the same names for its controls. A
    // missing row, a missing name or a control of another type all give null, which click()
    // reports as a failure.
    template <typename T> T* control(ShortcutAction action, const char* name) const
    {
        QWidget* r = row(action);
        return r ? r->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QPushButton* addButton(ShortcutAction action) const { return control<QPushButton>(action, "addShortcutButton"); }
    QPushButton* bindingButton(ShortcutAction action) const
    {
        return control<QPushButton>(action, "changeShortcutButton");
    }
    StyledButton* removeButton(ShortcutAction action) const
    {
        return control<StyledButton>(action, "removeShortcutButton");
    }
    StyledButton* cancelButton(ShortcutAction action) const
    {
        return control<StyledButton>(action, "cancelRecordingButton");
    }
    QLabel* pressLabel(ShortcutAction action) const { return control<QLabel>(action, "pressShortcutLabel"); }
    SettingsNotice* errorNotice() const
    {
        return window.findChild<SettingsNotice*>(QStringLiteral("shortcutErrorNotice"));
    }

    // All four controls are checked, so a row that has switched only halfway does not count as
    // recording. isVisible() also needs every parent to be shown, so the answer is false while the
    // pane is hidden.
    bool isRecording(ShortcutAction action) const
    {
        return pressLabel(action)->isVisible() && cancelButton(action)->isVisible() &&
               !addButton(action)->isVisible() && !bindingButton(action)->isVisible();
    }
    // What the row shows: "add", "recording" or the binding's label.
    QString shows(ShortcutAction action) const
    {
        if (isRecording(action))
            return QStringLiteral("recording");
        if (addButton(action)->isVisible())
            return QStringLiteral("add");
        // Reached whenever the row is neither recording nor offering Add. That includes a hidden
        // pane, where nothing is visible, so shows() has meaning only while the page is on screen.
        return bindingButton(action)->text();
    }
    // Only a visible notice counts as an error. Its text alone would not tell whether the user can
    // see it.
    std::optional<QString> shownError() const
    {
        return errorNotice()->isVisible() ? std::optional<QString>(errorNotice()->text()) : std::nullopt;
    }

    // Clicks as a user would, so the button must exist and be visible. A failed ASSERT leaves only
    // this helper; the calling test carries on with its next line.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        settlePane();
    }
    // Starts a row through the button it is showing: Add for an unbound action, the binding itself
    // for a bound one. A row that is already recording shows neither, so calling this on it fails
    // in click().
    void record(ShortcutAction action)
    {
        click(addButton(action)->isVisible() ? addButton(action) : bindingButton(action));
    }

    // Types a combination into `target` (the settings window unless given); answers whether the focused
    // widget there received it.
    bool type(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget* target = nullptr)
    {
        // A target must have been shown already, since the key is sent to its native window.
        QWidget* top = target ? target : &window;
        // A window without a focus widget gets the key itself, so the probe then watches the
        // window.
        QWidget* focused = top->focusWidget() ? top->focusWidget() : top;
        PaneKeyProbe probe(focused);
        // Sending to the native window takes the key through shortcut handling and application
        // filters, as a real key would go. Sending it straight to the widget would bypass part of
        // what these tests check.
        QTest::keyClick(top->windowHandle(), key, modifiers);
        settlePane();
        // False means that something took the press before the focused widget, which is how a
        // recording row behaves. The probe is still in place during settlePane(), so late
        // deliveries count too.
        return probe.presses > 0;
    }

    // Alt+Space as the X server delivers it: to the hot key while it is grabbed, else to the window.
    void typeAltSpace()
    {
        // The server decides first. While the pair is grabbed, the press goes to the hot key and
        // no window sees it; a false answer means that nobody holds it, and it is typed into the
        // settings window instead.
        if (!system.press(xSpace, xAlt)) {
            type(Qt::Key_Space, Qt::AltModifier);
            return;
        }
        system.release(xSpace, xAlt);
        settlePane();
    }
    // Looks at the server's grabs and not at what the hot key believes it holds. The key and
    // modifiers must match exactly, so a grabbed Ctrl+Alt+Space does not count.
    bool altSpaceGrabbed() const { return system.script->grabbed.contains(FakeHotKeyBackend::grabKey(xSpace, xAlt)); }

    // Reads the state's bindings in memory, not the saved preferences. An action without an entry
    // gives nullopt.
    std::optional<ShortcutBinding> stored(ShortcutAction action) const
    {
        const ShortcutBindings& bindings = app.state->shortcutBindings();
        const auto it = bindings.constFind(ShortcutActions::rawValue(action));
        return it == bindings.cend() ? std::nullopt : std::optional<ShortcutBinding>(*it);
    }

    TestAppState app;
    FakeHotKeySystem system;
    std::unique_ptr<QuickAddKey> quickAdd;
    std::unique_ptr<QuickAddController> controller;
    QWidget window;
    ShortcutSettingsPane* pane = nullptr;
};

// Takes the key code and label from fromKeyEvent(), so the tests need no table of their own. The
// result is dereferenced directly, so pass only keys that make a binding with Ctrl, such as the
// letters used below.
ShortcutBinding ctrl(Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    return *ShortcutBinding::fromKeyEvent(event);
}

} // namespace

TEST(ShortcutSettingsPane, WithoutBindingsEveryActionOffersAddShortcutAndNoErrorShows)
{
    PaneFixture f;
    EXPECT_TRUE(f.pane->isMonitoring());
    const QList<ShortcutAction>& actions = ShortcutActions::allCases();
    // The fixed count keeps the loop below from passing on a short or empty list, and makes a
    // newly added action fail here until this test is looked at again.
    ASSERT_EQ(actions.size(), 13);
    // Below any valid position, so the first row passes the comparison even at y = 0.
    int previousTop = -1;
    for (ShortcutAction action : actions) {
        SCOPED_TRACE(ShortcutActions::rawValue(action).toStdString());
        QWidget* row = f.row(action);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(f.shows(action), QStringLiteral("add"));
        EXPECT_EQ(f.addButton(action)->text(), QStringLiteral("Add shortcut"));
        EXPECT_EQ(row->findChild<SettingsText*>(QStringLiteral("shortcutTitle"))->text(),
                  ShortcutActions::title(action));
        EXPECT_GE(row->height(), 36);
        // In declaration order, top to bottom.
        const int top = row->mapTo(&f.window, QPoint()).y();
        EXPECT_GT(top, previousTop);
        previousTop = top;
    }
    EXPECT_EQ(f.shownError(), std::nullopt);
    auto* hint = f.window.findChild<SettingsNotice*>(QStringLiteral("shortcutHintNotice"));
    ASSERT_NE(hint, nullptr);
    // The hint and the error use the same notice class, so the hint must also be shown not to look
    // like an error.
    EXPECT_FALSE(hint->isError());
    EXPECT_EQ(hint->text(), QStringLiteral("No shortcuts are assigned by default. Click Add shortcut, then press a "
                                           "key combination with Ctrl, Alt, or Super."));
}

TEST(ShortcutSettingsPane, RecordsACombinationShowsItsLabelAndStoresIt)
{
    PaneFixture f;
    f.record(ShortcutAction::newTask);
    EXPECT_EQ(f.shows(ShortcutAction::newTask), QStringLiteral("recording"));
    EXPECT_EQ(f.pressLabel(ShortcutAction::newTask)->text(), QStringLiteral("Press shortcut…"));
    // A recording belongs to one native window. Presses in other windows are let through, as a
    // later test checks.
    EXPECT_EQ(f.pane->recordingWindow(), f.window.windowHandle());

    // False is the wanted answer: the recorder took the press and the focused widget never saw it.
    EXPECT_FALSE(f.type(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    EXPECT_EQ(f.shows(ShortcutAction::newTask), QStringLiteral("Ctrl+Alt+N"));
    EXPECT_EQ(f.bindingButton(ShortcutAction::newTask)->font().pixelSize(), 12);
    // QFontInfo describes the font really in use, not the one asked for, so a fallback to a
    // proportional font would be noticed.
    EXPECT_TRUE(QFontInfo(f.bindingButton(ShortcutAction::newTask)->font()).fixedPitch());
    EXPECT_EQ(f.bindingButton(ShortcutAction::newTask)->accessibleName(), QStringLiteral("Change New task"));
    EXPECT_EQ(f.removeButton(ShortcutAction::newTask)->accessibleName(), QStringLiteral("Remove New task"));
    // The stored label is only "N", with key code 45. The row's "Ctrl+Alt+N" is put together from
    // the flags and that label.
    const ShortcutBinding expected{45, ShortcutBinding::controlFlag | ShortcutBinding::optionFlag, QStringLiteral("N")};
    EXPECT_EQ(f.stored(ShortcutAction::newTask), expected);
    // Checks the saved copy as well as the state. If it is absent or cannot be decoded, the empty
    // defaults lead to a mismatch with `expected` and not to a crash.
    EXPECT_EQ(ShortcutBindingCoding::decode(f.app.preferences->read(PreferenceKeys::shortcutBindings))
                  .value_or(ShortcutBindings())
                  .value(QStringLiteral("newTask")),
              expected);
}

TEST(ShortcutSettingsPane, PressesThatMakeNoBindingAreSwallowedAndTheRowKeepsWaiting)
{
    PaneFixture f;
    f.record(ShortcutAction::today);
    // The first three have no Ctrl, Alt or Super; Shift alone is not enough. The last two do have
    // Ctrl, yet slash and F5 still make no binding, so the key matters as well as the modifiers.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {
        {Qt::Key_A, Qt::NoModifier},          {Qt::Key_A, Qt::ShiftModifier},    {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Slash, Qt::ControlModifier}, {Qt::Key_F5, Qt::ControlModifier},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString());
        // Swallowed even though nothing is recorded. Otherwise Tab would move the focus out of the
        // waiting row.
        EXPECT_FALSE(f.type(press.key, press.modifiers));
        EXPECT_EQ(f.pane->recordingAction(), ShortcutAction::today);
        EXPECT_EQ(f.shows(ShortcutAction::today), QStringLiteral("recording"));
    }
    EXPECT_TRUE(f.state().shortcutBindings().isEmpty());
}

TEST(ShortcutSettingsPane, EscapeCancelsWhateverModifiersComeWithIt)
{
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        SCOPED_TRACE(modifiers.toInt());
        // Each pass gets a fresh fixture, so a recording left over from one set of modifiers
        // cannot affect the next.
        PaneFixture f;
        f.record(ShortcutAction::inbox);
        // Ctrl+Alt+Escape carries modifiers that a binding may have, and still it cancels and is
        // not stored.
        EXPECT_FALSE(f.type(Qt::Key_Escape, modifiers));
        EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
        EXPECT_EQ(f.shows(ShortcutAction::inbox), QStringLiteral("add"));
        EXPECT_TRUE(f.state().shortcutBindings().isEmpty());
    }
}

TEST(ShortcutSettingsPane, StartingAnotherRowMovesTheRecordingThere)
{
    PaneFixture f;
    // Set through the state, not the page. settlePane() then gives the row time to show the new
    // binding, which record() depends on to pick the right button.
    ASSERT_TRUE(f.state().setShortcut(ctrl(Qt::Key_T), ShortcutAction::today));
    settlePane();
    f.record(ShortcutAction::today);
    EXPECT_EQ(f.shows(ShortcutAction::today), QStringLiteral("recording"));
    // Started while the first row still waits, with no cancel in between.
    f.record(ShortcutAction::upcoming);
    // The first row is back to its binding; only the second waits.
    EXPECT_EQ(f.shows(ShortcutAction::today), QStringLiteral("Ctrl+T"));
    EXPECT_EQ(f.shows(ShortcutAction::upcoming), QStringLiteral("recording"));
    f.type(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(f.stored(ShortcutAction::upcoming), ctrl(Qt::Key_U));
    EXPECT_EQ(f.stored(ShortcutAction::today), ctrl(Qt::Key_T));
}

TEST(ShortcutSettingsPane, PressesInAnotherWindowPassWhileTheRecordingWindowSwallowsEveryPress)
{
    PaneFixture f;
    f.record(ShortcutAction::completed);

    QWidget other;
    other.setObjectName(QStringLiteral("otherWindow"));
    auto* field = new QLineEdit(&other);
    field->setObjectName(QStringLiteral("otherField"));
    other.show();
    other.activateWindow();
    // Without an active second window the presses below would prove nothing, so the test stops
    // here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    EXPECT_TRUE(f.type(Qt::Key_X, Qt::NoModifier, &other));
    // Ctrl+K could be recorded, so only the window it is typed in keeps it from becoming the
    // binding. The same keys are accepted further down, in the recording window.
    EXPECT_TRUE(f.type(Qt::Key_K, Qt::ControlModifier, &other));
    // Ctrl+K reached the field too but adds no text, so only the plain x is there.
    EXPECT_EQ(field->text(), QStringLiteral("x"));
    EXPECT_EQ(f.pane->recordingAction(), ShortcutAction::completed);
    EXPECT_TRUE(f.state().shortcutBindings().isEmpty());

    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    EXPECT_FALSE(f.type(Qt::Key_K, Qt::ControlModifier));
    EXPECT_EQ(f.stored(ShortcutAction::completed), ctrl(Qt::Key_K));
}

TEST(ShortcutSettingsPane, NoMenuShortcutFiresWhileRecording)
{
    PaneFixture f;
    auto* action = new QAction(QStringLiteral("Show Today"), &f.window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Adding the action to the window is what makes its shortcut work there; being the action's
    // parent is not enough.
    f.window.addAction(action);
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    f.type(Qt::Key_D, Qt::ControlModifier);
    // Shows that the shortcut does fire outside a recording. Without this, the unchanged count
    // below could also mean that it never worked.
    ASSERT_EQ(triggered, 1);

    f.record(ShortcutAction::toggleTask);
    f.type(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    // The press that did not trigger the action was not lost: it became the row's binding.
    EXPECT_EQ(f.stored(ShortcutAction::toggleTask), ctrl(Qt::Key_D));
}

TEST(ShortcutSettingsPane, ACombinationAnotherActionHoldsIsRefusedNamingItAndOwnIsAccepted)
{
    PaneFixture f;
    f.record(ShortcutAction::today);
    f.type(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(f.stored(ShortcutAction::today), ctrl(Qt::Key_T));

    f.record(ShortcutAction::inbox);
    f.type(Qt::Key_T, Qt::ControlModifier);
    // A refusal does not end the recording, so the user can press another combination without
    // clicking the row again.
    EXPECT_EQ(f.pane->recordingAction(), ShortcutAction::inbox);
    EXPECT_EQ(f.shows(ShortcutAction::inbox), QStringLiteral("recording"));
    EXPECT_EQ(f.shownError(), QStringLiteral("Shortcut already used for Show Today."));
    EXPECT_TRUE(f.errorNotice()->isError());
    EXPECT_EQ(f.stored(ShortcutAction::inbox), std::nullopt);
    // Another combination is still taken, and clears the error.
    f.type(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(f.stored(ShortcutAction::inbox), ctrl(Qt::Key_I));
    EXPECT_EQ(f.shownError(), std::nullopt);

    // An action given its own combination again keeps it.
    f.record(ShortcutAction::today);
    f.type(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    EXPECT_EQ(f.shows(ShortcutAction::today), QStringLiteral("Ctrl+T"));
    EXPECT_EQ(f.shownError(), std::nullopt);
}

TEST(ShortcutSettingsPane, TheRemoveButtonClearsTheBindingAtOnce)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(ctrl(Qt::Key_E), ShortcutAction::deleteTask));
    // A second binding, to show that removing one leaves the other alone.
    ASSERT_TRUE(f.state().setShortcut(ctrl(Qt::Key_W), ShortcutAction::closeDetails));
    settlePane();
    EXPECT_EQ(f.shows(ShortcutAction::deleteTask), QStringLiteral("Ctrl+E"));
    f.click(f.removeButton(ShortcutAction::deleteTask));
    EXPECT_EQ(f.shows(ShortcutAction::deleteTask), QStringLiteral("add"));
    EXPECT_EQ(f.stored(ShortcutAction::deleteTask), std::nullopt);
    EXPECT_EQ(f.shows(ShortcutAction::closeDetails), QStringLiteral("Ctrl+W"));
}

TEST(ShortcutSettingsPane, LeavingThePageEndsTheRecordingAndTakesNoFurtherKeys)
{
    PaneFixture f;
    f.record(ShortcutAction::nextTask);
    // Another page takes the pane's place.
    auto* otherPage = new QLineEdit;
    // The layout makes the new page a child of the same window, so the keys typed later go to the
    // very window that was recording.
    f.window.layout()->addWidget(otherPage);
    // The pane is only hidden, not deleted, so it must stop listening by itself.
    f.pane->hide();
    otherPage->show();
    otherPage->setFocus();
    settlePane();
    EXPECT_FALSE(f.pane->isMonitoring());
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    // Ctrl+J would have been recorded a moment ago; now it passes through to the new page. It adds
    // no text there, so only the plain j after it shows up in the field.
    EXPECT_TRUE(f.type(Qt::Key_J, Qt::ControlModifier));
    EXPECT_TRUE(f.type(Qt::Key_J, Qt::NoModifier));
    EXPECT_EQ(otherPage->text(), QStringLiteral("j"));
    EXPECT_TRUE(f.state().shortcutBindings().isEmpty());

    // Shown again, nothing records until a row is started.
    f.pane->show();
    settlePane();
    EXPECT_TRUE(f.pane->isMonitoring());
    EXPECT_EQ(f.shows(ShortcutAction::nextTask), QStringLiteral("add"));
}

TEST(ShortcutSettingsPane, TheErrorStaysAfterCancelAndEscapeAndGoesWhenARowStartsRecording)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(ctrl(Qt::Key_T), ShortcutAction::today));
    settlePane();
    const QString refused = QStringLiteral("Shortcut already used for Show Today.");

    f.record(ShortcutAction::undoDelete);
    f.type(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(f.shownError(), refused);
    // The first way to end a recording, the Cancel button; Escape follows as the second. Neither
    // wipes the sentence, so the user can still read why the combination was refused.
    f.click(f.cancelButton(ShortcutAction::undoDelete));
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    EXPECT_EQ(f.shownError(), refused);

    f.record(ShortcutAction::redoDelete);
    // Starting any row clears the old error, even though the refusal came from a different row.
    EXPECT_EQ(f.shownError(), std::nullopt);
    f.type(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(f.shownError(), refused);
    f.type(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    EXPECT_EQ(f.shownError(), refused);

    f.record(ShortcutAction::previousTask);
    EXPECT_EQ(f.shownError(), std::nullopt);
}

// The quick-add key is grabbed from the X server; a grabbed press never reaches a window. Recording any row
// lets go of it, so that its combination can be recorded (and refused as taken), and takes it back after.
TEST(ShortcutSettingsPane, TheQuickAddCombinationReachesTheRecorderAndIsRefusedWithoutOpeningThePanel)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(altSpace(), ShortcutAction::quickAdd));
    settlePane();
    ASSERT_TRUE(f.altSpaceGrabbed());
    f.typeAltSpace();
    // The starting count, proving that the grabbed key works before a recording takes it away.
    // Later checks compare against this 1.
    ASSERT_EQ(f.quickAdd->panelsShown, 1);

    f.record(ShortcutAction::newTask);
    EXPECT_FALSE(f.altSpaceGrabbed());
    // Nothing holds the grab now, so typeAltSpace() falls back to typing into the window, where
    // the recorder sees the press and refuses it.
    f.typeAltSpace();
    EXPECT_EQ(f.quickAdd->panelsShown, 1);
    EXPECT_EQ(f.shownError(), QStringLiteral("Shortcut already used for Quick add (anywhere)."));
    EXPECT_EQ(f.pane->recordingAction(), ShortcutAction::newTask);

    // Cancel: the key is grabbed again, works again, and the refusal is still on screen.
    f.click(f.cancelButton(ShortcutAction::newTask));
    EXPECT_TRUE(f.altSpaceGrabbed());
    EXPECT_EQ(f.shownError(), QStringLiteral("Shortcut already used for Quick add (anywhere)."));
    f.typeAltSpace();
    EXPECT_EQ(f.quickAdd->panelsShown, 2);
    EXPECT_EQ(f.stored(ShortcutAction::newTask), std::nullopt);
    // Letting go of the key during the recording touches only the grab; the stored binding was
    // there all along.
    EXPECT_EQ(f.stored(ShortcutAction::quickAdd), altSpace());

    // Ending by an accepted combination and by leaving the page gives it back as well.
    f.record(ShortcutAction::newTask);
    f.type(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(f.altSpaceGrabbed());
    f.record(ShortcutAction::inbox);
    EXPECT_FALSE(f.altSpaceGrabbed());
    f.pane->hide();
    // No turn of the event loop lies between hiding and this check, so hiding must take the key
    // back at once.
    EXPECT_TRUE(f.altSpaceGrabbed());
}

// The same with the program's own controller holding the key: no panel while recording, the key back after.
TEST(ShortcutSettingsPane, WithTheQuickAddControllerARecordedQuickAddCombinationOpensNoPanel)
{
    PaneFixture f(/*realController=*/true);
    ASSERT_TRUE(f.state().setShortcut(altSpace(), ShortcutAction::quickAdd));
    settlePane();
    ASSERT_TRUE(f.altSpaceGrabbed());
    // The controller may have no panel object yet, which counts as not shown.
    const auto panelShown = [&f] { return f.controller->panel() != nullptr && f.controller->panel()->isVisible(); };

    f.record(ShortcutAction::newTask);
    EXPECT_FALSE(f.altSpaceGrabbed());
    f.typeAltSpace();
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(f.shownError(), QStringLiteral("Shortcut already used for Quick add (anywhere)."));

    f.click(f.cancelButton(ShortcutAction::newTask));
    EXPECT_TRUE(f.altSpaceGrabbed());
    // The controller's own record must agree with the server's grab: it holds the old combination
    // again, not just any key.
    EXPECT_EQ(f.controller->registeredShortcut(), altSpace());
    EXPECT_EQ(f.shownError(), QStringLiteral("Shortcut already used for Quick add (anywhere)."));
    f.typeAltSpace();
    EXPECT_TRUE(panelShown());
}

TEST(ShortcutSettingsPane, RecordingTheQuickAddRowMovesTheGlobalKey)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(altSpace(), ShortcutAction::quickAdd));
    settlePane();
    f.record(ShortcutAction::quickAdd);
    // Recording the quick-add row replaces its own binding, so the new combination is grabbed at
    // the end and Alt+Space is not taken back.
    f.type(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.pane->recordingAction(), std::nullopt);
    EXPECT_EQ(f.shows(ShortcutAction::quickAdd), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_FALSE(f.altSpaceGrabbed());
    // 0x04 is the X core modifier bit of Ctrl, so the mask for Ctrl+Alt is 0x08 | 0x04 = 0x0c,
    // with the same space key.
    EXPECT_TRUE(f.system.script->grabbed.contains(FakeHotKeyBackend::grabKey(xSpace, xAlt | 0x04)));
    EXPECT_EQ(f.shownError(), std::nullopt);
    EXPECT_EQ(f.bindingButton(ShortcutAction::quickAdd)->accessibleName(),
              QStringLiteral("Change Quick add (anywhere)"));
}

TEST(ShortcutSettingsPane, AFailedReRegistrationOfTheQuickAddKeyIsShown)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(altSpace(), ShortcutAction::quickAdd));
    settlePane();
    f.record(ShortcutAction::today);
    // Another program takes the combination while it is released.
    f.system.script->foreign.insert(FakeHotKeyBackend::grabKey(xSpace, xAlt));
    // Cancelling makes the pane ask for the key again, and this time the server turns it down
    // because of the foreign grab.
    f.click(f.cancelButton(ShortcutAction::today));
    EXPECT_FALSE(f.altSpaceGrabbed());
    // Makes sure that a sentence is on screen at all before it is compared with the hot key's.
    ASSERT_NE(f.shownError(), std::nullopt);
    EXPECT_EQ(f.shownError(), f.quickAdd->hotKey.errorMessage());
    // The stored binding is left as the user chose it.
    EXPECT_EQ(f.stored(ShortcutAction::quickAdd), altSpace());
}

TEST(ShortcutSettingsPaneGallery, TwoBindingsAndAnErrorInLightAndDark)
{
    PaneFixture f;
    ASSERT_TRUE(f.state().setShortcut(altSpace(), ShortcutAction::quickAdd));
    ASSERT_TRUE(f.state().setShortcut(ctrl(Qt::Key_T), ShortcutAction::today));
    settlePane();
    f.record(ShortcutAction::inbox);
    // Ctrl+T already belongs to Today, so this press leaves the inbox row recording under an
    // error. The pictures thus show bound, unbound and waiting rows together.
    f.type(Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(f.shownError(), std::nullopt);
    auto* page = f.window.findChild<QWidget*>(QStringLiteral("shortcutSettingsPage"));
    ASSERT_NE(page, nullptr);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The override applies to this window alone, so one page can be drawn in both schemes
        // without changing the rest of the program.
        Appearance::shared().setWindowOverride(&f.window, scheme);
        const QString name = QStringLiteral("shortcut-settings-") +
                             (scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_FALSE(saveGallery(page, name).isEmpty());
    }
    // The Appearance object is shared and outlives this window, so the override is taken back
    // before the window goes.
    Appearance::shared().setWindowOverride(&f.window, std::nullopt);
}
