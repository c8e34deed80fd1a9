/*
 * Converts the logger's health to a JSON object and back. Reading goes through typed getters that
 * throw JSONError on an absent key or a wrong type, so a caller gets a complete value or an
 * exception, not a half-filled one.
 */
#include "log/LogHealth.h"

#include <cmath>

namespace veltrum {

namespace {

const JSON& member(const JSON::Object& object, const QString& key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw JSONError(JSONError::Kind::missingKey, key, QStringLiteral("missing"));
    return *it;
}

bool flag(const JSON::Object& object, const QString& key)
{
    const auto value = member(object, key).boolean();
    if (!value)
        throw JSONError(JSONError::Kind::typeMismatch, key, QStringLiteral("expected a boolean"));
    return *value;
}

qint64 integer(const JSON::Object& object, const QString& key)
{
    const auto value = member(object, key).number();
    // Floor leaves whole numbers unchanged, so 3.0 passes and 3.5 throws; NaN throws too, as it
    // differs from itself. The bound is 2^63, checked before the cast because a larger value would
    // not fit qint64. Negative whole numbers pass.
    if (!value || std::floor(*value) != *value || std::abs(*value) >= 9223372036854775808.0)
        throw JSONError(JSONError::Kind::typeMismatch, key, QStringLiteral("expected an integer"));
    return qint64(*value);
}

} // namespace

JSON LogHealth::toJSON() const
{
    JSON::Object object;
    object.insert(QStringLiteral("persistent"), JSON(persistent));
    object.insert(QStringLiteral("dropped"), JSON(dropped));
    object.insert(QStringLiteral("pending"), JSON(pending));
    object.insert(QStringLiteral("debugEnabled"), JSON(debugEnabled));
    return JSON(std::move(object));
}

LogHealth LogHealth::fromJSON(const JSON& json)
{
    const JSON::Object* object = json.object();
    // The empty key in this error stands for the value as a whole, as no member has been looked up
    // yet.
    if (!object)
        throw JSONError(JSONError::Kind::typeMismatch, QString(), QStringLiteral("expected an object"));
    LogHealth health;
    health.persistent = flag(*object, QStringLiteral("persistent"));
    health.dropped = integer(*object, QStringLiteral("dropped"));
    health.pending = integer(*object, QStringLiteral("pending"));
    health.debugEnabled = flag(*object, QStringLiteral("debugEnabled"));
    return health;
}

} // namespace veltrum
