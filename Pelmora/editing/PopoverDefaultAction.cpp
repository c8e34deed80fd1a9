/*
 * Filters the key presses that reach the popover, including those a focused child left unaccepted,
 * and runs the action on a plain Return or Enter.
 */
#include "editing/PopoverDefaultAction.h"

#include <QKeyEvent>
#include <QWidget>

namespace pelmora {

PopoverDefaultAction::PopoverDefaultAction(QWidget* popover, std::function<void()> action)
    : QObject(popover), m_action(std::move(action))
{
    popover->installEventFilter(this);
}

bool PopoverDefaultAction::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the keypad carries KeypadModifier, so that one is masked out; Shift+Return passes
    // on.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A repeat is still consumed below, so it travels no further.
    if (!key->isAutoRepeat())
        m_action();
    return true;
}

} // namespace pelmora
