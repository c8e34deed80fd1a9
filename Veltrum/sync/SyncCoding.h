#pragma once

#include "support/Json.h"
#include "support/Text.h"
#include "sync/RecordKind.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace veltrum {

// Shared reading and comparing rules of the sync and cloud value types: a required member must be
// present and not null, an optional member reads as absent when missing or null, unknown members are
// ignored. Texts compare by canonical equivalence, the way the service and older files expect.
namespace SyncCoding {

// Readers beyond JSONReader's own; the same errors, naming the key path.
const JSON::Object& asObject(const JSON& value, const QString& path);
RecordKind asKind(const JSON& value, const QString& path); // invalidValue for any other text
RecordKind kind(const JSONReader& reader, const QString& key);
std::optional<bool> optionalBool(const JSONReader& reader, const QString& key);
JSON::Object requiredObject(const JSONReader& reader, const QString& key);
std::optional<JSON::Object> optionalObject(const JSONReader& reader, const QString& key);

void putOptional(JSON::Object& object, const QString& key, const std::optional<QString>& value);
void putOptional(JSON::Object& object, const QString& key, const std::optional<bool>& value);
void putOptional(JSON::Object& object, const QString& key, const std::optional<JSON::Object>& value);

inline bool sameText(const QString& a, const QString& b)
{
    return a == b || Text::canonicallyEqual(a, b);
}
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b);
bool sameTexts(const QStringList& a, const QStringList& b);
bool sameData(const std::optional<JSON::Object>& a, const std::optional<JSON::Object>& b);
bool sameData(const JSON::Object& a, const JSON::Object& b);

// Maps keyed by text compare by key set and value, keys by canonical equivalence.
template <typename V, typename Eq> bool sameMap(const QMap<QString, V>& a, const QMap<QString, V>& b, Eq eq)
{
    if (a.size() != b.size())
        return false;
    bool exactKeys = true;
    for (auto it = a.cbegin(), jt = b.cbegin(); it != a.cend(); ++it, ++jt) {
        if (it.key() != jt.key()) {
            exactKeys = false;
            break;
        }
        if (!eq(it.value(), jt.value()))
            return false;
    }
    if (exactKeys)
        return true;
    // Slow path only for keys that differ in their code units: compare under NFC keys.
    QMap<QString, const V*> na, nb;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        na.insert(Text::nfc(it.key()), &it.value());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        nb.insert(Text::nfc(it.key()), &it.value());
    if (na.size() != nb.size() || na.size() != a.size())
        return false;
    for (auto it = na.cbegin(), jt = nb.cbegin(); it != na.cend(); ++it, ++jt) {
        if (it.key() != jt.key() || !eq(*it.value(), *jt.value()))
            return false;
    }
    return true;
}

} // namespace SyncCoding
} // namespace veltrum
