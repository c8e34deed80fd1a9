#include "shell/ShellNeighbours.h"

#include "shell/DiagnosticSnapshots.h"
#include "shell/TitleBarDoubleClick.h"
#include "window/MainWindow.h"
#include "window/OfflineDataNotice.h"

namespace pelmora {

// Each subsystem that provides a neighbour adds its factory here.
ShellNeighbours programNeighbours()
{
    ShellNeighbours neighbours;
    neighbours.makeMainContent = [](AppState& state) -> QWidget* {
        MainWindowSetup setup;
        // Once, on the window the content is placed in.
        setup.installWindowHandlers = [](QWidget& window) { new TitleBarDoubleClick(&window); };
        return new MainWindow(state, std::move(setup));
    };
    neighbours.presentOfflineDataNotice = [] { return OfflineDataNotice::present(); };
    neighbours.makeSnapshotRenderer = [](AppState& state) -> std::shared_ptr<SnapshotRenderer> {
        return std::make_shared<DiagnosticSnapshotRenderer>(state);
    };
    return neighbours;
}

} // namespace pelmora
