#pragma once

#include "support/Json.h"
#include "sync/EntryData.h"
#include "sync/RecordKind.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltrum {

// One record's content as a JSON object, its edit stamps under "edited".
using RecordData = JSON::Object;

// All types here read and write their JSON form under their own field names. Optional fields are left
// out when absent and read as absent when missing or null; required fields have no decoding default.
// Equality compares texts by canonical equivalence and record data by JSON equality (null ≠ missing).

// The current local version of one record.
struct SyncEntry {
    RecordKind kind = RecordKind::project;
    EntryData data;

    JSON toJSON() const;
    static SyncEntry fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncEntry& a, const SyncEntry& b);
};

// The last version of one record that the service confirmed; no data when that version is a deletion.
struct BaseEntry {
    RecordKind kind = RecordKind::project;
    QString revision;
    std::optional<RecordData> data;

    JSON toJSON() const;
    static BaseEntry fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const BaseEntry& a, const BaseEntry& b);
};

struct SyncState {
    QString since = QStringLiteral("0"); // service revision taken in so far; "0" before any exchange
    QMap<QString, BaseEntry> base;       // record id → last confirmed version
    QMap<QString, SyncEntry> current;    // record id → local version; deleted records have none
    QStringList merged;                  // ids whose current data is an unsent merge, in merge order

    JSON toJSON() const;
    static SyncState fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncState& a, const SyncState& b);
};

struct SyncClock {
    double offsetMs = 0;                   // device clock minus service clock at the last reply
    std::optional<QString> lastServerTime; // the service's time text of the last reply, as sent

    // A non-finite offset makes the JSON unwritable (JSON::data() throws).
    JSON toJSON() const;
    static SyncClock fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncClock& a, const SyncClock& b);
};

// A local change that the service refused, kept for the user to see.
struct RejectedChange {
    QString id;
    RecordKind kind = RecordKind::project;
    QString reason;
    std::optional<RecordData> data; // none for a refused deletion

    JSON toJSON() const;
    static RejectedChange fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const RejectedChange& a, const RejectedChange& b);
};

// The whole saved sync state of one space.
struct SavedSpace {
    qint64 version = 1; // decoding keeps any integer; only 1 is ever written
    SyncState state;
    SyncClock clock;
    std::optional<QString> lastSyncedAt;
    QList<RejectedChange> rejected; // oldest first

    SavedSpace() = default;
    // Version 1, the given state, the initial clock, never synced, nothing rejected.
    explicit SavedSpace(SyncState state) : state(std::move(state)) {}

    JSON toJSON() const;
    static SavedSpace fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SavedSpace& a, const SavedSpace& b);
};

} // namespace veltrum
