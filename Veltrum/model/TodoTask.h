#pragma once

#include "model/DateCoding.h"
#include "model/Priority.h"
#include "model/Tag.h"
#include "support/Instant.h"
#include "support/Json.h"
#include "support/Uuid.h"

#include <QList>
#include <optional>

namespace veltrum {

struct Subtask {
    Uuid id;
    QString title;
    bool done = false;

    JSON toJSON() const;
    static Subtask fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const Subtask&, const Subtask&) = default;
};

struct TodoTask {
    Uuid id;
    QString title;
    QString notes;
    std::optional<Uuid> projectId;
    std::optional<QString> due;     // day key "YYYY-MM-DD"
    std::optional<QString> dueTime; // "HH:MM"
    std::optional<Instant> remindAt;
    Priority priority = Priority::medium;
    bool done = false;
    std::optional<Instant> doneAt;
    Instant createdAt;
    QList<Subtask> subtasks;
    QList<TaskTag> tags;

    // Optional fields are written only when present. `dates` picks the form of the three dates.
    JSON toJSON(DateCoding dates = DateCoding::iso8601) const;
    // Whether toJSON(dates) writes the task rather than throwing: its dates fit the form.
    bool encodable(DateCoding dates = DateCoding::iso8601) const;
    // Decoding is all or nothing; JSONError names the failing key path below `path`. Optional keys that
    // are absent or null read as absent. `withTags` false reads the version 1 form: no "tags" key needed.
    static TodoTask fromJSON(const JSON& json, const QString& path = QString(), DateCoding dates = DateCoding::iso8601,
                             bool withTags = true);
    friend bool operator==(const TodoTask&, const TodoTask&) = default;
};

size_t qHash(const Subtask& subtask, size_t seed = 0) noexcept;
size_t qHash(const TodoTask& task, size_t seed = 0) noexcept;

} // namespace veltrum
