#include "quickadd/QuickAddController.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "platform/HotKey.h"
#include "platform/L10n.h"
#include "platform/WindowActivation.h"
#include "quickadd/QuickAdd.h"
#include "quickadd/QuickAddPanel.h"
#include "quickadd/QuickAddPopup.h"
#include "state/AppState.h"
#include "state/ShortcutAction.h"
#include "ui/BrandLogo.h"
#include "ui/Icons.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace pelmora {

namespace {

QIcon quickAddTrayIcon()
{
    const int size = QuickAddController::iconSize;
    if (const std::optional<QImage>& mark = BrandLogo::sharedImage(); mark && !mark->isNull())
        return QIcon(QPixmap::fromImage(mark->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const QImage check = Icons::image(QStringLiteral("checkmark"), size, QColor::fromRgba(BrandLogo::fallbackColor));
    return check.isNull() ? QIcon() : QIcon(QPixmap::fromImage(check));
}

// The screen under the pointer, else the primary one.
QScreen* quickAddPointerScreen()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

QuickAddController::QuickAddController(AppState& state, QList<QAction*> menuActions)
    : QuickAddController(state, std::move(menuActions), Options())
{
}

QuickAddController::QuickAddController(AppState& state, QList<QAction*> menuActions, Options options)
    : QObject(nullptr), m_state(state), m_log(options.log ? options.log : &veltrum::AppLog::shared())
{
    m_hotKey = new HotKey(HotKey::Options{options.registry, options.log});
    m_hotKey->setParent(this);

    m_tray = new QSystemTrayIcon(this);
    m_hasButton = options.trayAvailable ? options.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (m_hasButton) {
        m_tray->setIcon(quickAddTrayIcon());
        m_tray->setToolTip(L10n::tr(QStringLiteral("Pelmora Quick add")));
        // A left click toggles; the right click's menu holds the menu bar's own commands.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggle();
        });
        m_menu = std::make_unique<QMenu>();
        m_menu->setObjectName(QStringLiteral("trayMenu"));
        for (QAction* action : menuActions) {
            if (action)
                m_menu->addAction(action);
            else
                m_menu->addSeparator();
        }
        m_tray->setContextMenu(m_menu.get());
    }
    setTrayVisible(m_state.showMenuBarIcon());

    const ShortcutBindings& bindings = m_state.shortcutBindings();
    const auto stored = bindings.constFind(ShortcutActions::rawValue(ShortcutAction::quickAdd));
    registerShortcut(stored != bindings.cend() ? std::optional<ShortcutBinding>(*stored) : std::nullopt);

    const QPointer<QuickAddController> self(this);
    AppStateHooks& hooks = m_state.hooks();
    hooks.applyQuickShortcut = [self](const std::optional<ShortcutBinding>& binding) {
        return self ? self->registerShortcut(binding) : false;
    };
    hooks.applyMenuBarVisibility = [self](bool visible) {
        if (self)
            self->setTrayVisible(visible);
    };
}

QuickAddController::~QuickAddController()
{
    // Hiding on the way out is no event of the form's.
    if (m_panel) {
        m_panel->closeRequested = nullptr;
        m_panel->deactivated = nullptr;
    }
    if (m_popup)
        m_popup->closed = nullptr;
    delete m_panel;
    delete m_popup;
    if (m_tray)
        m_tray->setContextMenu(nullptr);
}

QuickAdd* QuickAddController::form() const
{
    if (isPopupShown())
        return static_cast<QuickAdd*>(m_popup->form());
    if (m_panel && m_panel->form())
        return static_cast<QuickAdd*>(m_panel->form());
    return m_popup ? static_cast<QuickAdd*>(m_popup->form()) : nullptr;
}

bool QuickAddController::isPopupShown() const
{
    return m_popup && m_popup->isVisible();
}

void QuickAddController::show()
{
    present(0);
}

void QuickAddController::present(quint32 userTime)
{
    const bool panelShown = m_panel && m_panel->isVisible();
    // Only an opening from nothing on screen learns where to go back to; a second press keeps it.
    if (!isPopupShown() && !panelShown)
        rememberReturnWindow();

    if (panelShown) {
        WindowActivation::bringForward(m_panel, userTime);
        if (!m_panel->isVisible())
            m_log->record(QStringLiteral("window"), QStringLiteral("presentation_failed"), veltrum::LogLevel::warn);
        return;
    }
    if (m_trayVisible && m_hasButton) {
        showPopup(userTime);
        return;
    }
    showPanel(userTime);
}

void QuickAddController::toggle()
{
    if (isPopupShown()) {
        closeForm();
        return;
    }
    // The press on the icon closed the popup as a click outside it before the icon saw it: that click
    // meant "close", so the window from before gets the keyboard back, and nothing opens again.
    if (m_popupClosedOutside.isValid() && m_popupClosedOutside.elapsed() < outsideClickMs) {
        m_popupClosedOutside.invalidate();
        giveKeyboardBack(std::exchange(m_returnWindow, std::nullopt));
        return;
    }
    show();
}

QuickAdd* QuickAddController::newForm()
{
    const QPointer<QuickAddController> self(this);
    auto* form = new QuickAdd(m_state, [self] {
        if (self)
            self->closeForm();
    });
    form->setShortcutRegistered(m_registered.has_value());
    return form;
}

void QuickAddController::showPopup(quint32 userTime)
{
    Q_UNUSED(userTime);
    if (!m_popup) {
        m_popup = new QuickAddPopup();
        m_popup->closed = [this](bool dismissed) {
            if (!dismissed)
                m_popupClosedOutside.start();
        };
    }
    if (!m_popup->isVisible()) {
        m_popup->setForm(newForm());
        // Under the icon when the tray says where it is, else at the pointer, else at the top right.
        QRect anchor = m_tray->geometry();
        if (anchor.isEmpty()) {
            const QPoint pointer = QCursor::pos();
            if (QGuiApplication::screenAt(pointer))
                anchor = QRect(pointer, QSize(1, 1));
        }
        m_popup->popup(anchor);
    } else {
        m_popup->raise();
    }
    // A popup takes the keyboard itself; the window manager has no part in it.
    m_popup->activateWindow();
    if (QuickAdd* form = static_cast<QuickAdd*>(m_popup->form()); form && form->field()->isEnabled())
        form->field()->setFocus(Qt::PopupFocusReason);
}

void QuickAddController::showPanel(quint32 userTime)
{
    if (!m_panel) {
        m_panel = new QuickAddPanel();
        m_panel->closeRequested = [this] { closeForm(); };
        m_panel->deactivated = [this] { panelDeactivated(); };
    }
    m_panel->dropStaleFocus();
    m_panel->setWindowTitle(panelTitle());
    m_panel->setForm(newForm());
    m_panel->adjustSize();
    if (QScreen* screen = quickAddPointerScreen()) {
        const QRect available = screen->availableGeometry();
        m_panel->move(available.center() - QPoint(m_panel->width() / 2, m_panel->height() / 2));
    }
    m_panel->show();
    WindowActivation::bringForward(m_panel, userTime);
    if (!m_panel->isVisible())
        m_log->record(QStringLiteral("window"), QStringLiteral("presentation_failed"), veltrum::LogLevel::warn);
}

void QuickAddController::closeForm()
{
    const std::optional<quint32> target = std::exchange(m_returnWindow, std::nullopt);
    if (m_popup)
        m_popup->dismiss();
    if (m_panel)
        m_panel->hide();
    m_modalBlocker = nullptr;
    giveKeyboardBack(target);
}

void QuickAddController::panelDeactivated()
{
    // A notice of our own in front of the form (a failed save, reminders that cannot be delivered) takes
    // the keyboard for a moment: the form waits behind it and comes back when it closes.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (m_modalBlocker != modal) {
            m_modalBlocker = modal;
            modal->installEventFilter(this);
        }
        return;
    }
    m_panel->hide();
    m_returnWindow.reset();
}

bool QuickAddController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_modalBlocker && event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        m_modalBlocker = nullptr;
        // After the dialog has let go of the keyboard.
        QMetaObject::invokeMethod(this, &QuickAddController::bringPanelBack, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void QuickAddController::bringPanelBack()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    // Another of our dialogs may have followed the first.
    if (QApplication::activeModalWidget()) {
        panelDeactivated();
        return;
    }
    WindowActivation::bringForward(m_panel);
}

void QuickAddController::rememberReturnWindow()
{
    m_returnWindow.reset();
    const quint32 active = WindowActivation::activeWindow();
    if (active == 0)
        return;
    const std::optional<qint64> owner = WindowActivation::windowProcess(active);
    if (owner && *owner == QCoreApplication::applicationPid())
        return;
    m_returnWindow = active;
}

void QuickAddController::giveKeyboardBack(std::optional<quint32> window)
{
    // A window that has gone meanwhile is simply not asked for. Sent as the user's own choice: the form
    // closing is the user's doing.
    if (window)
        WindowActivation::requestActivation(*window, WindowActivation::serverTime(), 2);
}

bool QuickAddController::registerShortcut(const std::optional<ShortcutBinding>& binding)
{
    if (!binding) {
        m_hotKey->unregister();
        m_registered.reset();
        m_state.setShortcutError(std::nullopt);
        updateToolTip();
        updateFormShortcut();
        return true;
    }
    const QPointer<QuickAddController> self(this);
    const bool registered = m_hotKey->registerKey(binding->keyCode, binding->carbonModifiers(), [self] {
        if (self)
            self->present(self->m_hotKey->lastPressTime().value_or(0));
    });
    if (!registered) {
        // The combination registered before, if any, stays in force and keeps its name in the tooltip.
        m_state.setShortcutError(m_hotKey->errorMessage());
        return false;
    }
    m_registered = binding;
    m_state.setShortcutError(std::nullopt);
    updateToolTip();
    updateFormShortcut();
    return true;
}

void QuickAddController::setTrayVisible(bool visible)
{
    if (!visible && m_popup)
        m_popup->dismiss();
    m_trayVisible = visible;
    if (m_hasButton)
        m_tray->setVisible(visible);
}

void QuickAddController::refreshLocalization()
{
    if (m_panel)
        m_panel->setWindowTitle(panelTitle());
    updateToolTip();
}

QString QuickAddController::panelTitle() const
{
    return L10n::tr(QStringLiteral("Quick add"));
}

void QuickAddController::updateToolTip()
{
    if (!m_hasButton)
        return;
    // Only a key that works is named: one that failed to register would promise what it does not do.
    if (m_registered)
        m_tray->setToolTip(L10n::format(L10n::tr(QStringLiteral("Pelmora Quick add (%@)")), m_registered->label()));
    else
        m_tray->setToolTip(L10n::tr(QStringLiteral("Pelmora Quick add")));
}

void QuickAddController::updateFormShortcut()
{
    if (m_popup && m_popup->form())
        static_cast<QuickAdd*>(m_popup->form())->setShortcutRegistered(m_registered.has_value());
    if (m_panel && m_panel->form())
        static_cast<QuickAdd*>(m_panel->form())->setShortcutRegistered(m_registered.has_value());
}

} // namespace pelmora
