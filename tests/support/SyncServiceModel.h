#pragma once

#include "sync/SyncMessages.h"

#include <QList>
#include <QMap>
#include <QString>

namespace veltrum::test {

// A minimal stand-in for the account service's sync endpoint. One revision counter for the whole
// account; each record keeps only its latest version. A change whose base revision is the record's
// current one (or "0" for a record the service does not hold) is applied; any other change is answered
// as a conflict carrying the service's current version. Replies list the records changed since the
// client's cursor in revision order, `pageSize` at a time (0: all in one reply).
//
// Knobs for the failures a client must survive: the next reply made a full snapshot from zero, the
// service's clock, and a limit on the live records (a guest copy's), past which a post applies nothing.
class SyncServiceModel {
public:
    struct Stored {
        RecordKind kind = RecordKind::project;
        qint64 revision = 0;
        bool deleted = false;
        std::optional<RecordData> data;
    };

    explicit SyncServiceModel(int pageSize = 0, bool fullFromZero = false);

    // POST "/sync" with the request's cursor and changes.
    SyncResponse post(const QString& since, const QList<SyncChange>& changes);
    // GET "/sync?since=" (with "&full=true" when `full`).
    SyncResponse get(const QString& since, bool full = false);

    // The next reply (to a post or a get) is a full snapshot: every record from revision 0, "full": true.
    void forceFullSnapshot() { m_forceFull = true; }
    // The "server_time" of every reply.
    void setServerTime(const QString& time) { m_serverTime = time; }
    const QString& serverTime() const { return m_serverTime; }
    // At most this many live records; 0 for no limit.
    void setRecordLimit(int limit) { m_recordLimit = limit; }
    // Whether applying these changes would leave more live records than the limit allows. A post that
    // would is to be refused whole: nothing of it is applied.
    bool exceedsLimit(const QList<SyncChange>& changes) const;

    // Moves every record of `source` into this model at new revisions and empties `source`. A record whose
    // id this model holds already gets a new upper-case UUID; the result maps such old ids to their new ones.
    QMap<QString, QString> takeRecords(SyncServiceModel& source);

    // Live records (not deleted), by id.
    QMap<QString, SyncEntry> liveRecords() const;
    const QMap<QString, Stored>& records() const { return m_records; }
    qint64 revision() const { return m_revision; }
    int postCount() const { return m_posts; }

private:
    SyncResponse page(qint64 since, bool full) const;
    bool takeForcedFull();

    int m_pageSize;
    bool m_fullFromZero;
    qint64 m_revision = 0;
    int m_posts = 0;
    bool m_forceFull = false;
    int m_recordLimit = 0;
    QString m_serverTime = QStringLiteral("2026-03-01T12:00:00Z");
    QMap<QString, Stored> m_records;
};

} // namespace veltrum::test
