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
    return QString();
}

std::optional<GuestCloudTransition::Phase> fromRawValue(const QString& text)
{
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
    JSON::Object map;
    for (auto it = idMap.cbegin(); it != idMap.cend(); ++it)
        map.insert(it.key(), JSON(it.value()));
    o.insert(kIdMap, JSON(map));
    return JSON(o);
}

GuestCloudTransition GuestCloudTransition::fromJSON(const JSON& json, const QString& path)
{
    const JSON::Object& o = object(json, path);
    GuestCloudTransition transition;
    transition.operationID = requiredString(o, kOperationID, path);
    transition.guestID = requiredString(o, kGuestID, path);
    transition.accountID = requiredString(o, kAccountID, path);
    transition.sourceRevision = requiredString(o, kSourceRevision, path);
    const QString phasePath = join(path, kPhase);
    const QString phaseText = string(required(o, kPhase, path), phasePath);
    const auto phase = GuestCloudPhaseRaw::fromRawValue(phaseText);
    if (!phase)
        throw JSONError(JSONError::Kind::invalidValue, phasePath,
                        QStringLiteral("unknown phase \"%1\"").arg(phaseText));
    transition.phase = *phase;
    const QString mapPath = join(path, kIdMap);
    const JSON::Object& map = object(required(o, kIdMap, path), mapPath);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        transition.idMap.insert(it.key(), string(it.value(), join(mapPath, it.key())));
    return transition;
}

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
    if (transition)
        o.insert(kTransition, transition->toJSON());
    return JSON(o);
}

GuestCloudState GuestCloudState::fromJSON(const JSON& json, const QString& path)
{
    const JSON::Object& o = object(json, path);
    GuestCloudState state;
    state.enabled = requiredBool(o, kEnabled, path);
    state.guestID = optionalString(o, kGuestID, path);
    state.expired = requiredBool(o, kExpired, path);
    state.retiredReason = optionalString(o, kRetiredReason, path);
    if (const JSON* transition = optional(o, kTransition))
        state.transition = GuestCloudTransition::fromJSON(*transition, join(path, kTransition));
    return state;
}

bool operator==(const GuestCloudState& a, const GuestCloudState& b)
{
    return a.enabled == b.enabled && sameText(a.guestID, b.guestID) && a.expired == b.expired &&
           sameText(a.retiredReason, b.retiredReason) && a.transition == b.transition;
}

} // namespace veltrum
