/*
 * Fetches Qt's X11 connection and reads a connection's first root window.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>

namespace pelmora {

xcb_connection_t* qtX11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t x11RootWindow(xcb_connection_t* connection)
{
    // The setup data arrived when the connection was made, so this costs no round trip. The
    // connection must not be null.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace pelmora
