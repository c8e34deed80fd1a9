#pragma once

#include "model/DateCoding.h"
#include "model/Project.h"
#include "model/Tag.h"
#include "model/TodoTask.h"

#include <QByteArray>
#include <QList>

namespace veltrum {

// All data of one data space.
struct TodoFile {
    static constexpr qint64 currentVersion = 2;

    qint64 version = currentVersion;
    QList<Project> projects;
    QList<TodoTask> tasks;
    QList<Tag> tags;

    JSON toJSON(DateCoding dates = DateCoding::iso8601) const;
    static TodoFile fromJSON(const JSON& json, const QString& path = QString(), DateCoding dates = DateCoding::iso8601);

    // The task-file form: pretty-printed, sorted keys, ISO-8601 dates. Encoding twice gives the same bytes.
    QByteArray encode() const;
    // Decodes a task file of the current form; throws JSONError naming the failing key path.
    static TodoFile decode(const QByteArray& bytes);

    friend bool operator==(const TodoFile&, const TodoFile&) = default;
};

} // namespace veltrum
