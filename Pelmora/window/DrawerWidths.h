#pragma once

class QWidget;

namespace pelmora {

class AppState;
class DetailsDrawer;
class DrawerWindowExpansion;
class MainWindow;
class Preferences;

// Widens `window` (the top-level window `main` is placed in) while the state shows details, and lays the
// main window's columns and the drawer out with the widths the widening reports, frame by frame.
// `preferences` is where the window's width is remembered; null (fixture runs, check mode) neither restores
// nor remembers it. The widening belongs to `main`.
DrawerWindowExpansion* followDrawerWidths(AppState& state, MainWindow& main, DetailsDrawer* drawer, QWidget& window,
                                          Preferences* preferences);

} // namespace pelmora
