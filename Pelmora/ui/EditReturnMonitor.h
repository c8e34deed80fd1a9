#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QEvent;
class QKeyEvent;
class QWidget;

namespace pelmora {

// What kind of widget holds the keyboard focus, as far as the Return rule cares.
enum class EditReturnTarget {
    other,      // none of the kinds below: Return is not ours
    singleLine, // QLineEdit
    multiLine,  // QPlainTextEdit, QTextEdit: the only ones that take a Shift+Return line break
    timeField,  // QAbstractSpinBox (or the line edit inside one)
};

// Everything the rule looks at for one key press.
struct EditReturnInput {
    bool focused = false;       // the caller's own focus flag for its field
    bool windowActive = false;  // the field's window is the active one
    bool inFieldWindow = false; // the event went to the field's window or to the window that owns it
    int key = 0;                // Qt::Key
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    EditReturnTarget target = EditReturnTarget::other;
    bool composing = false; // an input method shows uncommitted text in the field
    bool allowsNewline = false;
};

enum class EditReturnAction {
    pass,          // deliver the event as usual
    commit,        // run the field's commit action and consume the event
    consume,       // consume it without committing (a held Return repeating)
    insertNewline, // insert a line break into the multi-line editor and consume the event
};

// Commits a field's edit with Return (or Enter on the keypad) and, where allowed, takes Shift+Return as a
// line break, before the field, a shortcut or a dialog's default button can act on the key. One monitor
// per field, a child of it, so it goes with the field. It watches the application's key events (as the
// focused control may be a widget inside the field, such as the line edit of a time field) and acts only
// while the caller's focus flag is true: of several fields with monitors, only the focused one commits.
class EditReturnMonitor : public QObject {
    Q_OBJECT
public:
    EditReturnMonitor(QWidget* field, std::function<bool()> focused, bool allowsNewline, std::function<void()> perform);

    QWidget* field() const { return m_field; }
    // The flag, the newline permission and the action are read at each key press.
    void setFocused(std::function<bool()> focused) { m_focused = std::move(focused); }
    void setAllowsNewline(bool allows) { m_allowsNewline = allows; }
    bool allowsNewline() const { return m_allowsNewline; }
    void setPerform(std::function<void()> perform) { m_perform = std::move(perform); }
    // An input method's uncommitted text in the field, as its last input-method event left it.
    bool isComposing() const { return m_composing; }

    // The rule, in order: the focus flag, the window, the key, the kind of focused widget, input-method
    // composition, then the modifiers (Shift, Ctrl, Alt, Super count; the keypad bit does not) and the key
    // repeat.
    static EditReturnAction decide(const EditReturnInput& input);
    static EditReturnTarget targetOf(const QWidget* focusWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool contains(const QWidget* widget) const;
    EditReturnInput inputFor(const QKeyEvent* event, const QWidget* receiver) const;

    QPointer<QWidget> m_field;
    std::function<bool()> m_focused;
    bool m_allowsNewline;
    std::function<void()> m_perform;
    bool m_composing = false;
};

// Gives `field` its Return-key commit: creates the field's monitor, or updates the one it has.
EditReturnMonitor* onEditReturn(QWidget* field, std::function<bool()> focused, bool allowsNewline,
                                std::function<void()> perform);

} // namespace pelmora
