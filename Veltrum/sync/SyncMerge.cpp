/*
 * Combines two changed copies of a record with the version they last shared, working on raw JSON
 * objects so that members without a rule of their own still take part. merge settles deletions
 * first, then hands the plain members to mergeFields, the kind's child list to mergeChildren and a
 * task's tags to mergeTags. Stamped values held on both sides are decided by pick, and the stamps
 * that go with the chosen values are stored under "edited" for the next merge. mergeTags extends
 * the stamps mergeFields wrote, so it has to run after it. No state is kept between calls.
 */
#include "sync/SyncMerge.h"

#include "sync/SyncEngine.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace veltrum {

namespace {

const QString kEdited = QStringLiteral("edited");
const QString kTags = QStringLiteral("tags");
// Tag stamps share the "edited" map with the field stamps, and the prefix keeps the two apart: the
// tag with id 7 is stamped under "tag:7".
const QString kTagPrefix = QStringLiteral("tag:");
const QString kValueId = QStringLiteral("valueId");

// An absent key becomes nullopt, which keeps it apart from a key that is present with a null
// value.
std::optional<JSON> member(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    return *it;
}

bool sameMember(const JSON::Object& a, const JSON::Object& b, const QString& key)
{
    return SyncEngine::same(member(a, key), member(b, key));
}

std::optional<JSON> wrap(const std::optional<JSON::Object>& object)
{
    if (!object)
        return std::nullopt;
    return JSON(*object);
}

// A missing "edited" member, or one that is not an object, counts as no stamps at all.
JSON::Object stampMap(const JSON::Object& record)
{
    const auto it = record.constFind(kEdited);
    if (it != record.constEnd()) {
        if (const JSON::Object* stamps = it->object())
            return *stamps;
    }
    return {};
}

// The id text of a child ("id") or a task tag ("tagId"); the empty text when it has none.
QString idOf(const JSON::Object& element, const QString& idKey)
{
    const auto it = element.constFind(idKey);
    return it == element.constEnd() ? QString() : SyncEngine::text(*it);
}

// Id text -> element; on a repeated id the first element stays.
QHash<QString, JSON::Object> firstById(const QList<JSON::Object>& list, const QString& idKey)
{
    QHash<QString, JSON::Object> map;
    map.reserve(list.size());
    for (const JSON::Object& element : list) {
        const QString id = idOf(element, idKey);
        if (!map.contains(id))
            map.insert(id, element);
    }
    return map;
}

// Keeps the sequence of the list, which order() needs and the hash from firstById does not have.
QStringList idsOf(const QList<JSON::Object>& list, const QString& idKey)
{
    QStringList ids;
    ids.reserve(list.size());
    for (const JSON::Object& element : list)
        ids.append(idOf(element, idKey));
    return ids;
}

QList<JSON::Object> tagObjects(const std::optional<JSON::Object>& task)
{
    return SyncEngine::childList(task, kTags);
}

// The loser's stamp stands in when the winner has none. Example: local changed a title without
// stamping it, remote still holds the base title stamped 09:00; local wins and its title is stored
// with 09:00.
QString winnerStamp(const JSON::Object& winner, const JSON::Object& loser, const QString& key)
{
    const QString stamp = SyncEngine::timeOf(winner, key);
    return stamp.isEmpty() ? SyncEngine::timeOf(loser, key) : stamp;
}

// Both sides hold the same value: whichever side "wins", the value was last set at the later of the two
// stamps. Keeping the winner's older stamp would let a concurrent edit made in between overwrite the
// newer one later on (the same record often arrives twice in one reply: with a conflict and in changes).
QString laterStamp(const JSON::Object& local, const JSON::Object& remote, const QString& key)
{
    // The empty text sorts before any other, so one missing stamp gives way to the other, and the
    // result is empty only if both are missing.
    return std::max(SyncEngine::timeOf(local, key), SyncEngine::timeOf(remote, key));
}

JSON arrayOf(const QList<JSON::Object>& objects)
{
    JSON::Array array;
    array.reserve(objects.size());
    for (const JSON::Object& object : objects)
        array.append(JSON(object));
    return JSON(std::move(array));
}

} // namespace

std::optional<RecordData> SyncEngine::merge(RecordKind kind, const std::optional<RecordData>& base,
                                            const std::optional<RecordData>& local,
                                            const std::optional<RecordData>& remote)
{
    // An absent side means deleted there, and the deletion holds only while the other side still
    // equals the base. Example: base title "A", deleted here, remote title "B": the record comes
    // back with "B".
    if (!local) {
        if (!remote)
            return std::nullopt;
        // same() never finds an absent base equal to a present remote, so a record new on the service
        // survives a local absence.
        if (SyncEngine::same(wrap(remote), wrap(base)))
            return std::nullopt;
        return remote;
    }
    if (!remote) {
        // The same rule mirrored: a local record without a base is new here and is kept, one equal
        // to the base was deleted remotely and goes.
        if (SyncEngine::same(wrap(local), wrap(base)))
            return std::nullopt;
        return local;
    }

    const SyncEngine::ChildList* children = SyncEngine::children(kind);
    // The field rule would take one side's list whole and lose what the other side added, so these
    // lists are held back and merged element by element below.
    const QStringList skip{children ? children->key : QString(), kTags};
    // Without a base, every member counts as changed on the side that has it, so differing values
    // of a stamped field are decided by their stamps.
    const JSON::Object baseObject = base.value_or(JSON::Object());
    JSON::Object result = mergeFields(SyncEngine::fields().value(kind), baseObject, *local, *remote, skip);
    if (children) {
        result.insert(children->key, arrayOf(mergeChildren(children->fields, SyncEngine::childList(base, children->key),
                                                           SyncEngine::childList(local, children->key),
                                                           SyncEngine::childList(remote, children->key))));
    }
    if (kind == RecordKind::task)
        mergeTags(base, *local, *remote, result);
    return result;
}

// Builds the result from nothing instead of patching one side. Members outside `fields` come
// first, under a rule that needs no stamps, then the stamped ones through pick. "edited" is
// excluded from the first pass, since copying one side's map would attach its stamps to values
// taken from the other.
JSON::Object SyncEngine::mergeFields(const QStringList& fields, const JSON::Object& base, const JSON::Object& local,
                                     const JSON::Object& remote, const QStringList& skip)
{
    JSON::Object result;
    JSON::Object stamps;

    auto unstamped = [&](const QString& key) { return key != kEdited && !skip.contains(key) && !fields.contains(key); };
    auto takeUnstamped = [&](const QString& key) {
        if (result.contains(key))
            return; // already decided from the other side's key set
        // Local wins unless it still equals the base: base 1, local 2, remote 3 gives 2, while
        // base 1, local 1, remote 3 gives 3.
        const JSON::Object& from = sameMember(local, base, key) ? remote : local;
        const auto it = from.constFind(key);
        // A member missing on the chosen side was removed there and is left out. If the second
        // pass meets it again it decides the same, because the choice depends only on the three
        // inputs.
        if (it != from.constEnd())
            result.insert(key, *it);
    };
    for (auto it = local.constBegin(); it != local.constEnd(); ++it) {
        if (unstamped(it.key()))
            takeUnstamped(it.key());
    }
    // Remote's keys are walked too, or a member added only there would be lost.
    for (auto it = remote.constBegin(); it != remote.constEnd(); ++it) {
        if (unstamped(it.key()))
            takeUnstamped(it.key());
    }

    for (const QString& name : fields) {
        const Side side = pick(name, base, local, remote);
        const JSON::Object& winner = side == Side::local ? local : remote;
        const JSON::Object& loser = side == Side::local ? remote : local;
        const auto value = winner.constFind(name);
        if (value != winner.constEnd())
            result.insert(name, *value); // a field the winner removed stays removed
        // Equal values are tested first, because the side pick names then says nothing about which
        // stamp is the later one.
        const QString stamp =
            sameMember(local, remote, name) ? laterStamp(local, remote, name) : winnerStamp(winner, loser, name);
        if (!stamp.isEmpty())
            stamps.insert(name, JSON(stamp));
    }
    // Written even when empty. Input stamps for names outside `fields` are not carried over here;
    // mergeTags adds the "tag:" ones afterwards.
    result.insert(kEdited, JSON(std::move(stamps)));
    return result;
}

// Comparing with the base before looking at stamps lets a real change beat an unchanged value with
// a later stamp: base "A", local "A" at 10:00, remote "B" at 09:00 gives remote. Only two
// different changes reach the stamps: local "B" at 10:00 against remote "C" at 10:05 gives remote.
// When all three are equal the answer is remote too, so callers treat equal values separately.
SyncEngine::Side SyncEngine::pick(const QString& key, const JSON::Object& base, const JSON::Object& local,
                                  const JSON::Object& remote)
{
    if (sameMember(local, base, key))
        return Side::remote;
    if (sameMember(remote, base, key))
        return Side::local;
    if (sameMember(local, remote, key))
        return Side::local;
    // Both changed to different values: the later stamp wins; stamps are fixed-width UTC texts, so text
    // order is time order. A tie and two missing stamps go to this device.
    const QString localStamp = SyncEngine::timeOf(local, key);
    const QString remoteStamp = SyncEngine::timeOf(remote, key);
    if (localStamp == remoteStamp)
        return Side::local;
    // A side without a stamp has the empty text, which sorts first, so it loses to a side that has
    // one.
    return localStamp < remoteStamp ? Side::remote : Side::local;
}

// Matches children by id and decides each of them before any sequence is set. The hashes have no
// useful order, so order() supplies it from the id lists at the end.
QList<JSON::Object> SyncEngine::mergeChildren(const QStringList& fields, const QList<JSON::Object>& base,
                                              const QList<JSON::Object>& local, const QList<JSON::Object>& remote)
{
    const QString idKey = QStringLiteral("id");
    const QHash<QString, JSON::Object> baseMap = firstById(base, idKey);
    const QHash<QString, JSON::Object> localMap = firstById(local, idKey);
    const QHash<QString, JSON::Object> remoteMap = firstById(remote, idKey);

    // A child only on one side: new there, deleted on the other side and untouched here (gone), or
    // changed here after the other side deleted it (the edit survives).
    auto oneSided = [&](const QString& id, const JSON::Object& child) -> std::optional<JSON::Object> {
        const auto baseChild = baseMap.constFind(id);
        if (baseChild == baseMap.constEnd())
            return child;
        if (SyncEngine::same(JSON(child), JSON(*baseChild)))
            return std::nullopt;
        return child;
    };

    QHash<QString, JSON::Object> merged;
    for (auto it = localMap.constBegin(); it != localMap.constEnd(); ++it) {
        const auto other = remoteMap.constFind(it.key());
        std::optional<JSON::Object> child;
        // For a child added on both sides value() yields an empty object, which mergeFields takes
        // as no base.
        if (other != remoteMap.constEnd())
            child = mergeFields(fields, baseMap.value(it.key()), *it, *other, {});
        else
            child = oneSided(it.key(), *it);
        if (child)
            merged.insert(it.key(), *child);
    }
    // Ids held on both sides were settled above, so only children missing locally are left.
    for (auto it = remoteMap.constBegin(); it != remoteMap.constEnd(); ++it) {
        if (localMap.contains(it.key()))
            continue;
        if (std::optional<JSON::Object> child = oneSided(it.key(), *it))
            merged.insert(it.key(), *child);
    }

    QList<JSON::Object> result;
    // order() knows nothing of deletions, so an id without a merged child is passed over here.
    for (const QString& id : order(idsOf(base, idKey), idsOf(local, idKey), idsOf(remote, idKey))) {
        const auto it = merged.constFind(id);
        if (it != merged.constEnd())
            result.append(*it);
    }
    return result;
}

// One side's list leads and the ids only the other side has follow it. Example: base a b c, local
// c a b x, remote a b c y: only local moved shared ids, so the result is c a b x y. If both sides
// reordered, or neither did, remote leads.
QStringList SyncEngine::order(const QStringList& base, const QStringList& local, const QStringList& remote)
{
    const QSet<QString> baseSet(base.cbegin(), base.cend());
    // Compares only the ids the list shares with the base, so additions and removals alone are no
    // reordering: base a b c against a c x leaves a c on both sides.
    auto reordered = [&](const QStringList& list) {
        const QSet<QString> listSet(list.cbegin(), list.cend());
        QStringList common;
        for (const QString& id : list) {
            if (baseSet.contains(id))
                common.append(id);
        }
        QStringList baseCommon;
        for (const QString& id : base) {
            if (listSet.contains(id))
                baseCommon.append(id);
        }
        return common != baseCommon;
    };
    const bool localFirst = reordered(local) && !reordered(remote);
    const QStringList& primary = localFirst ? local : remote;
    const QStringList& secondary = localFirst ? remote : local;

    QStringList result = primary;
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());
    for (const QString& id : secondary) {
        if (!primarySet.contains(id))
            result.append(id);
    }
    return result;
}

void SyncEngine::mergeTags(const std::optional<JSON::Object>& base, const JSON::Object& local,
                           const JSON::Object& remote, JSON::Object& out)
{
    const QString tagIdKey = QStringLiteral("tagId");
    const QList<JSON::Object> baseTags = tagObjects(base);
    const QList<JSON::Object> localTags = tagObjects(local);
    const QList<JSON::Object> remoteTags = tagObjects(remote);
    const QHash<QString, JSON::Object> baseMap = firstById(baseTags, tagIdKey);
    const QHash<QString, JSON::Object> localMap = firstById(localTags, tagIdKey);
    const QHash<QString, JSON::Object> remoteMap = firstById(remoteTags, tagIdKey);

    // Starts from the field stamps already in `out`; starting empty would wipe them when "edited"
    // is written back below.
    JSON::Object stamps = stampMap(out);
    const JSON::Object localStamps = stampMap(local);
    const JSON::Object remoteStamps = stampMap(remote);
    const JSON::Object baseStamps = base ? stampMap(*base) : JSON::Object();

    // A tag in no list but stamped on either side was taken off; deciding it carries that over.
    QSet<QString> ids;
    for (const auto* map : {&baseMap, &localMap, &remoteMap}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            ids.insert(it.key());
    }
    for (const auto* map : {&localStamps, &remoteStamps}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
            // Field stamps sit in the same maps and are passed over; "tag:7" yields the id 7.
            if (it.key().startsWith(kTagPrefix))
                ids.insert(it.key().mid(kTagPrefix.size()));
        }
    }

    // Each side of one tag as a two-member object, so the field rule decides it: the value is the tag's
    // "valueId" (null when the tag is off) and the stamp its "tag:" stamp.
    auto side = [&](const QHash<QString, JSON::Object>& map, const QString& id, const QString& stampKey,
                    const JSON::Object& sideStamps) {
        JSON value;
        const auto tag = map.constFind(id);
        if (tag != map.constEnd()) {
            const auto valueId = tag->constFind(kValueId);
            if (valueId != tag->constEnd())
                value = *valueId;
        }
        return JSON::Object{{stampKey, value}, {kEdited, JSON(sideStamps)}};
    };

    QHash<QString, JSON::Object> mergedTags;
    for (const QString& id : ids) {
        const QString stampKey = kTagPrefix + id;
        const JSON::Object localSide = side(localMap, id, stampKey, localStamps);
        const JSON::Object remoteSide = side(remoteMap, id, stampKey, remoteStamps);
        const JSON::Object baseSide = side(baseMap, id, stampKey, baseStamps);
        // pick answers remote whenever local equals the base. If the two sides also match in value
        // and stamps, the second test turns this to local, and the tag object comes from this
        // device.
        const bool localWins = pick(stampKey, baseSide, localSide, remoteSide) == Side::local ||
                               SyncEngine::same(JSON(remoteSide), JSON(localSide));
        const QHash<QString, JSON::Object>& winnerMap = localWins ? localMap : remoteMap;
        // A winner without the tag has taken it off: no object is added, but the stamp below is
        // still kept. Example: local took it off at 10:00, remote set another value at 09:00; the
        // tag goes and its stamp stays 10:00.
        const auto tag = winnerMap.constFind(id);
        if (tag != winnerMap.constEnd())
            mergedTags.insert(id, *tag);

        const QString stamp = sameMember(localSide, remoteSide, stampKey)
                                  ? laterStamp(local, remote, stampKey)
                                  : winnerStamp(localWins ? local : remote, localWins ? remote : local, stampKey);
        if (!stamp.isEmpty())
            stamps.insert(stampKey, JSON(stamp));
    }
    out.insert(kEdited, JSON(std::move(stamps)));

    QList<JSON::Object> ordered;
    for (const QString& id :
         order(idsOf(baseTags, tagIdKey), idsOf(localTags, tagIdKey), idsOf(remoteTags, tagIdKey))) {
        const auto it = mergedTags.constFind(id);
        if (it != mergedTags.constEnd())
            ordered.append(*it);
    }
    out.insert(kTags, arrayOf(ordered));
}

} // namespace veltrum
