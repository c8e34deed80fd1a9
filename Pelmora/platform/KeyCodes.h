#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora {

// Stored shortcuts name keys by the original platform's virtual key codes (ANSI layout positions), so that
// preference files written there keep working. This table maps them to and from the Linux input (evdev)
// codes of the same physical keys; X keycodes and Qt's native scan codes on X11 and Wayland are the evdev
// code plus 8.
namespace KeyCodes {

struct Entry {
    quint16 keyCode = 0;
    quint32 evdevCode = 0;
};

// Every key the table knows, each key code and each evdev code once.
const QList<Entry>& table();

std::optional<quint32> evdevCode(quint16 keyCode);
std::optional<quint16> fromEvdev(quint32 evdevCode);
std::optional<quint32> xKeycode(quint16 keyCode);
std::optional<quint16> fromXKeycode(quint32 xKeycode);

// For key events without a scan code (synthetic ones, the offscreen platform): the key that a Qt::Key
// names on a US layout. `keypad` tells the numeric keypad's digits and signs from the main row's.
std::optional<quint16> fromQtKey(int qtKey, bool keypad);

// What the key types without modifiers on a US layout ("a", "1", "/"); empty for keys without characters.
QString usCharacters(quint16 keyCode);

} // namespace KeyCodes
} // namespace pelmora
