/*
 * Turns key presses into shortcut bindings, and bindings into labels, hot-key masks and JSON.
 * fromKeyEvent gathers the flags, the key code and the typed character, then leaves the decision
 * to fromKey, which names the key and drops foreign flags. encode and decode carry a whole map
 * through toJSON and fromJSON. Reading checks only types and ranges, so a stored binding may hold
 * flags or a key name that fromKey would not produce.
 */
#include "state/ShortcutBinding.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QKeyEvent>
#include <QStringList>

namespace pelmora {

using veltrum::JSON;
using veltrum::JSONError;
using veltrum::JSONReader;

JSON ShortcutBinding::toJSON() const
{
    JSON::Object object;
    object.insert(QStringLiteral("keyCode"), JSON(qint64(keyCode)));
    // Stored flags never reach 2^63; the check on reading keeps it so.
    object.insert(QStringLiteral("modifiers"), JSON(qint64(modifiers)));
    object.insert(QStringLiteral("key"), JSON(key));
    return JSON(object);
}

ShortcutBinding ShortcutBinding::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader reader(json, path);
    const qint64 keyCode = reader.integer(QStringLiteral("keyCode"));
    // Checked before the cast to 16 bits, where 65536 would wrap to 0 and name another key.
    if (keyCode < 0 || keyCode > 0xFFFF)
        throw JSONError(JSONError::Kind::invalidValue, reader.pathOf(QStringLiteral("keyCode")),
                        QStringLiteral("a key code from 0 to 65535"));
    const qint64 modifiers = reader.integer(QStringLiteral("modifiers"));
    if (modifiers < 0)
        throw JSONError(JSONError::Kind::invalidValue, reader.pathOf(QStringLiteral("modifiers")),
                        QStringLiteral("modifier flags are not negative"));
    ShortcutBinding binding;
    binding.keyCode = quint16(keyCode);
    binding.modifiers = quint64(modifiers);
    binding.key = reader.string(QStringLiteral("key"));
    return binding;
}

QString ShortcutBinding::label() const
{
    // The order is fixed, whatever the order of pressing: modifiers 0xC0000 with key "Space" give
    // "Ctrl+Alt+Space".
    QStringList parts;
    if (modifiers & controlFlag)
        parts.append(QStringLiteral("Ctrl"));
    if (modifiers & optionFlag)
        parts.append(QStringLiteral("Alt"));
    if (modifiers & shiftFlag)
        parts.append(QStringLiteral("Shift"));
    if (modifiers & commandFlag)
        parts.append(QStringLiteral("Super"));
    parts.append(key);
    return parts.join(u'+');
}

quint32 ShortcutBinding::carbonModifiers() const
{
    // The stored flags and this mask use different bits, so each is carried over by itself:
    // 0xC0000 (control and option) becomes 0x1800.
    quint32 mask = 0;
    if (modifiers & commandFlag)
        mask |= 0x100;
    if (modifiers & shiftFlag)
        mask |= 0x200;
    if (modifiers & optionFlag)
        mask |= 0x800;
    if (modifiers & controlFlag)
        mask |= 0x1000;
    return mask;
}

std::optional<ShortcutBinding> ShortcutBinding::fromKey(quint16 keyCode, quint64 modifierFlags,
                                                        const QString& characters)
{
    // Shift alone is not enough: flags of 0x20000 hit none of these three bits, so Shift with a
    // letter stays ordinary typing.
    if (!(modifierFlags & (controlFlag | optionFlag | commandFlag)))
        return std::nullopt;
    QString name;
    // These keys are named by code alone, and the characters are ignored. Codes 36 and 76 share
    // the name "Return" but stay different bindings, since the code is stored and compared too.
    switch (keyCode) {
    case 36:
    case 76:
        name = QStringLiteral("Return");
        break;
    case 49:
        name = QStringLiteral("Space");
        break;
    case 51:
        name = QStringLiteral("Delete");
        break;
    case 53:
        name = QStringLiteral("Esc");
        break;
    case 117:
        name = QStringLiteral("Forward Delete");
        break;
    case 123:
        name = QStringLiteral("←");
        break;
    case 124:
        name = QStringLiteral("→");
        break;
    case 125:
        name = QStringLiteral("↓");
        break;
    case 126:
        name = QStringLiteral("↑");
        break;
    default: {
        // Full upper-casing: "ß" becomes "SS" and is refused for its length.
        const QString upper = characters.toUpper();
        // This also refuses an empty text, which has no front() to read.
        if (upper.size() != 1)
            return std::nullopt;
        const QChar c = upper.front();
        // Both tests are needed: isLetterOrNumber alone would accept "É", and the ASCII limit
        // alone would accept "+", the label's separator.
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return std::nullopt;
        name = upper;
    }
    }
    // Bindings compare by all their flags, so stray bits must go or the same combination would not
    // match itself: 0x150000 becomes 0x140000.
    return ShortcutBinding{keyCode, modifierFlags & modifierMask, name};
}

std::optional<quint16> ShortcutBinding::keyCodeOf(const QKeyEvent& event)
{
    // A scan code of 0 marks an event without a physical key; only then does the Qt key decide,
    // with the keypad flag telling keypad keys from main ones.
    if (event.nativeScanCode() != 0)
        return KeyCodes::fromXKeycode(event.nativeScanCode());
    return KeyCodes::fromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

quint64 ShortcutBinding::modifierFlagsOf(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    quint64 flags = 0;
    if (held & Qt::ShiftModifier)
        flags |= shiftFlag;
    if (held & Qt::ControlModifier)
        flags |= controlFlag;
    if (held & Qt::AltModifier)
        flags |= optionFlag;
    if (held & Qt::MetaModifier)
        flags |= commandFlag;
    return flags;
}

std::optional<ShortcutBinding> ShortcutBinding::fromKeyEvent(const QKeyEvent& event)
{
    const quint64 flags = modifierFlagsOf(event);
    // Without Ctrl, Alt or Super the key does not matter.
    if (!(flags & (controlFlag | optionFlag | commandFlag)))
        return std::nullopt;
    const std::optional<quint16> keyCode = keyCodeOf(event);
    if (!keyCode)
        return std::nullopt;
    // A synthetic event names its key on a US layout; a real one is asked of the active layout.
    std::optional<QString> characters;
    if (event.nativeScanCode() != 0)
        characters = KeyboardLayout::unmodifiedCharacters(event.nativeScanCode());
    // If no characters were found, as for a synthetic event, those of the US layout stand in.
    // Named keys do not depend on them.
    return fromKey(*keyCode, flags, characters.value_or(KeyCodes::usCharacters(*keyCode)));
}

namespace ShortcutBindingCoding {

QByteArray encode(const ShortcutBindings& bindings)
{
    JSON::Object object;
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        object.insert(it.key(), it.value().toJSON());
    return JSON(object).data();
}

// Text that is not JSON, a top-level value that is no object and a bad member all end in nothing.
// The map is local until it is complete, so a half-read one never gets out.
std::optional<ShortcutBindings> decode(const QByteArray& data)
{
    try {
        const JSON json = JSON::parse(data);
        const JSON::Object* object = json.object();
        if (!object)
            return std::nullopt;
        ShortcutBindings bindings;
        for (auto it = object->cbegin(); it != object->cend(); ++it)
            bindings.insert(it.key(), ShortcutBinding::fromJSON(it.value(), it.key()));
        return bindings;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

} // namespace ShortcutBindingCoding
} // namespace pelmora
