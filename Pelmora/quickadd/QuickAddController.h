#pragma once

#include "state/ShortcutBinding.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AppState;
class HotKey;
class HotKeyRegistry;
class QuickAdd;
class QuickAddPanel;
class QuickAddPopup;

// Quick add from anywhere: the tray icon opens the form in a popup under it, the global quick-add key opens
// it (in the popup while the icon shows, else in a floating panel), and when the form closes the window the
// user was working in gets the keyboard back. Installs the state's hooks for the quick-add key and the tray
// icon's visibility. One per process, made when launching has finished. Main thread only.
class QuickAddController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The process's hot-key registry when null.
        std::shared_ptr<HotKeyRegistry> registry;
        // The shared log when null.
        veltrum::AppLog* log = nullptr;
        // Whether the desktop shows tray icons; QSystemTrayIcon::isSystemTrayAvailable() when empty.
        std::function<bool()> trayAvailable;
    };

    // The tray icon's context menu shows `menuActions` in order (a null entry is a separator); they stay
    // their owner's.
    QuickAddController(AppState& state, QList<QAction*> menuActions);
    QuickAddController(AppState& state, QList<QAction*> menuActions, Options options);
    ~QuickAddController() override;

    static constexpr int iconSize = 19;
    // A tray click this soon after the popup closed on a click outside it is that same click.
    static constexpr int outsideClickMs = 400;

    // What tests and the shell look at.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool hasTrayButton() const { return m_hasButton; }
    QuickAddPanel* panel() const { return m_panel; }
    QuickAddPopup* popup() const { return m_popup; }
    // The form on screen, or the last one shown.
    QuickAdd* form() const;
    const HotKey& hotKey() const { return *m_hotKey; }
    // The binding the hot key is registered with now; none when no key is registered.
    const std::optional<ShortcutBinding>& registeredShortcut() const { return m_registered; }
    // The X window to give the keyboard back to when the form closes.
    std::optional<quint32> returnWindow() const { return m_returnWindow; }
    bool isPopupShown() const;

public slots:
    // Opens the form: brings a form already on screen forward with its draft, else shows a new one in the
    // popup when the tray icon shows, else in the panel.
    void show();
    // Translates the panel's title and the tray tooltip again, after a change of the interface language.
    void refreshLocalization();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(quint32 userTime);
    void toggle();
    bool registerShortcut(const std::optional<ShortcutBinding>& binding);
    void setTrayVisible(bool visible);
    void showPopup(quint32 userTime);
    void showPanel(quint32 userTime);
    QuickAdd* newForm();
    void closeForm();
    void panelDeactivated();
    void bringPanelBack();
    void rememberReturnWindow();
    void giveKeyboardBack(std::optional<quint32> window);
    void updateToolTip();
    void updateFormShortcut();
    QString panelTitle() const;

    AppState& m_state;
    veltrum::AppLog* m_log = nullptr;
    HotKey* m_hotKey = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
    bool m_hasButton = false;
    bool m_trayVisible = false;
    QuickAddPopup* m_popup = nullptr;
    QuickAddPanel* m_panel = nullptr;
    std::optional<quint32> m_returnWindow;
    std::optional<ShortcutBinding> m_registered;
    // When the popup last closed itself on a click outside it.
    QElapsedTimer m_popupClosedOutside;
    // The modal dialog of ours the panel waits behind.
    QPointer<QWidget> m_modalBlocker;
};

} // namespace pelmora
