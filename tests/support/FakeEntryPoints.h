#pragma once

#include "window/Sidebar.h"

#include <QPointer>
#include <QWidget>

namespace pelmora {
class AppState;
}

namespace pelmora::test {

// Stand-ins for the windows that later parts of the application bring: the simple-mode window (its hooks
// on the state), the settings window (the open-settings action) and the account row.
class FakeEntryPoints {
public:
    // Installs the simple-window hooks, which counts the windows presented.
    void installSimpleWindow(AppState& state);
    // The sidebar's entry points: settings always, the account row only when `accountOrigin`.
    SidebarEntryPoints sidebarEntryPoints(bool accountOrigin = false);

    int simpleWindowsPresented() const { return *m_simplePresented; }
    int settingsOpened() const { return *m_settingsOpened; }
    QWidget* accountRow() const { return *m_accountRow; }

private:
    std::shared_ptr<int> m_simplePresented = std::make_shared<int>(0);
    std::shared_ptr<int> m_settingsOpened = std::make_shared<int>(0);
    std::shared_ptr<QPointer<QWidget>> m_accountRow = std::make_shared<QPointer<QWidget>>();
};

} // namespace pelmora::test
