/*
 * Writes the guest cloud state and its optional transfer as JSON, reads them back and compares
 * them. GuestCloudState hands the nested transition to GuestCloudTransition, which in turn uses
 * GuestCloudPhaseRaw for the phase text. Reading carries a path along, so that an error names the
 * field it came from. Writers and readers share the key constants below, so a changed key text no
 * longer matches JSON written earlier.
 */
#include "sync/GuestCloudState.h"

#include "support/Text.h"
#include "sync/SyncCoding.h"

namespace veltrum {

using namespace SyncCoding;

namespace {

const QString kOperationID = QStringLiteral("operationID");
const QString kGuestID = QStringLiteral("guestID");
const QString kAccountID = QStringLiteral("accountID");
const QString kSourceRevision = QStringLiteral("sourceRevision");
const QString kPhase = QStringLiteral("phase");
const QString kIdMap = QStringLiteral("idMap");
const QString kEnabled = QStringLiteral("enabled");
const QString kExpired = QStringLiteral("expired");
const QString kRetiredReason = QStringLiteral("retiredReason");
const QString kTransition = QStringLiteral("transition");

} // namespace

namespace GuestCloudPhaseRaw {

QString rawValue(GuestCloudTransition::Phase phase)
{
    switch (phase) {
    case GuestCloudTransition::Phase::preparing:
        return QStringLiteral("preparing");
    case GuestCloudTransition::Phase::committed:
        return QStringLiteral("committed");
    case GuestCloudTransition::Phase::targetSaved:
        return QStringLiteral("targetSaved");
    }
    // Reached only for a value outside the enumerators; fromRawValue never looks for this empty
    // text.
    return QString();
}

std::optional<GuestCloudTransition::Phase> fromRawValue(const QString& text)
{
    // Searches through rawValue, so the spellings exist in one place: "committed" fails against
    // "preparing", then matches the second phase. A new phase must be added to this list as well,
    // or its written text cannot be read back.
    for (auto phase : {GuestCloudTransition::Phase::preparing, GuestCloudTransition::Phase::committed,
                       GuestCloudTransition::Phase::targetSaved}) {
        if (text == rawValue(phase))
            return phase;
    }
    return std::nullopt;
}

} // namespace GuestCloudPhaseRaw

GuestCloudTransition::GuestCloudTransition(QString operationID, const QString& guestID, const QString& accountID,
                                           QString sourceRevision, Phase phase, QMap<QString, QString> idMap)
    : operationID(std::move(operationID)), guestID(Text::lowerLocaleFree(guestID)),
      accountID(Text::lowerLocaleFree(accountID)), sourceRevision(std::move(sourceRevision)), phase(phase),
      idMap(std::move(idMap))
{
}

JSON GuestCloudTransition::toJSON() const
{
    JSON::Object o;
    o.insert(kOperationID, JSON(operationID));
    o.insert(kGuestID, JSON(guestID));
    o.insert(kAccountID, JSON(accountID));
    o.insert(kSourceRevision, JSON(sourceRevision));
    o.insert(kPhase, JSON(GuestCloudPhaseRaw::rawValue(phase)));
    // The id map becomes a nested object with one text member per entry; an empty map is still
    // written, because reading requires the key.
    JSON::Object map;
    for (auto it = idMap.cbegin(); it != idMap.cend(); ++it)
        map.insert(it.key(), JSON(it.value()));
    o.insert(kIdMap, JSON(map));
    return JSON(o);
}

GuestCloudTransition GuestCloudTransition::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    GuestCloudTransition transition;
    transition.operationID = r.string(kOperationID);
    transition.guestID = r.string(kGuestID);
    transition.accountID = r.string(kAccountID);
    transition.sourceRevision = r.string(kSourceRevision);
    // The path is kept in a variable because both the type check and the unknown phase error below
    // report it.
    const QString phasePath = r.pathOf(kPhase);
    const QString phaseText = JSONReader::asString(r.required(kPhase), phasePath);
    const auto phase = GuestCloudPhaseRaw::fromRawValue(phaseText);
    // Unknown text is an error instead of falling back to preparing, which would misstate how far
    // the transfer had got.
    if (!phase)
        throw JSONError(JSONError::Kind::invalidValue, phasePath,
                        QStringLiteral("unknown phase \"%1\"").arg(phaseText));
    transition.phase = *phase;
    const QString mapPath = r.pathOf(kIdMap);
    const JSON::Object& map = asObject(r.required(kIdMap), mapPath);
    // Each value must be a text; the entry's key is joined to the path, so a bad value is reported
    // under its own key.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        transition.idMap.insert(it.key(), JSONReader::asString(it.value(), JSONReader::join(mapPath, it.key())));
    return transition;
}

// Texts go through sameText and not QString's ==, which would tell apart canonically equivalent
// spellings. The id maps are compared the same way for their values.
bool operator==(const GuestCloudTransition& a, const GuestCloudTransition& b)
{
    return sameText(a.operationID, b.operationID) && sameText(a.guestID, b.guestID) &&
           sameText(a.accountID, b.accountID) && sameText(a.sourceRevision, b.sourceRevision) && a.phase == b.phase &&
           sameMap(a.idMap, b.idMap, [](const QString& x, const QString& y) { return sameText(x, y); });
}

JSON GuestCloudState::toJSON() const
{
    JSON::Object o;
    o.insert(kEnabled, JSON(enabled));
    putOptional(o, kGuestID, guestID);
    o.insert(kExpired, JSON(expired));
    putOptional(o, kRetiredReason, retiredReason);
    // The key is left out when no transfer is recorded, and the reader takes the missing key as no
    // transition.
    if (transition)
        o.insert(kTransition, transition->toJSON());
    return JSON(o);
}

GuestCloudState GuestCloudState::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    GuestCloudState state;
    state.enabled = r.boolean(kEnabled);
    state.guestID = r.optionalString(kGuestID);
    state.expired = r.boolean(kExpired);
    state.retiredReason = r.optionalString(kRetiredReason);
    // A null pointer means there is nothing to read and leaves transition empty. A transition that
    // is present must decode completely, since an error inside it ends the reading of the whole
    // state.
    if (const JSON* transition = r.optional(kTransition))
        state.transition = GuestCloudTransition::fromJSON(*transition, r.pathOf(kTransition));
    return state;
}

// The optional transitions compare equal when both are empty, differ when only one is set, and
// otherwise use the transition's own operator== above.
bool operator==(const GuestCloudState& a, const GuestCloudState& b)
{
    return a.enabled == b.enabled && sameText(a.guestID, b.guestID) && a.expired == b.expired &&
           sameText(a.retiredReason, b.retiredReason) && a.transition == b.transition;
}

} // namespace veltrum
