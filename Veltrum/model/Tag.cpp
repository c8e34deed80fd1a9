/*
 * Converts tags, their values and task references to JSON and back, and hashes them. Tag hands its
 * nested values to TagValue in both directions, while TaskTag carries ids alone. The keys written
 * by each toJSON are the ones its fromJSON reads, so both must change together.
 */
#include "model/Tag.h"

namespace veltrum {

JSON TagValue::toJSON() const
{
    JSON::Object o;
    // Ids are written in upper case throughout, so one id gives the same text each time.
    o.insert(QStringLiteral("id"), JSON(id.upper()));
    o.insert(QStringLiteral("name"), JSON(name));
    return JSON(std::move(o));
}

TagValue TagValue::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    TagValue v;
    v.id = r.uuid(QStringLiteral("id"));
    v.name = r.string(QStringLiteral("name"));
    return v;
}

JSON Tag::toJSON() const
{
    JSON::Array list;
    list.reserve(values.size());
    for (const TagValue& v : values)
        list.append(v.toJSON());
    JSON::Object o;
    o.insert(QStringLiteral("id"), JSON(id.upper()));
    o.insert(QStringLiteral("name"), JSON(name));
    o.insert(QStringLiteral("color"), JSON(color));
    o.insert(QStringLiteral("order"), JSON(order));
    o.insert(QStringLiteral("values"), JSON(std::move(list)));
    return JSON(std::move(o));
}

Tag Tag::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    Tag t;
    t.id = r.uuid(QStringLiteral("id"));
    t.name = r.string(QStringLiteral("name"));
    t.color = r.string(QStringLiteral("color"));
    t.order = r.integer(QStringLiteral("order"));
    t.values = r.list<TagValue>(QStringLiteral("values"),
                                [](const JSON& v, const QString& p) { return TagValue::fromJSON(v, p); });
    return t;
}

JSON TaskTag::toJSON() const
{
    JSON::Object o;
    // "tagId" sorts before "valueId", so the end is the fitting position for each insert in key
    // order; a further key has to respect that order.
    o.insert(o.cend(), QStringLiteral("tagId"), JSON(tagId.upper()));
    o.insert(o.cend(), QStringLiteral("valueId"), JSON(valueId.upper()));
    return JSON(std::move(o));
}

TaskTag TaskTag::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    TaskTag t;
    t.tagId = r.uuid(QStringLiteral("tagId"));
    t.valueId = r.uuid(QStringLiteral("valueId"));
    return t;
}

size_t qHash(const TagValue& v, size_t seed) noexcept
{
    return qHashMulti(seed, v.id, v.name);
}

size_t qHash(const Tag& t, size_t seed) noexcept
{
    // Hashes the same fields that the defaulted equality compares, so equal tags hash alike. The
    // order of the values counts in both.
    return qHashMulti(seed, t.id, t.name, t.color, t.order, qHashRange(t.values.cbegin(), t.values.cend()));
}

size_t qHash(const TaskTag& t, size_t seed) noexcept
{
    return qHashMulti(seed, t.tagId, t.valueId);
}

} // namespace veltrum
