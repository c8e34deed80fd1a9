#pragma once

#include <QtGlobal>
#include <optional>

class QWidget;

namespace pelmora {

// Bringing a window to the front so that the window manager lets it have the keyboard, and the few X11
// requests around it (which window is active, whose it is, activating it again). Without X11 only Qt's raise
// and activate happen and the X11 calls answer "nothing".
namespace WindowActivation {

// Raises and activates `window`'s top-level window, which the caller has shown. On X11 the window manager
// also gets a _NET_ACTIVE_WINDOW request carrying `userTime` (the time of the input that asked for the
// window), or the X server's current time when that is 0, so that focus-stealing prevention, which compares
// it with the time of the user's last input elsewhere, does not turn the window down.
void bringForward(QWidget* window, quint32 userTime = 0);

// The X server's current time, learnt from a property change on a window of a short connection of our own;
// 0 without X11.
quint32 serverTime();

// The window the window manager reports as active (the root window's _NET_ACTIVE_WINDOW); 0 when none.
quint32 activeWindow();

// The process that owns an X window (_NET_WM_PID); none when the window is gone or does not say.
std::optional<qint64> windowProcess(quint32 window);

// Whether the X window still exists.
bool windowExists(quint32 window);

// Asks the window manager to activate `window`. `source` says who asks: 1 an application, 2 a pager or task
// bar, that is, the user directly. False without X11 or when the window is gone.
bool requestActivation(quint32 window, quint32 userTime, quint32 source = 1);

} // namespace WindowActivation

} // namespace pelmora
