#pragma once

#include "support/Json.h"

#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <optional>

namespace veltrum {

// One transfer of the guest cloud copy into a signed-in account.
struct GuestCloudTransition {
    enum class Phase {
        preparing,   // recorded and saved; the service may or may not have accepted the claim
        committed,   // the service confirmed the claim; idMap holds its id map
        targetSaved, // the receiving space is written; only the acknowledgement is left
    };

    QString operationID; // lower-case UUID, the same in every request about this transfer
    QString guestID;
    QString accountID;
    QString sourceRevision;
    Phase phase = Phase::preparing;
    QMap<QString, QString> idMap;

    GuestCloudTransition() = default;
    // Lower-cases the guest and account ids; decoding keeps them as read.
    GuestCloudTransition(QString operationID, const QString& guestID, const QString& accountID, QString sourceRevision,
                         Phase phase, QMap<QString, QString> idMap);

    JSON toJSON() const;
    static GuestCloudTransition fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const GuestCloudTransition& a, const GuestCloudTransition& b);
};

namespace GuestCloudPhaseRaw {
QString rawValue(GuestCloudTransition::Phase phase);
// Exact, case-sensitive match of "preparing", "committed" or "targetSaved".
std::optional<GuestCloudTransition::Phase> fromRawValue(const QString& text);
} // namespace GuestCloudPhaseRaw

inline size_t qHash(GuestCloudTransition::Phase phase, size_t seed = 0) noexcept
{
    return ::qHash(GuestCloudPhaseRaw::rawValue(phase), seed);
}

// Cloud saving without signing in, for one service origin. The default value is the all-off state.
struct GuestCloudState {
    bool enabled = false;
    std::optional<QString> guestID;
    bool expired = false;                 // the service reported "guest_expired"
    std::optional<QString> retiredReason; // "migrated" after "guest_migrated"
    std::optional<GuestCloudTransition> transition;

    JSON toJSON() const;
    static GuestCloudState fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const GuestCloudState& a, const GuestCloudState& b);
};

} // namespace veltrum
