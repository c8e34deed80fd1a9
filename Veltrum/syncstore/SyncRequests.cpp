#include "syncstore/SyncRequests.h"

#include "log/AppLog.h"
#include "storage/DatabaseError.h"
#include "storage/SQLiteSpace.h"
#include "support/Uuid.h"
#include "sync/SyncApply.h"

namespace veltrum::SyncRequests {

namespace {

const QString openRequests = QStringLiteral("SELECT * FROM sync_requests WHERE state IN ('prepared','sent')");

// A column that the store itself always writes as text; anything else means the row is not ours.
QString requiredText(const SQLRow& row, const QString& column)
{
    const auto value = row.value(column).asText();
    if (!value)
        throw DatabaseError::invalidData();
    return *value;
}

} // namespace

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

namespace {

std::optional<PreparedRequest> prepareRequest(SQLiteSpace& space, AppLog& log)
{
    SQLite& db = space.db();
    for (const SQLRow& row : db.rows(openRequests)) {
        const QString id = requiredText(row, QStringLiteral("id"));
        const QByteArray body = requiredText(row, QStringLiteral("body_json")).toUtf8();
        const std::optional<QString> digest = row.value(QStringLiteral("body_sha256")).asText();
        if (!digest || *digest != SQLite::hash(body)) {
            // Sending it would put out bytes that were never prepared, and keeping it would block every
            // later request of this space. Its changes are still pending in the state, so a new request
            // carries them.
            db.rows(QStringLiteral("DELETE FROM sync_requests WHERE id=?"), {SQLValue::text(id)});
            log.record(QStringLiteral("sync"), QStringLiteral("request.digest_mismatch"), LogLevel::warn, std::nullopt,
                       id);
            continue;
        }
        return PreparedRequest{id, body, decodeChanges(body)};
    }

    const std::optional<SavedSpace> saved = space.read();
    if (!saved)
        return std::nullopt;
    PreparedRequest request;
    request.body = makeBody(saved->state, &request.changes);
    request.id = Uuid::generate().lower();
    db.rows(QStringLiteral(
                "INSERT INTO sync_requests (id,body_json,body_sha256,state,created_at_ms) VALUES (?,?,?,'prepared',?)"),
            {SQLValue::text(request.id), SQLValue::text(QString::fromUtf8(request.body)),
             SQLValue::text(SQLite::hash(request.body)), SQLValue::integer(db.now())});
    for (const SyncChange& change : request.changes) {
        const QString kind = RecordKindRaw::rawValue(change.kind);
        const auto uuid = Uuid::parse(change.id);
        const QString recordID = uuid ? uuid->lower() : change.id;
        const QList<SQLRow> outbox =
            db.rows(QStringLiteral("SELECT local_version FROM sync_outbox WHERE kind=? AND id=?"),
                    {SQLValue::text(kind), SQLValue::text(recordID)});
        const qint64 localVersion =
            outbox.isEmpty() ? 0 : outbox.first().value(QStringLiteral("local_version")).asInteger().value_or(0);
        db.rows(QStringLiteral("INSERT INTO sync_request_items VALUES (?,?,?,?)"),
                {SQLValue::text(request.id), SQLValue::text(kind), SQLValue::text(recordID),
                 SQLValue::integer(localVersion)});
    }
    return request;
}

} // namespace

std::optional<PreparedRequest> prepare(SQLiteSpace& space, AppLog& log)
{
    // Only the request log changes here: the space keeps its remembered state.
    std::optional<PreparedRequest> result;
    space.outsideState([&] { result = prepareRequest(space, log); });
    return result;
}

void markSent(SQLiteSpace& space, const QString& id)
{
    space.checkVersion();
    space.outsideState([&] {
        space.db().rows(QStringLiteral("UPDATE sync_requests SET state='sent', attempts=attempts+1,"
                                       "last_attempt_at_ms=? WHERE id=? AND state IN ('prepared','sent')"),
                        {SQLValue::integer(space.db().now()), SQLValue::text(id)});
    });
}

void discard(SQLiteSpace& space, const QByteArray& body)
{
    space.checkVersion();
    space.outsideState([&] {
        space.db().rows(
            QStringLiteral("DELETE FROM sync_requests WHERE state IN ('prepared','sent') AND body_sha256=?"),
            {SQLValue::text(SQLite::hash(body))});
    });
}

void requireOpen(SQLiteSpace& space, const QString& id)
{
    const auto rows =
        space.db().rows(QStringLiteral("SELECT id FROM sync_requests WHERE id=? AND state IN ('prepared','sent')"),
                        {SQLValue::text(id)});
    if (rows.size() != 1)
        throw DatabaseError::verificationFailed();
}

void finish(SQLiteSpace& space, const QString& id)
{
    space.outsideState([&] {
        space.db().rows(QStringLiteral("UPDATE sync_requests SET state='applied' WHERE id=?"), {SQLValue::text(id)});
        space.db().rows(QStringLiteral("DELETE FROM sync_requests WHERE state='applied'"));
    });
}

} // namespace veltrum::SyncRequests
