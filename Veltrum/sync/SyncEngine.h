#pragma once

#include "support/Json.h"
#include "sync/RecordKind.h"
#include "sync/SavedSpace.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltrum {

// Pure operations of account sync. Times are milliseconds since 1970 as doubles; time texts are
// "YYYY-MM-DDTHH:MM:SSZ", which order in time when compared as text. Nothing here fails: unreadable
// input degrades to defined values (no time, an empty stamp map, an untouched list).
namespace SyncEngine {

// Clock and time text.

// Whole seconds, rounded towards minus infinity, never up.
QString formatTime(double ms);
// Without a fraction first, then with one; none for anything else. Not rounded.
std::optional<double> parseTime(const std::optional<QString>& text);
// The clock after a reply whose "server_time" is `serverTime`; an unreadable time gives offset 0 but is kept.
SyncClock observeServer(const QString& serverTime, double deviceNowMs);
// The stamp of a local edit: the service's estimated time, never before the last service time seen.
QString editTime(const SyncClock& clock, double deviceNowMs);

// Stamp tables.

// The stamped fields of each kind, in order.
const QMap<RecordKind, QStringList>& fields();
struct ChildList {
    QString key;        // the record's member holding the list
    QStringList fields; // the stamped fields of each child
};
// A task's subtasks and a tag's values; none for a project.
const ChildList* children(RecordKind kind);

// Stamping.

// `next` with its "edited" stamps brought up to date against `previous` (absent for a new record).
RecordData stamp(RecordKind kind, const std::optional<RecordData>& previous, RecordData next, const QString& at);
// The stamp map of one object: every listed name whose value changed gets `at`; others keep theirs.
JSON::Object stampFields(const QStringList& names, const std::optional<JSON::Object>& previous,
                         const JSON::Object& next, const QString& at);

// Comparison and readers shared by stamping, merging and replies.

// Record data comparison where an absent value, and an absent object member, equal null.
bool same(const std::optional<JSON>& a, const std::optional<JSON>& b);
// The object elements of the record's array member `key`; empty when it is not an array.
QList<JSON::Object> childList(const std::optional<JSON::Object>& record, const QString& key);
struct TagItem {
    QString id; // text() of "tagId", empty when missing
    JSON::Object value;
};
// A task's "tags" objects with their tag id texts, in list order.
QList<TagItem> tagList(const std::optional<JSON::Object>& record);
// Id text of any value: strings as they are, integral numbers without a point, containers as compact JSON.
QString text(const JSON& value);
// The record's stamp under `key`, or the empty text.
QString timeOf(const std::optional<JSON::Object>& record, const QString& key);

} // namespace SyncEngine
} // namespace veltrum
