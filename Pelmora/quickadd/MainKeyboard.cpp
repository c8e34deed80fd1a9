#include "quickadd/MainKeyboard.h"

#include "state/AppState.h"
#include "ui/KeyboardFocusVisibility.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWindow>

namespace pelmora {

using veltrum::ListSelection;

MainKeyboard::MainKeyboard(AppState& state, std::function<bool()> canCloseDetails, std::function<void()> closeDetails,
                           QWidget* parent)
    : QWidget(parent), m_state(state), m_canCloseDetails(std::move(canCloseDetails)),
      m_closeDetails(std::move(closeDetails))
{
    setObjectName(QStringLiteral("mainKeyboard"));
    // Nothing to see, click, focus or read aloud: a hidden widget is left out of the focus chain and shows as
    // invisible to assistive technology.
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    followParent();
}

MainKeyboard::~MainKeyboard()
{
    stopMonitoring();
}

void MainKeyboard::setCanCloseDetails(std::function<bool()> canCloseDetails)
{
    m_canCloseDetails = std::move(canCloseDetails);
}

void MainKeyboard::setCloseDetails(std::function<void()> closeDetails)
{
    m_closeDetails = std::move(closeDetails);
}

std::optional<ShortcutAction> MainKeyboard::matchingAction(const ShortcutBindings& bindings,
                                                           std::optional<quint16> keyCode, quint64 modifierFlags)
{
    if (!keyCode)
        return std::nullopt;
    const quint64 flags = modifierFlags & ShortcutBinding::modifierMask;
    for (const ShortcutAction action : ShortcutActions::allCases()) {
        const auto found = bindings.constFind(ShortcutActions::rawValue(action));
        if (found == bindings.cend())
            continue;
        // Exact: a stored value with bits beyond the four modifiers equals no key press.
        if (found->keyCode == *keyCode && found->modifiers == flags)
            return action;
    }
    return std::nullopt;
}

const QWindow* MainKeyboard::windowOf(const QObject* receiver)
{
    if (const auto* window = qobject_cast<const QWindow*>(receiver))
        return window;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver))
        return widget->window()->windowHandle();
    return nullptr;
}

bool MainKeyboard::sheetAttached() const
{
    const QWidget* host = window();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other != host && other->isVisible() && other->windowModality() == Qt::WindowModal &&
            other->parentWidget() != nullptr && other->parentWidget()->window() == host)
            return true;
    }
    return false;
}

bool MainKeyboard::textHasFocus() const
{
    const QWidget* focus = window()->focusWidget();
    return qobject_cast<const QLineEdit*>(focus) != nullptr || qobject_cast<const QTextEdit*>(focus) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(focus) != nullptr;
}

bool MainKeyboard::canAct(ShortcutAction action, bool textFocus) const
{
    switch (action) {
    case ShortcutAction::quickAdd:
        return false;
    case ShortcutAction::newTask:
    case ShortcutAction::today:
    case ShortcutAction::upcoming:
    case ShortcutAction::inbox:
    case ShortcutAction::completed:
        return true;
    case ShortcutAction::toggleTask:
        return m_state.selectedID().has_value();
    case ShortcutAction::deleteTask:
        return !textFocus && m_state.selectedID().has_value();
    case ShortcutAction::previousTask:
    case ShortcutAction::nextTask:
        return !textFocus && !m_state.visibleTasks().isEmpty();
    case ShortcutAction::undoDelete:
        return !textFocus && m_state.canUndoDeletion();
    case ShortcutAction::redoDelete:
        return !textFocus && m_state.canRedoDeletion();
    case ShortcutAction::closeDetails:
        return !textFocus && m_canCloseDetails && m_canCloseDetails();
    }
    return false;
}

std::optional<ShortcutAction> MainKeyboard::actionFor(const QKeyEvent& event, const QWindow* eventWindow) const
{
    const QWidget* host = window();
    if (host == this || eventWindow == nullptr)
        return std::nullopt;
    const QWindow* hostWindow = host->windowHandle();
    if (hostWindow == nullptr || eventWindow != hostWindow || QGuiApplication::focusWindow() != hostWindow)
        return std::nullopt;
    if (sheetAttached() || !m_state.canEdit())
        return std::nullopt;
    const bool textFocus = textHasFocus();
    // The first match decides, also when it cannot act: a later action on the same keys is never tried.
    const std::optional<ShortcutAction> action = matchingAction(
        m_state.shortcutBindings(), ShortcutBinding::keyCodeOf(event), ShortcutBinding::modifierFlagsOf(event));
    if (!action)
        return std::nullopt;
    if (m_state.isSimpleMode()) {
        if (*action == ShortcutAction::newTask)
            return action;
        return std::nullopt;
    }
    if (!canAct(*action, textFocus))
        return std::nullopt;
    return action;
}

void MainKeyboard::perform(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::quickAdd:
        break;
    case ShortcutAction::newTask:
        if (!m_state.isSimpleMode() && m_canCloseDetails && m_canCloseDetails() && m_closeDetails)
            m_closeDetails();
        // The visible task list, or the simple-mode view, gives its add field the focus.
        m_state.setFocusAddTaskRequest(m_state.focusAddTaskRequest() + 1);
        break;
    case ShortcutAction::today:
        m_state.setSelection(ListSelection::today());
        break;
    case ShortcutAction::upcoming:
        m_state.setSelection(ListSelection::upcoming());
        break;
    case ShortcutAction::inbox:
        m_state.setSelection(ListSelection::inbox());
        break;
    case ShortcutAction::completed:
        m_state.setSelection(ListSelection::completed());
        break;
    case ShortcutAction::toggleTask:
        if (const std::optional<veltrum::Uuid> id = m_state.selectedID())
            m_state.toggle(*id, m_state.clock().now());
        break;
    case ShortcutAction::deleteTask:
        if (const std::optional<veltrum::Uuid> id = m_state.selectedID())
            m_state.deleteTask(*id);
        break;
    case ShortcutAction::previousTask:
        // The state clamps the move: at the first task the key is still taken.
        m_state.moveSelection(-1);
        break;
    case ShortcutAction::nextTask:
        m_state.moveSelection(1);
        break;
    case ShortcutAction::undoDelete:
        m_state.undoDeletion();
        break;
    case ShortcutAction::redoDelete:
        m_state.redoDeletion();
        break;
    case ShortcutAction::closeDetails:
        if (m_closeDetails)
            m_closeDetails();
        break;
    }
}

bool MainKeyboard::handle(const QKeyEvent& event, const QWindow* eventWindow)
{
    const std::optional<ShortcutAction> action = actionFor(event, eventWindow);
    if (!action)
        return false;
    perform(*action);
    return true;
}

void MainKeyboard::stopMonitoring()
{
    if (!m_monitoring)
        return;
    qApp->removeEventFilter(this);
    m_monitoring = false;
}

void MainKeyboard::followParent()
{
    // Installed afresh each time the widget enters a window, removed when it leaves.
    stopMonitoring();
    if (parentWidget() == nullptr)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

bool MainKeyboard::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        followParent();
    return QWidget::event(event);
}

bool MainKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Sent to the focused widget (and on to its parents) before the shortcut map runs: claiming it keeps
        // a menu action on the same keys from taking the press that follows. It only decides; the press acts.
        if (!actionFor(*static_cast<QKeyEvent*>(event), windowOf(watched)))
            return false;
        event->accept();
        return true;
    }
    if (type != QEvent::KeyPress)
        return false;
    // The press reaches the window object first, once, and then each widget on its way up; only the first
    // delivery acts.
    const auto* eventWindow = qobject_cast<const QWindow*>(watched);
    if (eventWindow == nullptr)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The focus-ring monitor watches the widget deliveries, which a consumed press never makes: it is found
    // now, as the action may close the drawer and its focused field.
    const QPointer<QWidget> host = window();
    const QPointer<KeyboardFocusVisibility> scope =
        KeyboardFocusVisibility::find(host->focusWidget() != nullptr ? host->focusWidget() : host.data());
    if (!handle(*key, eventWindow))
        return false;
    event->accept();
    // It still sees the press, and decides about it by its own rule; the handler never sets its flag.
    if (scope && host)
        scope->handle(key, host, host);
    return true;
}

} // namespace pelmora
