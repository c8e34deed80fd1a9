#pragma once

#include "support/Uuid.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;

namespace pelmora {

// What a drag of a task row carries: the task's id, as compact JSON {"taskID":"<UUID>"} under the
// application's own format "local.pelmora.task". Drops are accepted only from widgets of this process
// (see TaskProjectDropDelegate), so another program offering the same format name is never read.
struct TaskDragPayload {
    veltrum::Uuid taskID;

    static QString mimeType() { return QStringLiteral("local.pelmora.task"); }
    QByteArray encode() const;
    // An object whose "taskID" is a hyphenated 36-character UUID in either case; other keys are ignored.
    // Absent with `error` set otherwise.
    static std::optional<TaskDragPayload> decode(const QByteArray& data, QString* error = nullptr);
    QMimeData* mimeData() const;
    friend bool operator==(const TaskDragPayload&, const TaskDragPayload&) = default;
};

// The drag of a project row: {"projectID":"<UUID>"} under "local.pelmora.project".
struct ProjectDragPayload {
    veltrum::Uuid projectID;

    static QString mimeType() { return QStringLiteral("local.pelmora.project"); }
    QByteArray encode() const;
    static std::optional<ProjectDragPayload> decode(const QByteArray& data, QString* error = nullptr);
    QMimeData* mimeData() const;
    friend bool operator==(const ProjectDragPayload&, const ProjectDragPayload&) = default;
};

namespace DragPayloads {
// The one id under `key`, checked for the plain hyphenated form before it is parsed (a parser that
// accepts braces or other spellings must not widen what a payload may hold).
std::optional<veltrum::Uuid> decodeID(const QByteArray& data, const QString& key, QString* error);
QByteArray encodeID(const QString& key, const veltrum::Uuid& id);
} // namespace DragPayloads

} // namespace pelmora
