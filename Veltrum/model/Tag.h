/*
 * Defines tags, their values and the reference that gives a task one of those values, each with
 * JSON conversion, memberwise equality and a hash. A TaskTag stores two ids and no names, so
 * renaming a tag leaves tasks untouched.
 */
#pragma once

#include "support/Json.h"
#include "support/Uuid.h"

#include <QList>

namespace veltrum {

struct TagValue {
    Uuid id;
    QString name;

    JSON toJSON() const;
    static TagValue fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const TagValue&, const TagValue&) = default;
};

struct Tag {
    Uuid id;
    QString name;
    QString color;
    qint64 order = 0;
    QList<TagValue> values;

    JSON toJSON() const;
    static Tag fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const Tag&, const Tag&) = default;
};

// One tag value given to a task. Not identifiable: a task holds at most one per tag.
struct TaskTag {
    Uuid tagId;
    // Looked up within the tag named by tagId, since two tags may hold the same value id.
    Uuid valueId;

    JSON toJSON() const;
    static TaskTag fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const TaskTag&, const TaskTag&) = default;
};

size_t qHash(const TagValue& value, size_t seed = 0) noexcept;
size_t qHash(const Tag& tag, size_t seed = 0) noexcept;
size_t qHash(const TaskTag& taskTag, size_t seed = 0) noexcept;

} // namespace veltrum
