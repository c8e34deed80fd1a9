#pragma once

#include "support/Json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <optional>

class QKeyEvent;

namespace pelmora {

// A key combination bound to an action: the original platform's virtual key code and key-event
// modifier flags (kept as stored, so existing preference files keep working), and the key's display name.
struct ShortcutBinding {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    QString key;

    // The four modifier flags a binding keeps (the original platform's key-event bits). On Linux Ctrl is
    // Control, Alt is Option and Super is Command.
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 modifierMask = 0x1E0000;

    // What the user reads: "Ctrl+Alt+Space", "Shift+Super+K", "Super+↓". Never translated.
    QString label() const;
    // The mask a global hot key takes: command 0x100, shift 0x200, option 0x800, control 0x1000. Other bits
    // of `modifiers` do not take part.
    quint32 carbonModifiers() const;

    // The binding a key press makes, or none: it needs Ctrl, Alt or Super (Shift may come along), and a key
    // that is a named key (Return, Space, Delete, Esc, Forward Delete, the arrows) or types one ASCII letter
    // or digit without modifiers in the active layout. The key is found by its scan code, so keypad 1 and
    // the main row's 1 are different bindings with the same name.
    static std::optional<ShortcutBinding> fromKeyEvent(const QKeyEvent& event);
    // The rule itself, for a key code, the event's modifier flags and what the key types without modifiers.
    static std::optional<ShortcutBinding> fromKey(quint16 keyCode, quint64 modifierFlags, const QString& characters);
    // A key event's stored key code: from its scan code, or, for synthetic events without one, from its
    // Qt::Key on a US layout. None for keys the table does not know.
    static std::optional<quint16> keyCodeOf(const QKeyEvent& event);
    // A key event's modifiers as the four stored flags; lock, keypad and layout-group flags are dropped.
    static quint64 modifierFlagsOf(const QKeyEvent& event);

    // {"keyCode": …, "modifiers": …, "key": …}
    veltrum::JSON toJSON() const;
    // All three members required with their types; keyCode within 16 bits, modifiers not negative.
    // Nothing is masked or validated beyond that. Throws JSONError.
    static ShortcutBinding fromJSON(const veltrum::JSON& json, const QString& path = QString());

    friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

// Action raw value → binding. Members whose name is no action are kept, so that re-encoding carries
// them along.
using ShortcutBindings = QMap<QString, ShortcutBinding>;

namespace ShortcutBindingCoding {

// One compact JSON object; member order carries no meaning.
QByteArray encode(const ShortcutBindings& bindings);
// All or nothing: any member that does not decode fails the whole map.
std::optional<ShortcutBindings> decode(const QByteArray& data);

} // namespace ShortcutBindingCoding
} // namespace pelmora
