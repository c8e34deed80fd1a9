/*
 * Keeps records in one table under a single growing revision counter and answers posts and gets
 * from it. A post settles its changes one by one, then takes its reply from the same paging step a
 * get uses, so it can return what it just applied. Deleted records stay in the table without data,
 * which lets a later reply carry the deletion. A conflict changes nothing and uses up no revision.
 */
#include "SyncServiceModel.h"

#include "support/Uuid.h"

#include <QSet>
#include <algorithm>

namespace veltrum::test {

SyncServiceModel::SyncServiceModel(int pageSize, bool fullFromZero) : m_pageSize(pageSize), m_fullFromZero(fullFromZero)
{
}

SyncResponse SyncServiceModel::post(const QString& since, const QList<SyncChange>& changes)
{
    ++m_posts;
    QList<SyncResult> results;
    for (const SyncChange& change : changes) {
        SyncResult result;
        result.id = change.id;
        const auto stored = m_records.constFind(change.id);
        // An id not held counts as revision 0, so only base "0" creates it. With the record at 3
        // and the counter at 7, base "3" is applied as revision 8, while base "2" conflicts and
        // returns the version at 3.
        const QString current =
            stored == m_records.constEnd() ? QStringLiteral("0") : QString::number(stored->revision);
        if (change.base == current) {
            const bool deleted = change.deleted.value_or(false);
            m_records.insert(change.id,
                             Stored{change.kind, ++m_revision, deleted, deleted ? std::nullopt : change.data});
            result.status = QStringLiteral("applied");
            result.revision = QString::number(m_revision);
        } else {
            result.status = QStringLiteral("conflict");
            if (stored != m_records.constEnd()) {
                result.current = SyncResult::Current{QString::number(stored->revision), stored->deleted,
                                                     stored->deleted ? std::nullopt : stored->data};
            }
        }
        results.append(result);
    }
    const bool forced = takeForcedFull();
    const bool full = forced || (m_fullFromZero && since == QLatin1String("0"));
    SyncResponse response = page(forced ? 0 : since.toLongLong(), full);
    response.results = results;
    return response;
}

SyncResponse SyncServiceModel::get(const QString& since, bool full)
{
    if (takeForcedFull())
        return page(0, true);
    return page(since.toLongLong(), full);
}

bool SyncServiceModel::takeForcedFull()
{
    return std::exchange(m_forceFull, false);
}

// Plays the changes through a set of live ids, in order and without comparing bases. With a limit
// of 2 and A and B live, deleting A and adding C fits; adding C alone does not. post() does not
// ask this itself, so the caller has to ask first.
bool SyncServiceModel::exceedsLimit(const QList<SyncChange>& changes) const
{
    if (m_recordLimit <= 0)
        return false;
    QSet<QString> live;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        if (!it->deleted)
            live.insert(it.key());
    for (const SyncChange& change : changes) {
        if (change.deleted.value_or(false))
            live.remove(change.id);
        else
            live.insert(change.id);
    }
    return live.size() > m_recordLimit;
}

QMap<QString, QString> SyncServiceModel::takeRecords(SyncServiceModel& source)
{
    QMap<QString, QString> idMap;
    QList<std::pair<qint64, QString>> ordered;
    for (auto it = source.m_records.constBegin(); it != source.m_records.constEnd(); ++it)
        ordered.append({it->revision, it.key()});
    // The map runs by id; sorting by revision keeps the source's order of change. With this
    // counter at 5, source revisions 1 and 4 become 6 and 7.
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [revision, id] : ordered) {
        Stored stored = source.m_records.value(id);
        QString target = id;
        if (m_records.contains(id)) {
            target = Uuid::generate().upper();
            idMap.insert(id, target);
        }
        stored.revision = ++m_revision;
        m_records.insert(target, stored);
    }
    source.m_records.clear();
    return idMap;
}

SyncResponse SyncServiceModel::page(qint64 since, bool full) const
{
    QList<std::pair<qint64, QString>> newer;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        if (it->revision > since)
            newer.append({it->revision, it.key()});
    }
    std::sort(newer.begin(), newer.end());

    SyncResponse response;
    response.full = full;
    response.server_time = m_serverTime;
    const qsizetype count = m_pageSize > 0 ? std::min<qsizetype>(m_pageSize, newer.size()) : newer.size();
    for (qsizetype i = 0; i < count; ++i) {
        const Stored& stored = m_records[newer[i].second];
        response.changes.append(
            ServerRecord{newer[i].second, stored.kind, QString::number(stored.revision), stored.deleted, stored.data});
    }
    response.has_more = count < newer.size();
    // An unfinished page must end at its own last record, or the client would skip the rest. With
    // page size 2 and revisions 3, 5 and 9, the cursor is "5", and the next page brings 9.
    response.revision = QString::number(response.has_more ? newer[count - 1].first : m_revision);
    return response;
}

QMap<QString, SyncEntry> SyncServiceModel::liveRecords() const
{
    QMap<QString, SyncEntry> live;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        if (!it->deleted && it->data)
            live.insert(it.key(), SyncEntry{it->kind, *it->data});
    }
    return live;
}

} // namespace veltrum::test
