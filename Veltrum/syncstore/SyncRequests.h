#pragma once

#include "sync/SyncMessages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace veltrum {

class AppLog;
class SQLiteSpace;

// The bookkeeping of sync requests in an account space's database. A request is recorded with its exact
// body before it goes out, marked sent before each send and finished in the transaction that stores the
// state its reply produced, so a pass that dies half-way resends the same id and bytes next time.
// The statements belong to the space's request log (SyncRequestLog); the account space store opens the
// database, runs its source check and wraps the multi-step operations in its transaction.
namespace SyncRequests {

// The protocol schema number every request body carries.
inline constexpr qint64 schema = 2;

// The request to send next.
struct PreparedRequest {
    QString id;                // lower-case UUID text, or "fixture" for a store without a database
    QByteArray body;           // the bytes for POST "/sync", exactly as recorded
    QList<SyncChange> changes; // the changes inside the body, in body order
    friend bool operator==(const PreparedRequest&, const PreparedRequest&) = default;
};

// The body {"schema", "since", "changes"} of a request for the state's pending changes (at most
// SyncEngine::maxChanges within SyncEngine::maxRequestBytes), compact JSON. Throws JSONError for a
// number that is not finite inside the changes.
QByteArray makeBody(const SyncState& state, QList<SyncChange>* changes = nullptr);
// The changes of a recorded body; JSONError when it does not decode as a request body.
QList<SyncChange> decodeChanges(const QByteArray& body);

// Inside the caller's transaction: the open request again, byte for byte, or else a new one for the
// saved state's pending changes, recorded as 'prepared' with one item row per change; none when the
// space has no saved state. An open row whose body no longer matches its digest, or does not decode,
// can never be sent as recorded: it is deleted with its items and logged, and the changes it carried are
// prepared anew.
std::optional<PreparedRequest> prepare(SQLiteSpace& space, AppLog& log);
// One statement: an open request becomes 'sent' with one more attempt. Unknown or finished ids are no error.
void markSent(SQLiteSpace& space, const QString& id);
// One statement: every open request with exactly these body bytes is deleted.
void discard(SQLiteSpace& space, const QByteArray& body);
// DatabaseError::verificationFailed unless the id is exactly one open request.
void requireOpen(SQLiteSpace& space, const QString& id);
// Inside the caller's transaction, after the new state was written: the request is applied and removed
// with every other applied row.
void finish(SQLiteSpace& space, const QString& id);

} // namespace SyncRequests
} // namespace veltrum
