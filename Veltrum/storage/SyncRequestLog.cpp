/*
 * Keeps a journal of request bodies in SQL tables. add() stores a row as 'prepared', markSent()
 * moves it to 'sent' and counts the attempt, and finish() marks it 'applied' and sweeps it out,
 * while remove() and discard() delete without that step. Writes go through the space's
 * outsideState(); open() and isOpen() query the connection directly.
 */
#include "storage/SyncRequestLog.h"

#include "storage/DatabaseError.h"
#include "storage/SQLiteSpace.h"

namespace veltrum {

namespace {

// A column the log itself always writes as text; anything else means the row is not ours.
QString requiredText(const SQLRow& row, const QString& column)
{
    std::optional<QString> value = row.value(column).asText();
    // The throw leaves open() as well, so one bad row yields no list at all rather than a
    // shortened one.
    if (!value)
        throw DatabaseError::invalidData();
    return std::move(*value);
}

} // namespace

QList<SyncRequestLog::Row> SyncRequestLog::open()
{
    QList<Row> open;
    for (const SQLRow& row :
         m_space.m_db.rows(QStringLiteral("SELECT * FROM sync_requests WHERE state IN ('prepared','sent')"))) {
        open.append(Row{requiredText(row, QStringLiteral("id")),
                        requiredText(row, QStringLiteral("body_json")).toUtf8(),
                        row.value(QStringLiteral("body_sha256")).asText()});
    }
    return open;
}

void SyncRequestLog::add(const QString& id, const QByteArray& body, const QList<SyncChange>& changes)
{
    m_space.outsideState([&] {
        SQLite& db = m_space.m_db;
        // The digest covers the raw bytes, as in discard(), while body_json holds them decoded.
        // The body must be valid UTF-8 for open() to give the same bytes back.
        db.rows(
            QStringLiteral(
                "INSERT INTO sync_requests (id,body_json,body_sha256,state,created_at_ms) VALUES (?,?,?,'prepared',?)"),
            {SQLValue::text(id), SQLValue::text(QString::fromUtf8(body)), SQLValue::text(SQLite::hash(body)),
             SQLValue::integer(db.now())});
        for (const SyncChange& change : changes) {
            const SQLValue kind = SQLValue::text(RecordKindRaw::rawValue(change.kind));
            const SQLValue recordID = SQLValue::text(SQLiteSpace::keyForStoring(change.id));
            // Copies the version as it stands now; a later change to the outbox row does not reach
            // the item. A value that is not an integer also counts as 0.
            const QList<SQLRow> outbox = db.rows(
                QStringLiteral("SELECT local_version FROM sync_outbox WHERE kind=? AND id=?"), {kind, recordID});
            const qint64 localVersion =
                outbox.isEmpty() ? 0 : outbox.first().value(QStringLiteral("local_version")).asInteger().value_or(0);
            // No column list: the values must stay in the order of the table's columns.
            db.rows(QStringLiteral("INSERT INTO sync_request_items VALUES (?,?,?,?)"),
                    {SQLValue::text(id), kind, recordID, SQLValue::integer(localVersion)});
        }
    });
}

void SyncRequestLog::remove(const QString& id)
{
    m_space.outsideState(
        [&] { m_space.m_db.rows(QStringLiteral("DELETE FROM sync_requests WHERE id=?"), {SQLValue::text(id)}); });
}

void SyncRequestLog::markSent(const QString& id)
{
    m_space.outsideState([&] {
        // Accepting 'sent' as well lets a retry count: a row with attempts 1 goes to 2 and gets a
        // new attempt time.
        m_space.m_db.rows(QStringLiteral("UPDATE sync_requests SET state='sent', attempts=attempts+1,"
                                         "last_attempt_at_ms=? WHERE id=? AND state IN ('prepared','sent')"),
                          {SQLValue::integer(m_space.m_db.now()), SQLValue::text(id)});
    });
}

void SyncRequestLog::discard(const QByteArray& body)
{
    m_space.outsideState([&] {
        // Matches by digest, so two open requests with equal bodies both go, and a row whose
        // digest is NULL is never matched.
        m_space.m_db.rows(
            QStringLiteral("DELETE FROM sync_requests WHERE state IN ('prepared','sent') AND body_sha256=?"),
            {SQLValue::text(SQLite::hash(body))});
    });
}

bool SyncRequestLog::isOpen(const QString& id)
{
    return m_space.m_db
               .rows(QStringLiteral("SELECT id FROM sync_requests WHERE id=? AND state IN ('prepared','sent')"),
                     {SQLValue::text(id)})
               .size() == 1;
}

void SyncRequestLog::finish(const QString& id)
{
    m_space.outsideState([&] {
        m_space.m_db.rows(QStringLiteral("UPDATE sync_requests SET state='applied' WHERE id=?"), {SQLValue::text(id)});
        // Not limited to this id: it also clears rows that were already 'applied', even when the
        // id above matched nothing.
        m_space.m_db.rows(QStringLiteral("DELETE FROM sync_requests WHERE state='applied'"));
    });
}

} // namespace veltrum
