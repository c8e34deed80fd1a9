/*
 * Converts between clock times and time text, stamps edited fields and compares record data.
 * Stamping compares a new record with the previous one field by field, child by child and tag by
 * tag, and writes the given time under "edited" for what changed. The same null-tolerant
 * comparison decides what counts as a change there and in the public comparison. A reply's server
 * time is observed first, so that the time of a later edit can be corrected for the device clock.
 * Nothing is stored between calls except constant tables.
 */
#include "sync/SyncEngine.h"

#include "support/Instant.h"
#include "support/Iso8601.h"

#include <QSet>
#include <charconv>
#include <cmath>

namespace veltrum::SyncEngine {

namespace {

const QString kEdited = QStringLiteral("edited");
const QString kTagPrefix = QStringLiteral("tag:");

// The range that four-digit years can write; beyond it the text would not read back.
constexpr double kFirstSecond = -62135596800.0; // 0001-01-01T00:00:00Z
constexpr double kLastSecond = 253402300799.0;  // 9999-12-31T23:59:59Z

// Absent (nullptr) stands for null.
bool sameValue(const JSON* a, const JSON* b)
{
    const bool aNull = !a || a->isNull();
    const bool bNull = !b || b->isNull();
    if (aNull || bNull)
        return aNull && bNull;
    if (a->type() != b->type())
        return false;
    switch (a->type()) {
    case JSON::Type::boolean:
        return *a->boolean() == *b->boolean();
    case JSON::Type::number:
        return *a->number() == *b->number();
    case JSON::Type::string:
        return *a == *b;
    case JSON::Type::array: {
        const JSON::Array& x = *a->array();
        const JSON::Array& y = *b->array();
        // Unlike object members, array elements count by position, so [1, null] and [1] differ.
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(&x[i], &y[i]))
                return false;
        }
        return true;
    }
    case JSON::Type::object: {
        // Walk both key-sorted maps at once: a key missing on one side compares as null.
        const JSON::Object& x = *a->object();
        const JSON::Object& y = *b->object();
        auto i = x.cbegin();
        auto j = y.cbegin();
        while (i != x.cend() || j != y.cend()) {
            // The end tests come before the keys are read, since an end iterator has no key. {a:
            // 1, b: null} against {a: 1, c: null} steps over a on both sides, then over b and c
            // alone, and ends as the same.
            if (j == y.cend() || (i != x.cend() && i.key() < j.key())) {
                if (!sameValue(&i.value(), nullptr))
                    return false;
                ++i;
            } else if (i == x.cend() || j.key() < i.key()) {
                if (!sameValue(nullptr, &j.value()))
                    return false;
                ++j;
            } else {
                if (!sameValue(&i.value(), &j.value()))
                    return false;
                ++i;
                ++j;
            }
        }
        return true;
    }
    case JSON::Type::null:
        return true;
    }
    return false;
}

const JSON* member(const std::optional<JSON::Object>& object, const QString& key)
{
    if (!object)
        return nullptr;
    const auto it = object->constFind(key);
    return it == object->cend() ? nullptr : &it.value();
}

// Keeps a plain object from converting to a temporary optional, which would leave the returned
// pointer dangling. The pointer is valid only while the object lives unchanged.
const JSON* member(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    return it == object.cend() ? nullptr : &it.value();
}

// A missing id gives the empty text, so children without one share a single index entry.
QString idText(const JSON::Object& object, const QString& key)
{
    const JSON* id = member(object, key);
    return id ? text(*id) : QString();
}

// First element wins on a repeated id text.
QHash<QString, JSON::Object> indexById(const QList<JSON::Object>& list)
{
    QHash<QString, JSON::Object> byId;
    byId.reserve(list.size());
    for (const JSON::Object& child : list) {
        const QString id = idText(child, QStringLiteral("id"));
        if (!byId.contains(id))
            byId.insert(id, child);
    }
    return byId;
}

QHash<QString, JSON::Object> indexTags(const std::optional<JSON::Object>& record)
{
    QHash<QString, JSON::Object> byId;
    for (TagItem& item : tagList(record)) {
        if (!byId.contains(item.id))
            byId.insert(item.id, std::move(item.value));
    }
    return byId;
}

} // namespace

QString formatTime(double ms)
{
    // Rounds down on both sides of 1970: 1999 ms becomes second 1 and -1 ms becomes second -1.
    double seconds = std::floor(ms / 1000.0);
    // Must precede the clamp, whose comparisons are false for NaN and would let it through.
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
    return Iso8601::format(Instant::fromSecondsSince1970(seconds));
}

std::optional<double> parseTime(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    auto instant = Iso8601::parse(*text, Iso8601::Fraction::none);
    if (!instant)
        instant = Iso8601::parse(*text, Iso8601::Fraction::required);
    if (!instant)
        return std::nullopt;
    return instant->secondsSince1970() * 1000.0;
}

SyncClock observeServer(const QString& serverTime, double deviceNowMs)
{
    const auto serverMs = parseTime(serverTime);
    // A device at 10500 ms when the service says 10000 gets offset 500; editTime subtracts it, so
    // a later 12500 on the device is taken as 12000.
    return SyncClock{serverMs ? deviceNowMs - *serverMs : 0.0, serverTime};
}

QString editTime(const SyncClock& clock, double deviceNowMs)
{
    const double estimate = deviceNowMs - clock.offsetMs;
    const auto floor = parseTime(clock.lastServerTime);
    // If the device clock is set back to 9000 ms with offset 500, the estimate of 8500 lies before
    // the last service time of 10000, and 10000 is used.
    return formatTime(floor && *floor >= estimate ? *floor : estimate);
}

const QMap<RecordKind, QStringList>& fields()
{
    // Subtasks, tag values and a task's tags are not in this table; stamp handles them separately.
    static const QMap<RecordKind, QStringList> table{
        {RecordKind::project, {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("order")}},
        {RecordKind::tag, {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("order")}},
        {RecordKind::task,
         {QStringLiteral("title"), QStringLiteral("notes"), QStringLiteral("projectId"), QStringLiteral("due"),
          QStringLiteral("dueTime"), QStringLiteral("remindAt"), QStringLiteral("priority"), QStringLiteral("done"),
          QStringLiteral("doneAt")}},
    };
    return table;
}

const ChildList* children(RecordKind kind)
{
    // Static, so the returned pointer stays valid and the caller must not delete it.
    static const ChildList subtasks{QStringLiteral("subtasks"), {QStringLiteral("title"), QStringLiteral("done")}};
    static const ChildList values{QStringLiteral("values"), {QStringLiteral("name")}};
    switch (kind) {
    case RecordKind::task:
        return &subtasks;
    case RecordKind::tag:
        return &values;
    case RecordKind::project:
        return nullptr;
    }
    return nullptr;
}

JSON::Object stampFields(const QStringList& names, const std::optional<JSON::Object>& previous,
                         const JSON::Object& next, const QString& at)
{
    JSON::Object stamps;
    // Stamps already in next win over those of previous, and stamps under names not listed are
    // kept as well.
    if (const JSON* own = member(next, kEdited); own && own->object())
        stamps = *own->object();
    else if (const JSON* old = member(previous, kEdited); old && old->object())
        stamps = *old->object();
    for (const QString& name : names) {
        // Without a previous version every listed name is stamped. If only title changed at t2 and
        // title and done were both stamped t1, the result is title t2 and done t1.
        if (previous && sameValue(member(*previous, name), member(next, name)))
            continue;
        stamps.insert(name, JSON(at));
    }
    return stamps;
}

RecordData stamp(RecordKind kind, const std::optional<RecordData>& previous, RecordData next, const QString& at)
{
    JSON::Object stamps = stampFields(fields().value(kind), previous, next, at);

    if (const ChildList* list = children(kind)) {
        auto it = next.find(list->key);
        if (it != next.end() && it->array()) {
            // Children are matched by id, not by position, so moving a child does not count as an
            // edit of it.
            const QHash<QString, JSON::Object> before = indexById(childList(previous, list->key));
            JSON::Array stamped;
            stamped.reserve(it->array()->size());
            for (const JSON& element : *it->array()) {
                const JSON::Object* child = element.object();
                if (!child) {
                    // Elements that are not objects pass through as they are, so the list keeps
                    // its length and order.
                    stamped.append(element);
                    continue;
                }
                const auto old = before.constFind(idText(*child, QStringLiteral("id")));
                const std::optional<JSON::Object> oldChild =
                    old == before.cend() ? std::nullopt : std::optional<JSON::Object>(old.value());
                JSON::Object copy = *child;
                // A child with no earlier version gets a stamp for each of its listed fields.
                copy.insert(kEdited, JSON(stampFields(list->fields, oldChild, *child, at)));
                stamped.append(JSON(copy));
            }
            *it = JSON(stamped);
        }
    }

    if (kind == RecordKind::task) {
        const QHash<QString, JSON::Object> oldTags = indexTags(previous);
        const QHash<QString, JSON::Object> newTags = indexTags(next);
        // Ids are collected from both sides so that a removed tag is stamped too: with tag 5 at
        // value a before and gone now, "tag:5" gets the time.
        QSet<QString> ids;
        for (auto i = oldTags.cbegin(); i != oldTags.cend(); ++i)
            ids.insert(i.key());
        for (auto i = newTags.cbegin(); i != newTags.cend(); ++i)
            ids.insert(i.key());
        const QString valueId = QStringLiteral("valueId");
        for (const QString& id : ids) {
            if (previous) {
                const auto o = oldTags.constFind(id);
                const auto n = newTags.constFind(id);
                // A tag missing on one side compares as a null valueId.
                const JSON* oldValue = o == oldTags.cend() ? nullptr : member(o.value(), valueId);
                const JSON* newValue = n == newTags.cend() ? nullptr : member(n.value(), valueId);
                if (sameValue(oldValue, newValue))
                    continue;
            }
            stamps.insert(kTagPrefix + id, JSON(at));
        }
    }

    // Comes last because the tag loop still adds to the stamps.
    next.insert(kEdited, JSON(stamps));
    return next;
}

bool same(const std::optional<JSON>& a, const std::optional<JSON>& b)
{
    return sameValue(a ? &*a : nullptr, b ? &*b : nullptr);
}

QList<JSON::Object> childList(const std::optional<JSON::Object>& record, const QString& key)
{
    QList<JSON::Object> list;
    const JSON* value = member(record, key);
    if (!value || !value->array())
        return list;
    for (const JSON& element : *value->array()) {
        if (const JSON::Object* object = element.object())
            list.append(*object);
    }
    return list;
}

QList<TagItem> tagList(const std::optional<JSON::Object>& record)
{
    QList<TagItem> tags;
    for (JSON::Object& tag : childList(record, QStringLiteral("tags"))) {
        // The id is read before the tag is moved away.
        QString id = idText(tag, QStringLiteral("tagId"));
        tags.append(TagItem{std::move(id), std::move(tag)});
    }
    return tags;
}

QString text(const JSON& value)
{
    switch (value.type()) {
    case JSON::Type::string:
        return *value.string();
    case JSON::Type::boolean:
        return *value.boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case JSON::Type::null:
        return QStringLiteral("null");
    case JSON::Type::number: {
        const double n = *value.number();
        // The upper bound is exclusive: 2^63 is a valid double but does not fit a qint64, and
        // converting it would be undefined. 5.0 gives "5", the same text as the string "5", while
        // 2.5 goes on to to_chars.
        if (std::isfinite(n) && n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
            return QString::number(qint64(n));
        // Shortest text that reads back as the same double; "nan" and "inf" for the non-finite.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
        // to_chars writes no terminator, so the length comes from the returned end pointer.
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    case JSON::Type::array:
    case JSON::Type::object:
        try {
            return QString::fromUtf8(value.data());
        } catch (const JSONError&) {
            return QString();
        }
    }
    return QString();
}

QString timeOf(const std::optional<JSON::Object>& record, const QString& key)
{
    const JSON* edited = member(record, kEdited);
    if (!edited || !edited->object())
        return QString();
    const JSON* stampValue = member(*edited->object(), key);
    if (!stampValue)
        return QString();
    // A stamp that is not a string reads as the empty text, like a missing one. Empty sorts before
    // every time text, so such a field compares as the oldest.
    return stampValue->string().value_or(QString());
}

} // namespace veltrum::SyncEngine
