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
    SyncResponse get(const QString& since, bool full = false) const;

    // Live records (not deleted), by id.
    QMap<QString, SyncEntry> liveRecords() const;
    const QMap<QString, Stored>& records() const { return m_records; }
    qint64 revision() const { return m_revision; }
    int postCount() const { return m_posts; }

private:
    SyncResponse page(qint64 since, bool full) const;

    int m_pageSize;
    bool m_fullFromZero;
    qint64 m_revision = 0;
    int m_posts = 0;
    QMap<QString, Stored> m_records;
};

} // namespace veltrum::test
