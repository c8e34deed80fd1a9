#include "platform/KeyboardLayout.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <memory>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace pelmora::KeyboardLayout {

namespace {

// KP_Space to KP_9: the keypad's own symbols, whose first level may be a movement key without text.
bool keypadSymbol(xkb_keysym_t symbol)
{
    return symbol >= 0xff80 && symbol <= 0xffbd;
}

QString textOf(const xkb_keysym_t* symbols, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        const char32_t scalar = xkb_keysym_to_utf32(symbols[i]);
        if (scalar != 0)
            text.append(QString::fromUcs4(&scalar, 1));
    }
    return text;
}

} // namespace

std::optional<QString> unmodifiedCharacters(quint32 xKeycode)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return std::nullopt;
    // Qt has set the extension up on its connection already; asking again is harmless.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return std::nullopt;
    // Read anew each time: the user may switch layouts at any moment, and this runs only while a
    // shortcut is being recorded.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                             xkb_context_unref);
    if (!context)
        return std::nullopt;
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap)
        return std::nullopt;
    const std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(keymap.get(), connection, device), xkb_state_unref);
    if (!state)
        return std::nullopt;

    const xkb_layout_index_t layout = xkb_state_key_get_layout(state.get(), xKeycode);
    if (layout == XKB_LAYOUT_INVALID)
        return QString();
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), xKeycode, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), xKeycode, layout, level, &symbols);
        if (count <= 0)
            return QString();
        const QString text = textOf(symbols, count);
        if (!text.isEmpty())
            return text;
        if (!keypadSymbol(symbols[0]))
            return QString();
    }
    return QString();
}

} // namespace pelmora::KeyboardLayout
