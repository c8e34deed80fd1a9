#pragma once

#include "state/ShortcutAction.h"
#include "state/ShortcutBinding.h"

#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QWindow;

namespace pelmora {

class AppState;

// The user's in-window shortcuts: a hidden, zero-size widget that watches the key presses of its own window
// and, when one matches the binding of an action, performs that action on the state and consumes the key.
// Everything else reaches the controls untouched. The quick-add binding is the global hot key's, not ours.
//
// While it sits in a window (it has a parent) it keeps one application event filter. A key press passes that
// filter once per propagation step; only the first delivery, to the window object, acts. The shortcut
// override that Qt sends before the press is claimed for a key that will be consumed, so a menu action on
// the same combination does not fire instead.
//
// The bindings are read from the state at every key press. In simple mode only "New task" acts.
class MainKeyboard : public QWidget {
    Q_OBJECT
public:
    // `canCloseDetails` is asked at each key press; `closeDetails` may be empty where nothing can close.
    MainKeyboard(AppState& state, std::function<bool()> canCloseDetails, std::function<void()> closeDetails,
                 QWidget* parent = nullptr);
    ~MainKeyboard() override;

    void setCanCloseDetails(std::function<bool()> canCloseDetails);
    void setCloseDetails(std::function<void()> closeDetails);

    // The action whose binding a key decides, before asking whether it can act: the first in declaration
    // order whose stored key code and modifier flags equal the key's exactly. A binding with flags beyond the
    // four modifiers, or a key code no key has, never matches.
    static std::optional<ShortcutAction> matchingAction(const ShortcutBindings& bindings,
                                                        std::optional<quint16> keyCode, quint64 modifierFlags);
    // The action a key press sent to `eventWindow` would perform, or none when it passes on.
    std::optional<ShortcutAction> actionFor(const QKeyEvent& event, const QWindow* eventWindow) const;
    // Performs the action of a key press; true when the press is consumed.
    bool handle(const QKeyEvent& event, const QWindow* eventWindow);

    bool isMonitoring() const { return m_monitoring; }
    void stopMonitoring();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followParent();
    // The window a key event was sent to: the object itself or the window of the widget that receives it.
    static const QWindow* windowOf(const QObject* receiver);
    bool sheetAttached() const;
    bool textHasFocus() const;
    bool canAct(ShortcutAction action, bool textFocus) const;
    void perform(ShortcutAction action);

    AppState& m_state;
    std::function<bool()> m_canCloseDetails;
    std::function<void()> m_closeDetails;
    bool m_monitoring = false;
};

} // namespace pelmora
