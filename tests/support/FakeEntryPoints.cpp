/*
 * Supplies callbacks that count or remember what the code under test opens. They capture the
 * shared counters and row pointer instead of this object, so they remain valid even if they
 * outlive it.
 */
#include "FakeEntryPoints.h"

#include "state/AppState.h"

namespace pelmora::test {

void FakeEntryPoints::installSimpleWindow(AppState& state)
{
    state.hooks().presentSimpleWindow = [count = m_simplePresented] { ++*count; };
    state.hooks().dismissSimpleWindow = [] {};
    state.hooks().updateSimpleWindowLevel = [](bool) {};
}

SidebarEntryPoints FakeEntryPoints::sidebarEntryPoints(bool accountOrigin)
{
    SidebarEntryPoints entryPoints;
    entryPoints.openSettings = [count = m_settingsOpened] { ++*count; };
    entryPoints.hasAccountOrigin = [accountOrigin] { return accountOrigin; };
    entryPoints.makeAccountRow = [row = m_accountRow](AppState&) {
        // Created without a parent, so the caller has to take ownership; accountRow() gives null
        // once the widget is deleted.
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("fakeAccountRow"));
        widget->setFixedHeight(44);
        *row = widget;
        return widget;
    };
    return entryPoints;
}

} // namespace pelmora::test
