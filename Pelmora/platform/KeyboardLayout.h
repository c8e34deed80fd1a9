#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora {

// The keyboard layout the X server has active.
namespace KeyboardLayout {

// What an X keycode types with no modifier held, in the active layout: the keymap's first level for the
// key (Qt's own text already has Shift applied, Shift+1 gives "!"). Keypad keys whose first level is a
// movement key (KP_End with NumLock off) give their digit or sign. Empty when the key types nothing; none
// without an X keymap (offscreen, Wayland), where callers fall back to the US layout.
std::optional<QString> unmodifiedCharacters(quint32 xKeycode);

} // namespace KeyboardLayout
} // namespace pelmora
