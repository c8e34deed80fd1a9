/*
 * Turns the messages exchanged with the sync service into JSON and back, and compares them. Each
 * message pairs toJSON with fromJSON over the same key constants, so a key changed here changes in
 * both directions. A reply is decoded from the outside in: SyncResponse reads its own members and
 * passes each list element on to SyncResult or ServerRecord, together with the path to it.
 */
#include "sync/SyncMessages.h"

#include "sync/SyncCoding.h"

namespace veltrum {

using namespace SyncCoding;

namespace {

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kBase = QStringLiteral("base");
const QString kDeleted = QStringLiteral("deleted");
const QString kMerged = QStringLiteral("merged");
const QString kData = QStringLiteral("data");
const QString kRevision = QStringLiteral("revision");
const QString kStatus = QStringLiteral("status");
const QString kReason = QStringLiteral("reason");
const QString kCurrent = QStringLiteral("current");
const QString kResults = QStringLiteral("results");
const QString kChanges = QStringLiteral("changes");
const QString kServerTime = QStringLiteral("server_time");
const QString kHasMore = QStringLiteral("has_more");
const QString kFull = QStringLiteral("full");

// T needs a toJSON of its own. An empty list gives an empty array; leaving the member out
// altogether is up to the caller.
template <typename T> JSON listToJSON(const QList<T>& list)
{
    JSON::Array a;
    a.reserve(list.size());
    for (const T& item : list)
        a.append(item.toJSON());
    return JSON(a);
}

// Element i is decoded under its own index path, so a reader inside it knows its place in the
// whole message. An exception from one element leaves the function, and no partial list is
// returned.
template <typename T> QList<T> listFromJSON(const JSON& json, const QString& path)
{
    const JSON::Array& a = JSONReader::asArray(json, path);
    QList<T> list;
    list.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        list.append(T::fromJSON(a[i], JSONReader::index(path, i)));
    return list;
}

} // namespace

// SyncChange

JSON SyncChange::toJSON() const
{
    JSON::Object o;
    o.insert(kId, JSON(id));
    o.insert(kKind, JSON(RecordKindRaw::rawValue(kind)));
    o.insert(kBase, JSON(base));
    putOptional(o, kDeleted, deleted);
    putOptional(o, kMerged, merged);
    putOptional(o, kData, data);
    return JSON(o);
}

SyncChange SyncChange::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncChange change;
    change.id = r.string(kId);
    // The qualifier is needed: inside the struct the plain name `kind` finds the data member,
    // which hides the SyncCoding function.
    change.kind = SyncCoding::kind(r, kKind);
    change.base = r.string(kBase);
    change.deleted = optionalBool(r, kDeleted);
    change.merged = optionalBool(r, kMerged);
    change.data = optionalObject(r, kData);
    return change;
}

// The two flags are compared as optionals, so an absent flag and a false one make the changes
// unequal.
bool operator==(const SyncChange& a, const SyncChange& b)
{
    return sameText(a.id, b.id) && a.kind == b.kind && sameText(a.base, b.base) && a.deleted == b.deleted &&
           a.merged == b.merged && sameData(a.data, b.data);
}

// ServerRecord

JSON ServerRecord::toJSON() const
{
    JSON::Object o;
    o.insert(kId, JSON(id));
    o.insert(kKind, JSON(RecordKindRaw::rawValue(kind)));
    o.insert(kRevision, JSON(revision));
    // A plain bool, so it is written whether true or false, and fromJSON reads it with boolean()
    // and not as an optional.
    o.insert(kDeleted, JSON(deleted));
    putOptional(o, kData, data);
    return JSON(o);
}

ServerRecord ServerRecord::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    ServerRecord record;
    record.id = r.string(kId);
    record.kind = SyncCoding::kind(r, kKind);
    record.revision = r.string(kRevision);
    record.deleted = r.boolean(kDeleted);
    // Read whether or not the record is deleted; disregarding the data is left to whoever uses the
    // record.
    record.data = optionalObject(r, kData);
    return record;
}

bool operator==(const ServerRecord& a, const ServerRecord& b)
{
    return sameText(a.id, b.id) && a.kind == b.kind && sameText(a.revision, b.revision) && a.deleted == b.deleted &&
           sameData(a.data, b.data);
}

// SyncResult::Current

JSON SyncResult::Current::toJSON() const
{
    JSON::Object o;
    o.insert(kRevision, JSON(revision));
    o.insert(kDeleted, JSON(deleted));
    putOptional(o, kData, data);
    return JSON(o);
}

SyncResult::Current SyncResult::Current::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    Current current;
    current.revision = r.string(kRevision);
    current.deleted = r.boolean(kDeleted);
    current.data = optionalObject(r, kData);
    return current;
}

bool operator==(const SyncResult::Current& a, const SyncResult::Current& b)
{
    return sameText(a.revision, b.revision) && a.deleted == b.deleted && sameData(a.data, b.data);
}

// SyncResult

JSON SyncResult::toJSON() const
{
    JSON::Object o;
    o.insert(kId, JSON(id));
    o.insert(kStatus, JSON(status));
    putOptional(o, kRevision, revision);
    putOptional(o, kReason, reason);
    // Left out when absent, so that fromJSON gives nullopt back.
    if (current)
        o.insert(kCurrent, current->toJSON());
    return JSON(o);
}

SyncResult SyncResult::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncResult result;
    result.id = r.string(kId);
    // Taken as plain text without a check against the known words, so an unknown status does not
    // make the decoding fail here.
    result.status = r.string(kStatus);
    result.revision = r.optionalString(kRevision);
    result.reason = r.optionalString(kReason);
    // Current reads on from the path of this member, so positions inside it still count from the
    // whole message.
    if (const JSON* current = r.optional(kCurrent))
        result.current = Current::fromJSON(*current, r.pathOf(kCurrent));
    return result;
}

// Two set `current` values are compared by Current's own operator==; one set and one absent are
// unequal.
bool operator==(const SyncResult& a, const SyncResult& b)
{
    return sameText(a.id, b.id) && sameText(a.status, b.status) && sameText(a.revision, b.revision) &&
           sameText(a.reason, b.reason) && a.current == b.current;
}

// SyncResponse

JSON SyncResponse::toJSON() const
{
    JSON::Object o;
    o.insert(kRevision, JSON(revision));
    // An absent list is left out while an empty one is written as [], and fromJSON keeps that
    // difference.
    if (results)
        o.insert(kResults, listToJSON(*results));
    o.insert(kChanges, listToJSON(changes));
    o.insert(kServerTime, JSON(server_time));
    o.insert(kHasMore, JSON(has_more));
    o.insert(kFull, JSON(full));
    return JSON(o);
}

SyncResponse SyncResponse::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncResponse response;
    response.revision = r.string(kRevision);
    if (const JSON* results = r.optional(kResults))
        response.results = listFromJSON<SyncResult>(*results, r.pathOf(kResults));
    // Goes through required(), unlike `results`: a reply may lack results, but missing changes are
    // not taken for an empty list.
    response.changes = listFromJSON<ServerRecord>(r.required(kChanges), r.pathOf(kChanges));
    response.server_time = r.string(kServerTime);
    response.has_more = r.boolean(kHasMore);
    response.full = r.boolean(kFull);
    return response;
}

// Lists are compared in sequence, so the same changes in another order make two replies unequal.
bool operator==(const SyncResponse& a, const SyncResponse& b)
{
    return sameText(a.revision, b.revision) && a.results == b.results && a.changes == b.changes &&
           sameText(a.server_time, b.server_time) && a.has_more == b.has_more && a.full == b.full;
}

} // namespace veltrum
