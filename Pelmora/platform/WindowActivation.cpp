/*
 * Raises windows and talks to the window manager through xcb. Most calls share Qt's connection and
 * wait for the server's reply, so each is at least one round trip; serverTime alone opens a
 * connection of its own. Activation requests, whether from bringForward or requestActivation, end
 * in sendActiveWindowRequest, which posts a client message to the root window. Nothing here waits
 * for the window manager to act on it, so a successful request does not mean that the window has
 * become active.
 */
#include "platform/WindowActivation.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace pelmora::WindowActivation {

namespace {

// xcb allocates replies with malloc, so they must be released with free and not with delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 is only_if_exists: an unknown name is created on the server, so XCB_ATOM_NONE comes
    // back only when the request itself fails.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a window's property of the given type; none when the window or the value is
// missing.
std::optional<quint32> cardinalProperty(xcb_connection_t* connection, xcb_window_t window, const char* name,
                                        xcb_atom_t type)
{
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    // Offset 0 and length 1 count in 32-bit units, so at most four bytes are fetched, however long
    // the property is.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, atom, type, 0, 1);
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    std::free(error); // a window that has gone: asked for, so not reported to Qt as an unexpected error
    // A missing property has format 0, and one of another type comes back with no value bytes;
    // both are turned down here before the value is read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

bool sendActiveWindowRequest(xcb_connection_t* connection, xcb_window_t window, quint32 userTime, quint32 source,
                             xcb_window_t requestorActive)
{
    const xcb_window_t root = x11RootWindow(connection);
    const xcb_atom_t activeAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || activeAtom == XCB_ATOM_NONE)
        return false;
    // Zeroed first, so the data words not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = activeAtom;
    message.data.data32[0] = source;
    message.data.data32[1] = userTime;
    message.data.data32[2] = requestorActive;
    // The message names the target window but is sent to the root: the window manager selects
    // these substructure events there, and that is how it receives such requests.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Without the flush the message could sit in xcb's output buffer until some later request
    // pushed it out.
    xcb_flush(connection);
    return true;
}

} // namespace

void bringForward(QWidget* window, quint32 userTime)
{
    if (!window)
        return;
    // Any widget inside the window will do as the argument; the work is done on its top-level
    // window.
    QWidget* topLevel = window->window();
    topLevel->raise();
    topLevel->activateWindow();
    xcb_connection_t* connection = qtX11Connection();
    QWindow* handle = topLevel->windowHandle();
    // Qt's own raise and activate have been done by now. The explicit request also needs an X11
    // connection and a shown window with a native handle.
    if (!connection || !handle || !topLevel->isVisible())
        return;
    const quint32 time = userTime != 0 ? userTime : serverTime();
    // Read after activateWindow(), and sent along as the currently active window, unless that is
    // the target itself, in which case none is named.
    const quint32 ours = activeWindow();
    sendActiveWindowRequest(connection, static_cast<xcb_window_t>(handle->winId()), time, 1,
                            ours == handle->winId() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(ours));
}

quint32 serverTime()
{
    if (!qtX11Connection())
        return 0;
    // Qt's connection delivers its events to Qt, so the property change is made and heard on a connection of
    // our own to the same display.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect never returns null; a failure shows only here, and even a failed connection must
    // be disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    quint32 time = 0;
    const xcb_window_t root = x11RootWindow(connection);
    if (root != XCB_WINDOW_NONE) {
        // An input-only window of 1 by 1 that is never mapped, so nothing appears on the screen.
        // Its event mask is set at creation, before the property changes, so that the notification
        // cannot be missed.
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // Appending nothing to a property still reports a change, stamped with the server's time.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(connection);
        // Blocks until the notification arrives; a broken connection yields null, which ends the
        // loop with time still 0. The mask 0x7F strips the bit that marks events sent by other
        // clients.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool found = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            if (found)
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (found)
                break;
        }
        xcb_destroy_window(connection, window);
    }
    xcb_disconnect(connection);
    return time;
}

quint32 activeWindow()
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return 0;
    return cardinalProperty(connection, x11RootWindow(connection), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0);
}

std::optional<qint64> windowProcess(quint32 window)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || window == 0)
        return std::nullopt;
    const std::optional<quint32> pid = cardinalProperty(connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    // A process id of 0 is treated like a missing one.
    if (!pid || *pid == 0)
        return std::nullopt;
    return static_cast<qint64>(*pid);
}

bool windowExists(quint32 window)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || window == 0)
        return false;
    xcb_generic_error_t* error = nullptr;
    // The attributes themselves are not used: a reply proves that the window exists, and an error
    // that it does not. Taking the error here keeps it from Qt's event handling.
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error));
    std::free(error);
    return reply != nullptr;
}

bool requestActivation(quint32 window, quint32 userTime, quint32 source)
{
    xcb_connection_t* connection = qtX11Connection();
    // The check comes first because the client message alone would not reveal that the target is
    // gone. The window can still vanish between the two.
    if (!connection || !windowExists(window))
        return false;
    return sendActiveWindowRequest(connection, window, userTime, source, XCB_WINDOW_NONE);
}

} // namespace pelmora::WindowActivation
