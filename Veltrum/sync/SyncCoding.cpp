#include "sync/SyncCoding.h"

namespace veltrum::SyncCoding {

namespace {

[[noreturn]] void mismatch(const QString& path, const QString& expected)
{
    throw JSONError(JSONError::Kind::typeMismatch, path, QStringLiteral("expected %1").arg(expected));
}

} // namespace

QString join(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString index(const QString& path, qsizetype i)
{
    return path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
}

const JSON::Object& object(const JSON& json, const QString& path)
{
    const JSON::Object* o = json.object();
    if (!o)
        mismatch(path, QStringLiteral("an object"));
    return *o;
}

const JSON& required(const JSON::Object& object, const QString& key, const QString& path)
{
    const auto it = object.constFind(key);
    if (it == object.cend())
        throw JSONError(JSONError::Kind::missingKey, join(path, key), QStringLiteral("missing"));
    if (it->isNull())
        throw JSONError(JSONError::Kind::missingKey, join(path, key), QStringLiteral("null"));
    return *it;
}

const JSON* optional(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.cend() || it->isNull())
        return nullptr;
    return &*it;
}

QString string(const JSON& json, const QString& path)
{
    auto s = json.string();
    if (!s)
        mismatch(path, QStringLiteral("a string"));
    return *s;
}

bool boolean(const JSON& json, const QString& path)
{
    auto b = json.boolean();
    if (!b)
        mismatch(path, QStringLiteral("a Boolean"));
    return *b;
}

double number(const JSON& json, const QString& path)
{
    auto n = json.number();
    if (!n)
        mismatch(path, QStringLiteral("a number"));
    return *n;
}

qint64 integer(const JSON& json, const QString& path)
{
    number(json, path);
    const auto n = json.integer();
    if (!n)
        throw JSONError(JSONError::Kind::invalidValue, path, QStringLiteral("not an integer"));
    return *n;
}

const JSON::Array& array(const JSON& json, const QString& path)
{
    const JSON::Array* a = json.array();
    if (!a)
        mismatch(path, QStringLiteral("an array"));
    return *a;
}

RecordKind kind(const JSON& json, const QString& path)
{
    const QString text = string(json, path);
    const auto kind = RecordKindRaw::fromRawValue(text);
    if (!kind)
        throw JSONError(JSONError::Kind::invalidValue, path, QStringLiteral("unknown kind \"%1\"").arg(text));
    return *kind;
}

QString requiredString(const JSON::Object& o, const QString& key, const QString& path)
{
    return string(required(o, key, path), join(path, key));
}

std::optional<QString> optionalString(const JSON::Object& o, const QString& key, const QString& path)
{
    if (const JSON* member = optional(o, key))
        return string(*member, join(path, key));
    return std::nullopt;
}

bool requiredBool(const JSON::Object& o, const QString& key, const QString& path)
{
    return boolean(required(o, key, path), join(path, key));
}

std::optional<bool> optionalBool(const JSON::Object& o, const QString& key, const QString& path)
{
    if (const JSON* member = optional(o, key))
        return boolean(*member, join(path, key));
    return std::nullopt;
}

JSON::Object requiredObject(const JSON::Object& o, const QString& key, const QString& path)
{
    return object(required(o, key, path), join(path, key));
}

std::optional<JSON::Object> optionalObject(const JSON::Object& o, const QString& key, const QString& path)
{
    if (const JSON* member = optional(o, key))
        return object(*member, join(path, key));
    return std::nullopt;
}

void putOptional(JSON::Object& o, const QString& key, const std::optional<QString>& value)
{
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
    return JSON(a) == JSON(b);
}

bool sameData(const std::optional<JSON::Object>& a, const std::optional<JSON::Object>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameData(*a, *b);
}

} // namespace veltrum::SyncCoding
