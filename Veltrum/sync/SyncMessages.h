#pragma once

#include "sync/SavedSpace.h"

namespace veltrum {

// One change sent in the body of POST "/sync". `deleted` and `merged` are only ever set to true by
// this device, but a decoded false is kept and differs from absent.
struct SyncChange {
    QString id;
    RecordKind kind = RecordKind::project;
    QString base; // revision the change was made on; "0" when the service has none
    std::optional<bool> deleted;
    std::optional<bool> merged;
    std::optional<RecordData> data;

    JSON toJSON() const;
    static SyncChange fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncChange& a, const SyncChange& b);
};

// One record version sent by the service.
struct ServerRecord {
    QString id;
    RecordKind kind = RecordKind::project;
    QString revision;
    bool deleted = false; // when true the data is disregarded
    std::optional<RecordData> data;

    JSON toJSON() const;
    static ServerRecord fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const ServerRecord& a, const ServerRecord& b);
};

// The service's verdict on one sent change.
struct SyncResult {
    // The service's version that a change conflicts with.
    struct Current {
        QString revision;
        bool deleted = false;
        std::optional<RecordData> data;

        JSON toJSON() const;
        static Current fromJSON(const JSON& json, const QString& path = QString());
        friend bool operator==(const Current& a, const Current& b);
    };

    QString id;
    QString status; // "applied", "conflict" or "rejected"; anything else is ignored by the engine
    std::optional<QString> revision;
    std::optional<QString> reason;
    std::optional<Current> current;

    JSON toJSON() const;
    static SyncResult fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncResult& a, const SyncResult& b);
};

// One reply to POST "/sync" or one page of GET "/sync?since=". The wire names are the field names.
struct SyncResponse {
    QString revision; // the new since cursor
    std::optional<QList<SyncResult>> results;
    QList<ServerRecord> changes;
    QString server_time;
    bool has_more = false;
    bool full = false;

    JSON toJSON() const;
    static SyncResponse fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const SyncResponse& a, const SyncResponse& b);
};

} // namespace veltrum
