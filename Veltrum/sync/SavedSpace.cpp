/*
 * Writes the saved sync state of a space as JSON, reads it back and compares it. The types nest:
 * SavedSpace calls SyncState, SyncClock and RejectedChange, and SyncState calls BaseEntry and
 * SyncEntry for its maps, so one call at the top covers the whole tree. Reading passes a path down
 * at each level, and an error anywhere ends the whole read without a partial result. Each toJSON
 * and fromJSON pair shares key constants and has to be changed together.
 */
#include "sync/SavedSpace.h"

#include "sync/SyncCoding.h"

namespace veltrum {

using namespace SyncCoding;

namespace {

const QString kKind = QStringLiteral("kind");
const QString kData = QStringLiteral("data");
const QString kRevision = QStringLiteral("revision");

} // namespace

// SyncEntry

JSON SyncEntry::toJSON() const
{
    JSON::Object o;
    o.insert(kKind, JSON(RecordKindRaw::rawValue(kind)));
    // Writing needs the object itself, so a record still deferred in its source is made here, and
    // an error from making it leaves through this call.
    o.insert(kData, JSON(data));
    return JSON(o);
}

SyncEntry SyncEntry::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncEntry entry;
    entry.kind = SyncCoding::kind(r, kKind);
    entry.data = requiredObject(r, kData);
    return entry;
}

bool operator==(const SyncEntry& a, const SyncEntry& b)
{
    // The sameItem test comes first because object() would make deferred records. Two entries of
    // one item are settled without that; otherwise both objects are made and compared.
    return a.kind == b.kind && (EntryData::sameItem(a.data, b.data) || sameData(a.data.object(), b.data.object()));
}

// BaseEntry

JSON BaseEntry::toJSON() const
{
    JSON::Object o;
    o.insert(kKind, JSON(RecordKindRaw::rawValue(kind)));
    o.insert(kRevision, JSON(revision));
    // The missing key is what marks a confirmed deletion: an entry with only a kind and a revision
    // reads back with no data, while an empty object would read back as data.
    putOptional(o, kData, data);
    return JSON(o);
}

BaseEntry BaseEntry::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    BaseEntry entry;
    entry.kind = SyncCoding::kind(r, kKind);
    entry.revision = r.string(kRevision);
    entry.data = optionalObject(r, kData);
    return entry;
}

bool operator==(const BaseEntry& a, const BaseEntry& b)
{
    return a.kind == b.kind && sameText(a.revision, b.revision) && sameData(a.data, b.data);
}

// SyncState

namespace {

const QString kSince = QStringLiteral("since");
const QString kBase = QStringLiteral("base");
const QString kCurrent = QStringLiteral("current");
const QString kMerged = QStringLiteral("merged");

// Works for any entry type with a toJSON method; the record ids become the member names.
template <typename Entry> JSON mapToJSON(const QMap<QString, Entry>& map)
{
    JSON::Object o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value().toJSON());
    return JSON(o);
}

template <typename Entry> QMap<QString, Entry> mapFromJSON(const JSONReader& parent, const QString& key)
{
    const QString mapPath = parent.pathOf(key);
    // A reference into the parent's JSON, not a copy, so that JSON has to outlive the loop.
    const JSON::Object& o = asObject(parent.required(key), mapPath);
    QMap<QString, Entry> map;
    // Each entry gets the map's path joined with its record id, so an error points to the one
    // record that failed.
    for (auto it = o.cbegin(); it != o.cend(); ++it)
        map.insert(it.key(), Entry::fromJSON(it.value(), JSONReader::join(mapPath, it.key())));
    return map;
}

} // namespace

JSON SyncState::toJSON() const
{
    JSON::Object o;
    o.insert(kSince, JSON(since));
    o.insert(kBase, mapToJSON(base));
    o.insert(kCurrent, mapToJSON(current));
    JSON::Array ids;
    ids.reserve(merged.size());
    for (const QString& id : merged)
        ids.append(JSON(id));
    // Written even when empty, because fromJSON requires the key and has no default for it.
    o.insert(kMerged, JSON(ids));
    return JSON(o);
}

SyncState SyncState::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncState state;
    state.since = r.string(kSince);
    state.base = mapFromJSON<BaseEntry>(r, kBase);
    state.current = mapFromJSON<SyncEntry>(r, kCurrent);
    const QString mergedPath = r.pathOf(kMerged);
    const JSON::Array& ids = JSONReader::asArray(r.required(kMerged), mergedPath);
    state.merged.reserve(ids.size());
    // Counts by index because the position goes into the error path; appending in order keeps the
    // merge order.
    for (qsizetype i = 0; i < ids.size(); ++i)
        state.merged.append(JSONReader::asString(ids[i], JSONReader::index(mergedPath, i)));
    return state;
}

bool operator==(const SyncState& a, const SyncState& b)
{
    // The cheap text comparison runs first, so states with different revisions are told apart
    // before their maps are walked.
    return sameText(a.since, b.since) && sameMap(a.base, b.base, std::equal_to<BaseEntry>()) &&
           sameMap(a.current, b.current, std::equal_to<SyncEntry>()) && sameTexts(a.merged, b.merged);
}

// SyncClock

namespace {
const QString kOffsetMs = QStringLiteral("offsetMs");
const QString kLastServerTime = QStringLiteral("lastServerTime");
} // namespace

JSON SyncClock::toJSON() const
{
    JSON::Object o;
    o.insert(kOffsetMs, JSON(offsetMs));
    putOptional(o, kLastServerTime, lastServerTime);
    return JSON(o);
}

SyncClock SyncClock::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SyncClock clock;
    // Read as a number and not as an integer, so an offset with a fraction such as 12.5 is
    // accepted.
    clock.offsetMs = JSONReader::asNumber(r.required(kOffsetMs), r.pathOf(kOffsetMs));
    clock.lastServerTime = r.optionalString(kLastServerTime);
    return clock;
}

bool operator==(const SyncClock& a, const SyncClock& b)
{
    // The offsets must match exactly, with no tolerance. A NaN offset makes a clock unequal even
    // to itself.
    return a.offsetMs == b.offsetMs && sameText(a.lastServerTime, b.lastServerTime);
}

// RejectedChange

namespace {
const QString kId = QStringLiteral("id");
const QString kReason = QStringLiteral("reason");
} // namespace

JSON RejectedChange::toJSON() const
{
    JSON::Object o;
    o.insert(kId, JSON(id));
    o.insert(kKind, JSON(RecordKindRaw::rawValue(kind)));
    o.insert(kReason, JSON(reason));
    // A refused deletion has no data, so the key is left out and reads back as absent, as in
    // BaseEntry.
    putOptional(o, kData, data);
    return JSON(o);
}

RejectedChange RejectedChange::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    RejectedChange change;
    change.id = r.string(kId);
    change.kind = SyncCoding::kind(r, kKind);
    change.reason = r.string(kReason);
    change.data = optionalObject(r, kData);
    return change;
}

bool operator==(const RejectedChange& a, const RejectedChange& b)
{
    return sameText(a.id, b.id) && a.kind == b.kind && sameText(a.reason, b.reason) && sameData(a.data, b.data);
}

// SavedSpace

namespace {
const QString kVersion = QStringLiteral("version");
const QString kState = QStringLiteral("state");
const QString kClock = QStringLiteral("clock");
const QString kLastSyncedAt = QStringLiteral("lastSyncedAt");
const QString kRejected = QStringLiteral("rejected");
} // namespace

JSON SavedSpace::toJSON() const
{
    JSON::Object o;
    o.insert(kVersion, JSON(version));
    o.insert(kState, state.toJSON());
    o.insert(kClock, clock.toJSON());
    // A space that was never synced has no such key, which keeps "never" distinct from an empty
    // text.
    putOptional(o, kLastSyncedAt, lastSyncedAt);
    JSON::Array list;
    list.reserve(rejected.size());
    for (const RejectedChange& change : rejected)
        list.append(change.toJSON());
    o.insert(kRejected, JSON(list));
    return JSON(o);
}

SavedSpace SavedSpace::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    SavedSpace saved;
    // The number is stored without being compared with a known version, and the fields after it
    // are read in the same way whatever it says.
    saved.version = JSONReader::asInteger(r.required(kVersion), r.pathOf(kVersion));
    saved.state = SyncState::fromJSON(r.required(kState), r.pathOf(kState));
    saved.clock = SyncClock::fromJSON(r.required(kClock), r.pathOf(kClock));
    saved.lastSyncedAt = r.optionalString(kLastSyncedAt);
    const QString rejectedPath = r.pathOf(kRejected);
    const JSON::Array& list = JSONReader::asArray(r.required(kRejected), rejectedPath);
    saved.rejected.reserve(list.size());
    // Appends in the stored order, which keeps the oldest refusal first.
    for (qsizetype i = 0; i < list.size(); ++i)
        saved.rejected.append(RejectedChange::fromJSON(list[i], JSONReader::index(rejectedPath, i)));
    return saved;
}

bool operator==(const SavedSpace& a, const SavedSpace& b)
{
    // The rejected lists must agree in length and order, so the same refusals in another order
    // make two spaces unequal.
    return a.version == b.version && a.state == b.state && a.clock == b.clock &&
           sameText(a.lastSyncedAt, b.lastSyncedAt) && a.rejected == b.rejected;
}

} // namespace veltrum
