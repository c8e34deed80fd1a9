#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QEvent;
class QWidget;

namespace pelmora {

// Whether one window scope shows keyboard focus: on while the user moves through it with Tab, off after
// any mouse-button press in the application. A scope's root (a window, a popup) installs one with
// keyboardFocusScope(); every widget inside finds it with find(). Custom controls draw focus rings only
// while it is visible. Main thread only.
class KeyboardFocusVisibility : public QObject {
    Q_OBJECT
public:
    bool isVisible() const { return m_visible; }
    // Notifies only on a real change.
    void setVisible(bool visible);

    // What one event of the application means for the flag. `window` is the scope's window (none: the
    // scope is not in a window and nothing changes); `eventWindow` is the window the event was sent to.
    void handle(const QEvent* event, const QWidget* eventWindow, const QWidget* window);

    // The scope of the nearest enclosing root, or none outside every scope.
    static KeyboardFocusVisibility* find(const QWidget* widget);

    // The scope installed on `root`, created on the first call: it starts hidden, turns hidden again each
    // time the root is shown or hidden, and watches the application's key and mouse-button presses for as
    // long as the root exists.
    friend KeyboardFocusVisibility* keyboardFocusScope(QWidget* root);

signals:
    void visibleChanged(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocusVisibility(QWidget* root);

    QPointer<QWidget> m_root;
    bool m_visible = false;
};

KeyboardFocusVisibility* keyboardFocusScope(QWidget* root);

// A control's hold on the scope it is in: follow() finds the scope again (the control was first shown, or
// moved into another window) and keeps one connection from that scope's visibility to `changed`, which runs
// in `receiver`'s context.
class KeyboardFocusScopeWatch {
public:
    KeyboardFocusScopeWatch(QObject* receiver, std::function<void()> changed);
    ~KeyboardFocusScopeWatch();
    KeyboardFocusScopeWatch(const KeyboardFocusScopeWatch&) = delete;
    KeyboardFocusScopeWatch& operator=(const KeyboardFocusScopeWatch&) = delete;

    void follow(const QWidget* widget);
    KeyboardFocusVisibility* scope() const { return m_scope; }
    // Whether the followed scope shows keyboard focus now (never outside every scope).
    bool isVisible() const { return m_scope != nullptr && m_scope->isVisible(); }

private:
    QObject* m_receiver;
    std::function<void()> m_changed;
    QPointer<KeyboardFocusVisibility> m_scope;
    QMetaObject::Connection m_connection;
};

} // namespace pelmora
