#include "state/ShortcutBinding.h"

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

namespace ShortcutBindingCoding {

QByteArray encode(const ShortcutBindings& bindings)
{
    JSON::Object object;
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        object.insert(it.key(), it.value().toJSON());
    return JSON(object).data();
}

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
