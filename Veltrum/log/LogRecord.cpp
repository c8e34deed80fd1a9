/*
 * Turns log records into JSON and into the single text line of a log file, reads them back, and
 * orders text by code point. Reading pulls the members through typed helpers, and the first bad
 * one throws, so no partly read record gets out. toJSON(), fromJSON() and line() each spell out
 * the same thirteen keys, so a field added to the record has to be added to all three.
 */
#include "log/LogRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrum {

namespace LogLevel {

const QStringList& all()
{
    static const QStringList levels{debug, info, warn, error};
    return levels;
}

const QStringList& evictable()
{
    // Warnings and errors are left out, so they are not among the levels that give way first.
    static const QStringList levels{debug, info};
    return levels;
}

} // namespace LogLevel

namespace {

const JSON& member(const JSON::Object& object, const QString& key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw JSONError(JSONError::Kind::missingKey, key, QStringLiteral("missing"));
    return *it;
}

QString text(const JSON::Object& object, const QString& key)
{
    const auto value = member(object, key).string();
    if (!value)
        throw JSONError(JSONError::Kind::typeMismatch, key, QStringLiteral("expected a string"));
    return *value;
}

qint64 integer(const JSON& value, const QString& key)
{
    // The lower bound is inclusive because -2^63 itself fits qint64. NaN is caught by the floor
    // test, since it compares unequal to itself.
    const auto number = value.number();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!number || std::floor(*number) != *number || *number < -9223372036854775808.0 ||
        *number >= 9223372036854775808.0)
        throw JSONError(JSONError::Kind::typeMismatch, key, QStringLiteral("expected an integer"));
    return qint64(*number);
}

const JSON* optionalMember(const JSON::Object& object, const QString& key)
{
    // An explicit null counts as absent. The pointer refers into the object, so it is good only
    // while that object lives unchanged.
    const auto it = object.find(key);
    if (it == object.end() || it->isNull())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalText(const JSON::Object& object, const QString& key)
{
    const JSON* value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    // Absence is fine here but a wrong type is not: a number under an optional text key throws
    // instead of reading as absent.
    const auto string = value->string();
    if (!string)
        throw JSONError(JSONError::Kind::typeMismatch, key, QStringLiteral("expected a string"));
    return string;
}

} // namespace

JSON LogRecord::toJSON() const
{
    JSON::Object object;
    object.insert(QStringLiteral("schemaVersion"), JSON(schemaVersion));
    object.insert(QStringLiteral("timestamp"), JSON(timestamp));
    object.insert(QStringLiteral("id"), JSON(id));
    object.insert(QStringLiteral("platform"), JSON(platform));
    object.insert(QStringLiteral("version"), JSON(version));
    object.insert(QStringLiteral("instanceID"), JSON(instanceID));
    object.insert(QStringLiteral("level"), JSON(level));
    object.insert(QStringLiteral("module"), JSON(module));
    object.insert(QStringLiteral("event"), JSON(event));
    // From here on a key is inserted only when its value is present, which is what lets
    // optionalMember() read the absence back as an empty optional.
    if (operationID)
        object.insert(QStringLiteral("operationID"), JSON(*operationID));
    if (requestID)
        object.insert(QStringLiteral("requestID"), JSON(*requestID));
    if (durationMs)
        object.insert(QStringLiteral("durationMs"), JSON(*durationMs));
    if (detail)
        object.insert(QStringLiteral("detail"), JSON(*detail));
    return JSON(std::move(object));
}

LogRecord LogRecord::fromJSON(const JSON& json)
{
    const JSON::Object* object = json.object();
    if (!object)
        throw JSONError(JSONError::Kind::typeMismatch, QString(), QStringLiteral("expected an object"));
    LogRecord record;
    const qint64 schema = integer(member(*object, QStringLiteral("schemaVersion")), QStringLiteral("schemaVersion"));
    // The field is an int while integer() accepts the whole qint64 range, so 2147483648 gets
    // through the helper and has to be refused here, before the narrowing cast.
    if (schema < std::numeric_limits<int>::min() || schema > std::numeric_limits<int>::max())
        throw JSONError(JSONError::Kind::typeMismatch, QStringLiteral("schemaVersion"),
                        QStringLiteral("expected an integer"));
    record.schemaVersion = int(schema);
    record.timestamp = text(*object, QStringLiteral("timestamp"));
    record.id = text(*object, QStringLiteral("id"));
    record.platform = text(*object, QStringLiteral("platform"));
    record.version = text(*object, QStringLiteral("version"));
    record.instanceID = text(*object, QStringLiteral("instanceID"));
    record.level = text(*object, QStringLiteral("level"));
    record.module = text(*object, QStringLiteral("module"));
    record.event = text(*object, QStringLiteral("event"));
    record.operationID = optionalText(*object, QStringLiteral("operationID"));
    record.requestID = optionalText(*object, QStringLiteral("requestID"));
    // The duration has no helper of its own: optionalMember() settles whether it is there, then
    // integer() checks the value, so a fraction such as 1.5 throws.
    if (const JSON* duration = optionalMember(*object, QStringLiteral("durationMs")))
        record.durationMs = integer(*duration, QStringLiteral("durationMs"));
    record.detail = optionalText(*object, QStringLiteral("detail"));
    return record;
}

int LogRecord::compareText(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 unit order differs from code-point order only where a surrogate meets U+E000..U+FFFF:
        // a surrogate stands for a code point above every BMP character.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        // Example: U+FF5E against U+1F600, whose first unit is 0xD83D. By unit value 0xD83D is the
        // smaller, yet xs is false and ys is true, so the result is -1 and U+FF5E sorts first.
        if (xs != ys)
            return xs ? 1 : -1;
        // With two surrogates or none, unit order already is code-point order in well-formed text.
        return x < y ? -1 : 1;
    }
    // One text is a prefix of the other, and the shorter sorts first: 2024-01-05 comes before
    // 2024-01-05T00:00:00.000Z. This is why a bare day works as the lower bound of a filter.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QByteArray LogRecord::line() const
{
    // Written directly rather than through toJSON(): exports write a hundred thousand of these at once. The
    // keys come in the order JSON::data() puts them, sorted as toJSON() would hold them.
    QByteArray out;
    // The key argument is a ready-made piece of JSON with its quotes, colon and any leading comma;
    // only the value goes through appendString().
    const auto text = [&out](const char* key, const QString& value) {
        out.append(key);
        JSONText::appendString(out, value);
    };
    out.append('{');
    if (detail)
        text("\"detail\":", *detail);
    if (durationMs) {
        // A comma is due only if detail was written before. Without detail, a duration of 12 gives
        // {"durationMs":12 and the event follows with its comma.
        out.append(detail ? ",\"durationMs\":" : "\"durationMs\":");
        JSONText::appendInteger(out, *durationMs);
    }
    // The event is the first key that is always written, so the keys after it can carry a fixed
    // leading comma. A new key has to go in at its sorted place, or the order no longer agrees
    // with JSON::data().
    text(detail || durationMs ? ",\"event\":" : "\"event\":", event);
    text(",\"id\":", id);
    text(",\"instanceID\":", instanceID);
    text(",\"level\":", level);
    text(",\"module\":", module);
    if (operationID)
        text(",\"operationID\":", *operationID);
    text(",\"platform\":", platform);
    if (requestID)
        text(",\"requestID\":", *requestID);
    out.append(",\"schemaVersion\":");
    JSONText::appendInteger(out, schemaVersion);
    text(",\"timestamp\":", timestamp);
    text(",\"version\":", version);
    // The line feed ends the record, so lines can be appended to one another without a separator.
    out.append("}\n");
    return out;
}

} // namespace veltrum
