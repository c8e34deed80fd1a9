#pragma once

#include "model/Project.h"
#include "model/Tag.h"
#include "model/TodoFile.h"
#include "model/TodoTask.h"
#include "sync/SavedSpace.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include <optional>
#include <type_traits>

namespace veltrum {

// The mapping between a task file and a space's sync records. A record is keyed by its id's upper-case
// UUID text; its data is the model value in task-file form (ISO-8601 dates in whole seconds, upper-case
// ids, optional keys left out), plus "edited" stamps and whatever keys the service added.
namespace SyncSpace {

// The change of one record between two task files.
struct Edit {
    RecordKind kind = RecordKind::project;
    std::optional<RecordData> before; // none when the record is new
    std::optional<RecordData> after;  // none when the record was deleted
    friend bool operator==(const Edit&, const Edit&) = default;
};
// Record key → edit; unchanged records have no entry.
using Edits = QMap<QString, Edit>;

// A model value's record data: its task-file form.
RecordData recordJSON(const Project& project);
RecordData recordJSON(const Tag& tag);
RecordData recordJSON(const TodoTask& task);

// Record data read back as a model value; nothing when it does not read as one.
template <typename T> std::optional<T> readRecord(const RecordData& data)
{
    try {
        if constexpr (std::is_same_v<T, TodoTask>)
            return TodoTask::fromJSON(JSON(data), QString(), DateCoding::iso8601);
        else
            return T::fromJSON(JSON(data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The keys the model carries for each kind, in order. Every other key of a record is kept as it is.
const QMap<RecordKind, QStringList>& typedKeys();

// The task file of the records: unreadable records are left out, a task's missing project and its
// references to missing tags or values are dropped (from the file only), and the lists come sorted:
// projects and tags by order, tasks by creation time, ties by id text. Never fails.
TodoFile view(const QMap<QString, SyncEntry>& entries);
// The same view of records already decoded: what view() makes of the entries that read as these values.
// `tasksCleaned`, when given, is set to whether the view changed any task (a missing project or tag
// dropped), rather than only ordering them.
TodoFile view(QList<Project> projects, QList<Tag> tags, QList<TodoTask> tasks, bool* tasksCleaned = nullptr);

// The records of one state as decoded before the view sorts and cleans them, kept by a caller that takes
// views of successive states: a record whose entry is identical to the one decoded before is not
// decoded again.
struct DecodedRecords {
    QMap<QString, SyncEntry> entries; // what was decoded
    QHash<QString, Project> projects; // by key; a record that does not read is absent
    QHash<QString, Tag> tags;
    QHash<QString, TodoTask> tasks;
};
// The same view; `decoded` holds the records of an earlier call (or nothing) and is replaced by this
// call's.
TodoFile view(const QMap<QString, SyncEntry>& entries, DecodedRecords& decoded);

// Per-record differences between two files, by the model's equality (dates exactly). Throws the record
// conversion's error; nothing is returned then.
Edits edits(const TodoFile& from, const TodoFile& to);

// One kind's step of edits(): adds an edit for every record that differs between the lists. With an
// empty older list every record gives an edit with only `after`. On error `edits` is left unchanged.
void compare(RecordKind kind, const QList<Project>& older, const QList<Project>& newer, Edits& edits);
void compare(RecordKind kind, const QList<Tag>& older, const QList<Tag>& newer, Edits& edits);
void compare(RecordKind kind, const QList<TodoTask>& older, const QList<TodoTask>& newer, Edits& edits);

// Writes the edits into `saved.state.current` field by field, keeping fields the user did not change
// (the entry may already hold a newer value from the service), and stamps each written record with
// `at`. Everything else of `saved` comes back unchanged. Never fails.
SavedSpace apply(const Edits& edits, SavedSpace saved, const QString& at);

} // namespace SyncSpace
} // namespace veltrum
