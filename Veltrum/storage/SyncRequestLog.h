#pragma once

#include "sync/SyncMessages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace veltrum {

class SQLiteSpace;

// The statements of the sync request log in an account space's database: the requests (sync_requests)
// and the records each one carries (sync_request_items). No saved state lives in these tables, so the
// space handle keeps what it remembers across every change made here; nothing else may change them.
// Runs inside the caller's transaction, or in one of its own for a single change.
class SyncRequestLog {
public:
    explicit SyncRequestLog(SQLiteSpace& space) : m_space(space) {}

    // An open request ('prepared' or 'sent') as stored.
    struct Row {
        QString id;
        QByteArray body;               // the UTF-8 bytes of body_json
        std::optional<QString> digest; // body_sha256 when it is text
    };
    // The open requests in the order the database gives them. A row whose id or body is not text was not
    // written here: DatabaseError::invalidData.
    QList<Row> open();
    // Records a new request as 'prepared' at the connection's time, with one item per change: its kind,
    // its record id as stored (a UUID in lower case) and the record's local version in the outbox (0
    // when it has no outbox row).
    void add(const QString& id, const QByteArray& body, const QList<SyncChange>& changes);
    // Deletes one request and its items.
    void remove(const QString& id);
    // An open request becomes 'sent' with one more attempt at the connection's time; an unknown or
    // finished id changes nothing.
    void markSent(const QString& id);
    // Deletes every open request whose body is exactly these bytes.
    void discard(const QByteArray& body);
    // Whether exactly one open request has this id.
    bool isOpen(const QString& id);
    // The request becomes 'applied', and every applied request goes with its items.
    void finish(const QString& id);

private:
    SQLiteSpace& m_space;
};

} // namespace veltrum
