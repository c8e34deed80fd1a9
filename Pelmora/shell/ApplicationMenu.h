#pragma once

#include <QList>

class QAction;
class QMenuBar;

namespace pelmora {

// The commands of the main window's menu bar that the delegate owns (the tray menu reuses them).
struct ApplicationMenuActions {
    QAction* settings = nullptr;
    QAction* quit = nullptr;
    QAction* about = nullptr;
    QAction* checkForUpdates = nullptr;
};

namespace ApplicationMenu {

// Fills a menu bar: File (Settings…, Quit), Edit (the standard editing commands of the focused text field) and Help
// (About Pelmora, then Check for Updates…). Texts follow the interface language.
void install(QMenuBar* bar, const ApplicationMenuActions& actions);

// The same commands for the tray icon's menu: About and Check for Updates…, a separator (null), then Settings…
// and Quit; absent actions are left out.
QList<QAction*> trayActions(const ApplicationMenuActions& actions);

} // namespace ApplicationMenu
} // namespace pelmora
