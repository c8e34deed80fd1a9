#pragma once

#include "support/Json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora {

// A key combination bound to an action: the original platform's virtual key code and key-event
// modifier flags (kept as stored, so existing preference files keep working), and the key's display name.
struct ShortcutBinding {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    QString key;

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
