#include "ui/KeyboardFocusVisibility.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace pelmora {

namespace {

const char* const scopeName = "pelmoraKeyboardFocusScope";

bool isButtonPress(QEvent::Type type)
{
    // A double click arrives as its own event type in place of the second press.
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

KeyboardFocusVisibility* scopeOf(const QWidget* root)
{
    return root->findChild<KeyboardFocusVisibility*>(QString::fromLatin1(scopeName), Qt::FindDirectChildrenOnly);
}

} // namespace

KeyboardFocusVisibility::KeyboardFocusVisibility(QWidget* root) : QObject(root), m_root(root)
{
    setObjectName(QString::fromLatin1(scopeName));
    root->installEventFilter(this);
    // The application filter sees every event of every window, before the receiver does; it only watches.
    qApp->installEventFilter(this);
}

void KeyboardFocusVisibility::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged(visible);
}

void KeyboardFocusVisibility::handle(const QEvent* event, const QWidget* eventWindow, const QWidget* window)
{
    if (event == nullptr || window == nullptr)
        return;
    if (isButtonPress(event->type())) {
        // A press anywhere in the application: the user has turned to the pointer.
        setVisible(false);
        return;
    }
    if (event->type() != QEvent::KeyPress || eventWindow == nullptr)
        return;
    const bool inScopeWindow =
        eventWindow == window || (window->isActiveWindow() && window->parentWidget() != nullptr &&
                                  window->parentWidget()->window() == eventWindow);
    if (!inScopeWindow)
        return;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Shift+Tab arrives as Backtab.
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return;
    setVisible(true);
}

bool KeyboardFocusVisibility::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_root) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            setVisible(false);
        return false;
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && !isButtonPress(type))
        return false;
    // Key presses reach the window object first and the focus widget next; only the widget tells which
    // window of ours it belongs to.
    const auto* receiver = qobject_cast<const QWidget*>(watched);
    if (type == QEvent::KeyPress && receiver == nullptr)
        return false;
    if (m_root != nullptr)
        handle(event, receiver != nullptr ? receiver->window() : nullptr, m_root->window());
    return false;
}

KeyboardFocusVisibility* KeyboardFocusVisibility::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (KeyboardFocusVisibility* scope = scopeOf(w))
            return scope;
    }
    return nullptr;
}

KeyboardFocusVisibility* keyboardFocusScope(QWidget* root)
{
    if (root == nullptr)
        return nullptr;
    if (KeyboardFocusVisibility* existing = scopeOf(root))
        return existing;
    return new KeyboardFocusVisibility(root);
}

KeyboardFocusScopeWatch::KeyboardFocusScopeWatch(QObject* receiver, std::function<void()> changed)
    : m_receiver(receiver), m_changed(std::move(changed))
{
}

KeyboardFocusScopeWatch::~KeyboardFocusScopeWatch()
{
    QObject::disconnect(m_connection);
}

void KeyboardFocusScopeWatch::follow(const QWidget* widget)
{
    KeyboardFocusVisibility* scope = KeyboardFocusVisibility::find(widget);
    if (scope == m_scope)
        return;
    QObject::disconnect(m_connection);
    m_scope = scope;
    if (scope != nullptr)
        m_connection = QObject::connect(scope, &KeyboardFocusVisibility::visibleChanged, m_receiver,
                                        [changed = m_changed] { changed(); });
}

} // namespace pelmora
