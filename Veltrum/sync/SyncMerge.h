#pragma once

#include "support/Json.h"
#include "sync/RecordKind.h"
#include "sync/SavedSpace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltrum {

// Field-by-field three-way merge of one record's data against the last version both sides shared.
// Deletions are decided for the record as a whole, stamped fields by their edit stamps, child lists
// child by child and a task's tags tag by tag. Never fails and never asks.
namespace SyncEngine {

enum class Side { local, remote };

// No value in or out: the record is deleted (or was never seen).
std::optional<RecordData> merge(RecordKind kind, const std::optional<RecordData>& base,
                                const std::optional<RecordData>& local, const std::optional<RecordData>& remote);

// `base` is never absent here: an empty object stands for none. Keys of `skip` never reach the result.
JSON::Object mergeFields(const QStringList& fields, const JSON::Object& base, const JSON::Object& local,
                         const JSON::Object& remote, const QStringList& skip);
QList<JSON::Object> mergeChildren(const QStringList& fields, const QList<JSON::Object>& base,
                                  const QList<JSON::Object>& local, const QList<JSON::Object>& remote);
// Writes the merged "tags" and the "tag:" stamps into `out`.
void mergeTags(const std::optional<JSON::Object>& base, const JSON::Object& local, const JSON::Object& remote,
               JSON::Object& out);
// The unchanged side loses; two changes go to the later stamp; a tie or no stamps go to local.
Side pick(const QString& key, const JSON::Object& base, const JSON::Object& local, const JSON::Object& remote);
// The service's order with local additions at the end, unless only this device reordered common ids.
QStringList order(const QStringList& base, const QStringList& local, const QStringList& remote);

} // namespace SyncEngine
} // namespace veltrum
