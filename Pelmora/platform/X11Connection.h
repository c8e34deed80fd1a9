#pragma once

#include <xcb/xcb.h>

namespace pelmora {

// Qt's own connection to the X server; null on another platform (Wayland, offscreen) or without an
// application object. Requests on it are ordered with Qt's; its events are Qt's.
xcb_connection_t* qtX11Connection();

// The root window of the connection's first screen, where Qt puts its windows; XCB_WINDOW_NONE without one.
xcb_window_t x11RootWindow(xcb_connection_t* connection);

} // namespace pelmora
