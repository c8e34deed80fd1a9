/*
 * Builds the body of a sync request from the pending changes and keeps its row in step with the
 * exchange. prepare hands out an open row again or records a new one, markSent counts a send, and
 * requireOpen and finish stand on either side of the writing of the new state. Nothing is held
 * here between calls: the rows live in the space's database, reached through a SyncRequestLog
 * built for each call.
 */
#include "syncstore/SyncRequests.h"

#include "log/AppLog.h"
#include "storage/DatabaseError.h"
#include "storage/SQLiteSpace.h"
#include "storage/SyncRequestLog.h"
#include "support/Uuid.h"
#include "sync/SyncApply.h"

namespace veltrum::SyncRequests {

QByteArray makeBody(const SyncState& state, QList<SyncChange>* changes)
{
    const QList<SyncChange> pending =
        SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes);
    JSON::Array list;
    list.reserve(pending.size());
    for (const SyncChange& change : pending)
        list.append(change.toJSON());
    JSON::Object body;
    body.insert(QStringLiteral("schema"), JSON(schema));
    body.insert(QStringLiteral("since"), JSON(state.since));
    body.insert(QStringLiteral("changes"), JSON(std::move(list)));
    QByteArray bytes = JSON(std::move(body)).data();
    // The very list that went into the body, so the recorded items and the bytes cannot differ.
    if (changes)
        *changes = pending;
    return bytes;
}

QList<SyncChange> decodeChanges(const QByteArray& body)
{
    const JSON json = JSON::parse(body);
    const JSONReader reader(json, QString());
    reader.integer(QStringLiteral("schema"));
    reader.string(QStringLiteral("since"));
    return reader.list<SyncChange>(QStringLiteral("changes"), [](const JSON& item, const QString& path) {
        return SyncChange::fromJSON(item, path);
    });
}

std::optional<PreparedRequest> prepare(SQLiteSpace& space, AppLog& log)
{
    SyncRequestLog requests(space);
    for (const SyncRequestLog::Row& row : requests.open()) {
        // A request that cannot be sent exactly as recorded would block every later request of this
        // space if it were kept. Its changes are still pending in the state, so a new request carries them.
        QString event;
        std::optional<QList<SyncChange>> changes;
        // A row without a digest counts as a mismatch too, and its body is then not parsed.
        if (!row.digest || *row.digest != SQLite::hash(row.body)) {
            event = QStringLiteral("request.digest_mismatch");
        } else {
            try {
                changes = decodeChanges(row.body);
            } catch (const JSONError&) {
                event = QStringLiteral("request.undecodable");
            }
        }
        if (changes)
            return PreparedRequest{row.id, row.body, std::move(*changes)};
        requests.remove(row.id);
        log.record(QStringLiteral("sync"), event, LogLevel::warn, std::nullopt, row.id);
    }

    // Reached only when no open row could be reused, so edits made after a request was recorded
    // wait for a later one. With nothing pending a request is still made, with an empty list of
    // changes.
    const std::optional<SavedSpace> saved = space.read();
    if (!saved)
        return std::nullopt;
    PreparedRequest request;
    request.body = makeBody(saved->state, &request.changes);
    request.id = Uuid::generate().lower();
    requests.add(request.id, request.body, request.changes);
    return request;
}

void markSent(SQLiteSpace& space, const QString& id)
{
    space.checkVersion();
    SyncRequestLog(space).markSent(id);
}

void discard(SQLiteSpace& space, const QByteArray& body)
{
    space.checkVersion();
    SyncRequestLog(space).discard(body);
}

void requireOpen(SQLiteSpace& space, const QString& id)
{
    // finish makes no such check itself, so this has to come before the new state is written.
    if (!SyncRequestLog(space).isOpen(id))
        throw DatabaseError::verificationFailed();
}

void finish(SQLiteSpace& space, const QString& id)
{
    SyncRequestLog(space).finish(id);
}

} // namespace veltrum::SyncRequests
