/*
 * Grabs key combinations on the root window and delivers their presses and releases to a sink.
 * listen() installs the native event filter that feeds the sink; grab() and ungrab() then tell the
 * X server which combinations to report. modifierMasks() reads the server's keyboard tables to
 * find which modifier bits stand for Alt, Super and Num Lock in the current layout. Each method
 * looks up Qt's connection afresh and holds no pointer to it.
 */
#include "platform/X11HotKeyBackend.h"

#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace pelmora {

namespace {

// The error of a checked request, waited for; 0 when there was none.
int x11RequestError(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    // Waits for the server to process the request, so the caller knows the outcome on return, at
    // the price of a round trip.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    if (!error)
        return 0;
    const int code = error->error_code;
    std::free(error);
    return code;
}

} // namespace

class X11HotKeyBackend::Filter final : public QAbstractNativeEventFilter {
public:
    Filter(xcb_window_t root, std::function<bool(const RootKeyEvent&)> sink) : m_root(root), m_sink(std::move(sink)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Qt passes native events of other kinds through the same hook; the cast below is valid
        // only for this one.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const quint8 type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        // Press and release share their layout.
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        // Grabs report to the root window; keys of the program's own windows are Qt's.
        if (key->event != m_root)
            return false;
        // The sink's answer goes back to Qt: true stops the event here, false lets Qt process it
        // as usual.
        return m_sink(RootKeyEvent{type == XCB_KEY_PRESS, key->detail, key->state, key->time});
    }

private:
    xcb_window_t m_root;
    std::function<bool(const RootKeyEvent&)> m_sink;
};

X11HotKeyBackend::X11HotKeyBackend() = default;

X11HotKeyBackend::~X11HotKeyBackend()
{
    // Without an application object there is nothing left to unregister from.
    if (m_filter && qGuiApp)
        qGuiApp->removeNativeEventFilter(m_filter.get());
}

int X11HotKeyBackend::listen(std::function<bool(const RootKeyEvent&)> sink)
{
    // Both checks come before the old filter is touched, so a failed call leaves an earlier sink
    // working.
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return HotKeyRegistry::noDisplay;
    const xcb_window_t root = x11RootWindow(connection);
    if (root == XCB_WINDOW_NONE)
        return HotKeyRegistry::noDisplay;
    // Unregistered first, since the assignment below destroys the old filter. A second listen()
    // therefore replaces the sink and does not add another.
    if (m_filter)
        qGuiApp->removeNativeEventFilter(m_filter.get());
    m_filter = std::make_unique<Filter>(root, std::move(sink));
    qGuiApp->installNativeEventFilter(m_filter.get());
    return 0;
}

HotKeyBackend::ModifierMasks X11HotKeyBackend::modifierMasks()
{
    // Starts with the defaults of ModifierMasks, which are returned unchanged when there is no
    // connection or either table cannot be read.
    ModifierMasks masks;
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return masks;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const quint8 first = setup->min_keycode;
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits in eight bits.
    const quint8 count = quint8(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* keyboard =
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    xcb_get_modifier_mapping_reply_t* modifierMap =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (keyboard && modifierMap) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keyboard);
        const int perKeycode = keyboard->keysyms_per_keycode;
        const int symbolCount = xcb_get_keyboard_mapping_keysyms_length(keyboard);
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifierMap);
        const int perModifier = modifierMap->keycodes_per_modifier;
        // Which of the modifiers Mod1 to Mod5 holds a key with this symbol.
        const auto maskOf = [&](std::initializer_list<xcb_keysym_t> wanted) -> std::optional<quint16> {
            // The modifier map has eight rows: Shift, Lock, Control, then Mod1 to Mod5. Rows 3 to
            // 7 are searched, and the row number is also the bit number: Mod1 gives 1 << 3 = 8 and
            // Mod4 gives 1 << 6 = 64. If several rows match, the lowest wins.
            for (int modifier = 3; modifier < 8; ++modifier) {
                for (int k = 0; k < perModifier; ++k) {
                    const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
                    // Unused places in a row hold keycode 0, which would give a negative index
                    // below.
                    if (keycode < first)
                        continue;
                    // The symbols form one flat table starting at the first keycode: with first 8
                    // and 7 symbols per keycode, keycode 64 starts at (64 - 8) * 7 = 392.
                    const int base = (keycode - first) * perKeycode;
                    for (int level = 0; level < perKeycode && base + level < symbolCount; ++level)
                        for (const xcb_keysym_t symbol : wanted)
                            if (symbols[base + level] == symbol)
                                return quint16(1u << modifier);
                }
            }
            return std::nullopt;
        };
        // Alt and Super keep their defaults when no key carries the symbol, whereas Num Lock
        // becomes 0, meaning that no modifier bit stands for it.
        masks.alt = maskOf({0xffe9, 0xffea, 0xffe7, 0xffe8}).value_or(masks.alt); // Alt_L/R, Meta_L/R
        masks.super = maskOf({0xffeb, 0xffec}).value_or(masks.super);             // Super_L/R
        masks.numLock = maskOf({0xff7f}).value_or(0);                             // Num_Lock
    }
    // Reached also when one of the replies is null, which free accepts.
    std::free(keyboard);
    std::free(modifierMap);
    return masks;
}

// Returns 0 on success or the X error code, for instance BadAccess (10) when another client
// already holds the same combination. The asynchronous modes keep keyboard and pointer events
// flowing while the grab is active.
int X11HotKeyBackend::grab(quint32 keycode, quint16 modifiers)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return HotKeyRegistry::noDisplay;
    // owner_events false: the press reaches the root window even when one of the program's own windows has
    // the focus, so the filter sees every press of the combination.
    return x11RequestError(connection,
                           xcb_grab_key_checked(connection, 0, x11RootWindow(connection), modifiers,
                                                xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
}

void X11HotKeyBackend::ungrab(quint32 keycode, quint16 modifiers)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return;
    // The checked form collects any error here, so it does not turn up later among Qt's events;
    // the code is dropped because the method has no result to report.
    x11RequestError(connection,
                    xcb_ungrab_key_checked(connection, xcb_keycode_t(keycode), x11RootWindow(connection), modifiers));
}

} // namespace pelmora
