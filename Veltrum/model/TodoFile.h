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
    // Every writer of task-file JSON goes through here. Throws JSONError only for a date that the text
    // form cannot carry.
    QByteArray encode() const;
    // Decodes a task file as it stands, defaulting nothing; throws JSONError naming the failing key path.
    static TodoFile decode(const QByteArray& bytes);

    // Decodes task-file bytes whose top-level "version" the caller has read (and limited to 1 or 2).
    // Version 1 data lacks every "tags" key: it is upgraded on the JSON tree first (version set to 2,
    // empty tag lists added where missing) and comes back as version 2. Any other version is decoded as
    // it stands. The caller still checks tag identifiers and cleans tag references afterwards.
    static TodoFile decodeSupportedData(const QByteArray& bytes, qint64 version);
    // The same over a tree already parsed (by a caller that read the version from it): one parse a file.
    static TodoFile decodeSupportedTree(JSON parsed, qint64 version);

    // The first-run file: version 2, the projects "Work", "Personal" and "Home" with the first three
    // palette colours and new identifiers on every call, no tasks, no tags.
    static TodoFile starter();

    friend bool operator==(const TodoFile&, const TodoFile&) = default;
};

} // namespace veltrum
