#include "ui/EditReturnMonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pelmora {

namespace {

constexpr Qt::KeyboardModifiers countedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isReturnKey(int key)
{
    // Enter on the keypad arrives as Key_Enter with the keypad modifier.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void insertLineBreak(QWidget* editor)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        if (!plain->isReadOnly())
            plain->insertPlainText(QStringLiteral("\n"));
    } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
        if (!rich->isReadOnly())
            rich->insertPlainText(QStringLiteral("\n"));
    }
}

} // namespace

EditReturnMonitor::EditReturnMonitor(QWidget* field, std::function<bool()> focused, bool allowsNewline,
                                     std::function<void()> perform)
    : QObject(field), m_field(field), m_focused(std::move(focused)), m_allowsNewline(allowsNewline),
      m_perform(std::move(perform))
{
    setObjectName(QStringLiteral("editReturnMonitor"));
    // The application filter sees a key before the focused widget does, whichever widget inside the field
    // has the focus; it goes away with this object.
    qApp->installEventFilter(this);
}

EditReturnAction EditReturnMonitor::decide(const EditReturnInput& input)
{
    if (!input.focused || !input.windowActive || !input.inFieldWindow)
        return EditReturnAction::pass;
    if (!isReturnKey(input.key))
        return EditReturnAction::pass;
    if (input.target == EditReturnTarget::other)
        return EditReturnAction::pass;
    // Return confirms the input method's composition.
    if (input.composing)
        return EditReturnAction::pass;
    const Qt::KeyboardModifiers modifiers = input.modifiers & countedModifiers;
    if (modifiers != Qt::NoModifier) {
        if (modifiers == Qt::ShiftModifier && input.allowsNewline && input.target == EditReturnTarget::multiLine)
            return EditReturnAction::insertNewline;
        return EditReturnAction::pass;
    }
    // Holding Return commits once; the repeats are swallowed so they insert nothing either.
    return input.autoRepeat ? EditReturnAction::consume : EditReturnAction::commit;
}

EditReturnTarget EditReturnMonitor::targetOf(const QWidget* focusWidget)
{
    if (focusWidget == nullptr)
        return EditReturnTarget::other;
    if (qobject_cast<const QPlainTextEdit*>(focusWidget) != nullptr ||
        qobject_cast<const QTextEdit*>(focusWidget) != nullptr)
        return EditReturnTarget::multiLine;
    if (qobject_cast<const QAbstractSpinBox*>(focusWidget) != nullptr)
        return EditReturnTarget::timeField;
    if (qobject_cast<const QLineEdit*>(focusWidget) != nullptr) {
        // A spin box's editor holds the focus for it.
        if (qobject_cast<const QAbstractSpinBox*>(focusWidget->parentWidget()) != nullptr)
            return EditReturnTarget::timeField;
        return EditReturnTarget::singleLine;
    }
    return EditReturnTarget::other;
}

bool EditReturnMonitor::contains(const QWidget* widget) const
{
    return widget != nullptr && m_field != nullptr && (widget == m_field || m_field->isAncestorOf(widget));
}

EditReturnInput EditReturnMonitor::inputFor(const QKeyEvent* event, const QWidget* receiver) const
{
    EditReturnInput input;
    input.focused = m_field != nullptr && m_focused && m_focused();
    if (m_field != nullptr) {
        const QWidget* window = m_field->window();
        input.windowActive = m_field->isVisible() && window->isActiveWindow();
        const QWidget* eventWindow = receiver->window();
        const QWidget* owner = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
        input.inFieldWindow = eventWindow == window || (owner != nullptr && eventWindow == owner);
    }
    input.key = event->key();
    input.modifiers = event->modifiers();
    input.autoRepeat = event->isAutoRepeat();
    input.target = targetOf(receiver);
    input.composing = m_composing && contains(receiver);
    input.allowsNewline = m_allowsNewline;
    return input;
}

bool EditReturnMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::InputMethod &&
        type != QEvent::FocusOut)
        return false;
    // Key events reach the window object first; the widget deliveries are the ones that tell where focus is.
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (receiver == nullptr || m_field == nullptr)
        return false;

    if (type == QEvent::InputMethod) {
        if (contains(receiver))
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (type == QEvent::FocusOut) {
        // Leaving the field ends any composition there.
        if (contains(receiver) && !contains(QApplication::focusWidget()))
            m_composing = false;
        return false;
    }

    // Only the first delivery, to the focused widget, decides; a key ignored there and passed on to its
    // parents was already let through.
    if (receiver != QApplication::focusWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const EditReturnAction action = decide(inputFor(key, receiver));
    if (action == EditReturnAction::pass)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override keeps every shortcut on Return from firing; the press itself comes next.
        event->accept();
        return true;
    }
    event->accept();
    switch (action) {
    case EditReturnAction::commit:
        if (m_perform) {
            // The action may take the field (and this monitor) away; nothing here is touched after it.
            const std::function<void()> perform = m_perform;
            perform();
        }
        break;
    case EditReturnAction::insertNewline:
        insertLineBreak(receiver);
        break;
    case EditReturnAction::consume:
    case EditReturnAction::pass:
        break;
    }
    return true;
}

EditReturnMonitor* onEditReturn(QWidget* field, std::function<bool()> focused, bool allowsNewline,
                                std::function<void()> perform)
{
    if (field == nullptr)
        return nullptr;
    auto* monitor = field->findChild<EditReturnMonitor*>(QString(), Qt::FindDirectChildrenOnly);
    if (monitor == nullptr)
        return new EditReturnMonitor(field, std::move(focused), allowsNewline, std::move(perform));
    monitor->setFocused(std::move(focused));
    monitor->setAllowsNewline(allowsNewline);
    monitor->setPerform(std::move(perform));
    return monitor;
}

} // namespace pelmora
