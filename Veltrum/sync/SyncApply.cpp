/*
 * Works out which local records still have to be sent and folds what comes back into the saved
 * state. The state pairs base, the last version the service confirmed, with current, the version
 * on this device; a record is pending while the two differ. Results and incoming records update
 * both maps, merging where an unsent edit exists. A full download starts a new state and then
 * carries unsent edits over. The merged list remembers ids whose merge outcome differs from the
 * service's version, so their next change is marked.
 */
#include "sync/SyncApply.h"

#include "sync/SyncEngine.h"
#include "sync/SyncMerge.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace veltrum {

namespace {

std::optional<JSON> wrap(const std::optional<JSON::Object>& object)
{
    if (!object)
        return std::nullopt;
    return JSON(*object);
}

bool sameData(const std::optional<JSON::Object>& a, const std::optional<JSON::Object>& b)
{
    return SyncEngine::same(wrap(a), wrap(b));
}

// Gives nothing both for an unknown id and for an entry without data, which is how a deletion
// known from the service is kept.
std::optional<JSON::Object> baseData(const SyncState& state, const QString& id)
{
    const auto it = state.base.constFind(id);
    return it == state.base.constEnd() ? std::nullopt : it->data;
}

std::optional<JSON::Object> currentData(const SyncState& state, const QString& id)
{
    const auto it = state.current.constFind(id);
    if (it == state.current.constEnd())
        return std::nullopt;
    return it->data;
}

void setCurrent(SyncState& state, const QString& id, RecordKind kind, const std::optional<JSON::Object>& data)
{
    if (data)
        state.current.insert(id, SyncEntry{kind, *data});
    else
        state.current.remove(id);
}

// Ids of both maps, each once, ascending by text (QMap keeps its keys sorted).
QStringList allIds(const SyncState& state)
{
    QStringList ids = state.base.keys();
    const QStringList currentIds = state.current.keys();
    QStringList all;
    all.reserve(ids.size() + currentIds.size());
    std::set_union(ids.cbegin(), ids.cend(), currentIds.cbegin(), currentIds.cend(), std::back_inserter(all));
    return all;
}

// The merged id list while a reply is applied: removing an id is proportional to its occurrences, not to
// the list, so a long reply over a long list stays linear. Order and repetitions are kept.
class MergedList {
public:
    explicit MergedList(const QStringList& ids)
    {
        for (const QString& id : ids)
            append(id);
    }
    void removeAll(const QString& id)
    {
        const auto it = m_positions.constFind(id);
        if (it == m_positions.constEnd())
            return;
        // Entries are only marked dead, so positions stored for other ids stay valid. In a, b, a
        // the positions of a are 0 and 2; after removing and appending a, it lives at 3 alone and
        // the list reads b, a.
        for (qsizetype position : *it)
            m_live[position] = false;
        m_positions.erase(it);
    }
    void append(const QString& id)
    {
        m_positions[id].append(m_ids.size());
        m_ids.append(id);
        m_live.append(true);
    }
    QStringList list() const
    {
        QStringList ids;
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            if (m_live[i])
                ids.append(m_ids[i]);
        }
        return ids;
    }

private:
    QStringList m_ids;
    QList<bool> m_live;
    QHash<QString, QList<qsizetype>> m_positions;
};

// Folds one service version into the state. With no unsent edit the remote version is taken as it
// is; otherwise base, local and remote are merged. All three are read before base is overwritten,
// because the merge needs the version the local edits started from.
void takeIn(SyncState& state, MergedList& merged, const ServerRecord& record)
{
    const std::optional<JSON::Object> remote = record.deleted ? std::nullopt : record.data;
    const std::optional<JSON::Object> base = baseData(state, record.id);
    const std::optional<JSON::Object> local = currentData(state, record.id);
    const bool unchangedHere = sameData(local, base);
    const std::optional<JSON::Object> result =
        unchangedHere ? remote : SyncEngine::merge(record.kind, base, local, remote);

    // Stored for a deletion too, with absent data, so a later change to the record can name the
    // revision it builds on.
    state.base.insert(record.id, BaseEntry{record.kind, record.revision, remote});
    setCurrent(state, record.id, record.kind, result);
    merged.removeAll(record.id);
    // When the outcome equals the remote version, base and current now agree and nothing is left
    // to send, so no mark is needed.
    if (!unchangedHere && !sameData(result, remote))
        merged.append(record.id);
}

const QString kApplied = QStringLiteral("applied");
const QString kConflict = QStringLiteral("conflict");
const QString kRejected = QStringLiteral("rejected");

} // namespace

bool SyncEngine::isPending(const SyncState& state, const QString& id)
{
    const auto base = state.base.constFind(id);
    const auto current = state.current.constFind(id);
    const std::optional<JSON::Object> before = base != state.base.constEnd() ? base->data : std::nullopt;
    const std::optional<JSON::Object> after =
        current != state.current.constEnd() ? std::optional(current->data) : std::nullopt;
    return !sameData(before, after);
}

QList<SyncChange> SyncEngine::pendingChanges(const SyncState& state, qint64 maxChanges, qint64 maxBytes)
{
    const QSet<QString> merged(state.merged.cbegin(), state.merged.cend());
    QList<SyncChange> changes;
    qint64 total = 0;
    for (const QString& id : allIds(state)) {
        const auto base = state.base.constFind(id);
        const auto current = state.current.constFind(id);
        const bool hasBase = base != state.base.constEnd();
        const bool hasCurrent = current != state.current.constEnd();
        const std::optional<JSON::Object> before = hasBase ? base->data : std::nullopt;
        const std::optional<JSON::Object> after = hasCurrent ? std::optional(current->data) : std::nullopt;
        if (sameData(before, after))
            continue;

        SyncChange change;
        change.id = id;
        // Reached only when the sides differ, so without a current entry there must be a base
        // entry, and its kind and revision can be read.
        if (!hasCurrent) {
            change.kind = base->kind;
            change.base = base->revision;
            change.deleted = true;
        } else {
            change.kind = current->kind;
            // A base entry left by a deletion still supplies its revision; "0" is for ids with no
            // base entry at all.
            change.base = hasBase ? base->revision : QStringLiteral("0");
            change.data = current->data;
        }
        if (merged.contains(id))
            change.merged = true;

        qint64 size = 0;
        try {
            size = change.toJSON().data().size();
        } catch (const JSONError&) {
            // An encoding failure does not drop the change; it can still join the list and adds
            // nothing to the byte total.
            size = 0;
        }
        // The loop stops at the first change over a limit and does not try smaller ones behind it,
        // so the list has no gaps in id order. With a budget of 1900000, a total of 1500000 and a
        // next change of 500000 make 2000000 and end the list.
        if (changes.size() >= maxChanges)
            break;
        // The first change goes out whatever its size, or an oversized record would block the queue.
        if (!changes.isEmpty() && total + size > maxBytes)
            break;
        total += size;
        changes.append(std::move(change));
    }
    return changes;
}

SyncEngine::AppliedResponse SyncEngine::applyResponse(const SyncState& state, const QList<SyncChange>& sent,
                                                      const SyncResponse& response)
{
    AppliedResponse out{state, {}};
    SyncState& next = out.state;
    MergedList merged(state.merged);

    QHash<QString, const SyncChange*> sentById;
    sentById.reserve(sent.size());
    for (const SyncChange& change : sent) {
        if (!sentById.contains(change.id))
            sentById.insert(change.id, &change);
    }

    // Results are handled before the reply's changes, so for a record in both, the revision and
    // data from the changes end up in base.
    if (response.results) {
        for (const SyncResult& result : *response.results) {
            const auto found = sentById.constFind(result.id);
            if (found == sentById.constEnd())
                continue;
            const SyncChange& change = **found;
            if (result.status == kApplied) {
                // current stays: it may hold an edit made after the request was prepared.
                next.base.insert(result.id,
                                 BaseEntry{change.kind, result.revision.value_or(QStringLiteral("0")), change.data});
                // The mark belonged to the version just confirmed. If title A was sent and B typed
                // meanwhile, base now holds A and current B, so B is still pending.
                merged.removeAll(result.id);
            } else if (result.status == kConflict) {
                // Without the service's version there is nothing to merge, and the change stays
                // pending.
                if (result.current) {
                    const SyncResult::Current& current = *result.current;
                    takeIn(next, merged,
                           ServerRecord{result.id, change.kind, current.revision, current.deleted, current.data});
                }
            } else if (result.status == kRejected) {
                out.rejected.append(
                    RejectedChange{result.id, change.kind, result.reason.value_or(kRejected), change.data});
                // Base and current get the same data here, so the refused change is no longer
                // pending and is not sent again.
                if (result.current) {
                    const SyncResult::Current& current = *result.current;
                    const std::optional<JSON::Object> data = current.deleted ? std::nullopt : current.data;
                    next.base.insert(result.id, BaseEntry{change.kind, current.revision, data});
                    setCurrent(next, result.id, change.kind, data);
                } else {
                    // Without the service's version, fall back to the last version it confirmed: dropping
                    // the record would lose it on this device although the service still holds it.
                    const auto base = next.base.constFind(result.id);
                    if (base != next.base.constEnd())
                        setCurrent(next, result.id, base->kind, base->data);
                    else
                        next.current.remove(result.id);
                }
                merged.removeAll(result.id);
            }
        }
    }

    // For a full reply neither the changes nor the revision is taken in, so since keeps its old
    // value.
    if (!response.full) {
        for (const ServerRecord& record : response.changes)
            takeIn(next, merged, record);
        next.since = response.revision;
    }
    next.merged = merged.list();
    return out;
}

void SyncEngine::incoming(SyncState& state, const ServerRecord& record)
{
    MergedList merged(state.merged);
    takeIn(state, merged, record);
    state.merged = merged.list();
}

SyncState SyncEngine::applyFullSnapshot(const SyncState& state, const QList<ServerRecord>& records,
                                        const QString& revision)
{
    QHash<QString, const ServerRecord*> byId;
    byId.reserve(records.size());
    for (const ServerRecord& record : records)
        byId.insert(record.id, &record); // a later record with the same id replaces an earlier one

    SyncState next;
    next.since = revision;
    for (const ServerRecord* record : std::as_const(byId)) {
        if (record->deleted || !record->data)
            continue;
        next.base.insert(record->id, BaseEntry{record->kind, record->revision, record->data});
        next.current.insert(record->id, SyncEntry{record->kind, *record->data});
    }

    // The new merged list starts empty and is filled only here; marks from the old state are not
    // carried over.
    for (const QString& id : allIds(state)) {
        const std::optional<JSON::Object> oldBase = baseData(state, id);
        const std::optional<JSON::Object> oldCurrent = currentData(state, id);
        if (sameData(oldCurrent, oldBase))
            continue; // nothing unsent: the download, or its absence, stands
        const auto current = state.current.constFind(id);
        // A locally deleted record has no current entry, but then its base entry exists, because
        // the sides differ.
        const RecordKind kind = current != state.current.constEnd() ? current->kind : state.base.value(id).kind;
        // Absent when the download lacks the record or lists it as deleted; the merge then sees
        // the local edit without a remote version.
        const std::optional<JSON::Object> remote = baseData(next, id);
        const std::optional<JSON::Object> result = merge(kind, oldBase, oldCurrent, remote);
        setCurrent(next, id, kind, result);
        // Without a downloaded version there was nothing to combine the edit with, so the id gets
        // no mark.
        if (remote && !sameData(result, remote))
            next.merged.append(id);
    }
    return next;
}

} // namespace veltrum
