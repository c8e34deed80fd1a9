/*
 * Turns JSON members into typed values, writes optional values back, and compares texts and record
 * data. The readers fetch a member through JSONReader and pass its key path on, so that an error
 * names the place in the document. Nothing is kept between calls; the writers change only the
 * object given to them.
 */
#include "sync/SyncCoding.h"

namespace veltrum::SyncCoding {

const JSON::Object& asObject(const JSON& value, const QString& path)
{
    if (const JSON::Object* o = value.object())
        return *o;
    // Relies on mismatch not returning, since there is no object to hand back here.
    JSONReader::mismatch(value, "an object", path);
}

RecordKind asKind(const JSON& value, const QString& path)
{
    const QString text = JSONReader::asString(value, path);
    if (const auto kind = RecordKindRaw::fromRawValue(text))
        return *kind;
    throw JSONError(JSONError::Kind::invalidValue, path, QStringLiteral("unknown kind \u201C%1\u201D").arg(text));
}

RecordKind kind(const JSONReader& reader, const QString& key)
{
    return asKind(reader.required(key), reader.pathOf(key));
}

std::optional<bool> optionalBool(const JSONReader& reader, const QString& key)
{
    if (const JSON* member = reader.optional(key))
        return JSONReader::asBoolean(*member, reader.pathOf(key));
    return std::nullopt;
}

// Returns a copy, so the result does not depend on the reader's document.
JSON::Object requiredObject(const JSONReader& reader, const QString& key)
{
    return asObject(reader.required(key), reader.pathOf(key));
}

std::optional<JSON::Object> optionalObject(const JSONReader& reader, const QString& key)
{
    if (const JSON* member = reader.optional(key))
        return asObject(*member, reader.pathOf(key));
    return std::nullopt;
}

void putOptional(JSON::Object& o, const QString& key, const std::optional<QString>& value)
{
    // An absent value writes no member at all, neither null nor an empty text.
    if (value)
        o.insert(key, JSON(*value));
}

void putOptional(JSON::Object& o, const QString& key, const std::optional<bool>& value)
{
    if (value)
        o.insert(key, JSON(*value));
}

void putOptional(JSON::Object& o, const QString& key, const std::optional<JSON::Object>& value)
{
    if (value)
        o.insert(key, JSON(*value));
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so testing one is enough to dereference both.
    return !a || sameText(*a, *b);
}

bool sameTexts(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameText(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameData(const JSON::Object& a, const JSON::Object& b)
{
    // Uses JSON's own equality, not the walk behind SyncEngine::same that lets a missing member
    // equal null.
    return JSON(a) == JSON(b);
}

bool sameData(const std::optional<JSON::Object>& a, const std::optional<JSON::Object>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameData(*a, *b);
}

} // namespace veltrum::SyncCoding
