/*
 * Decides from plain values whether editing and backup export are allowed, why an edit is refused,
 * and which key names the data space. canEdit and editRefusal test the same six conditions, so a
 * new one must go into both, or an edit could be refused without a reason.
 */
#include "state/StateRules.h"

#include "storage/DatabaseError.h"
#include "storage/SpaceIdentity.h"

namespace pelmora::StateRules {

bool canEdit(const EditConditions& c)
{
    return c.loaded && !c.isLoading && !c.isTerminating && !c.isImporting && !c.isSwitchingAccount &&
           !c.guestTransferPending;
}

std::optional<QString> editRefusal(const EditConditions& c)
{
    if (!c.loaded || c.isLoading)
        return QStringLiteral("Your tasks are not loaded yet.");
    // Order decides between reasons: an import during a quit reports the quit.
    if (c.isTerminating)
        return QStringLiteral("Pelmora is quitting.");
    if (c.isImporting)
        return QStringLiteral("Your data is being replaced by another import or restore.");
    if (c.isSwitchingAccount)
        return QStringLiteral("The account is being switched.");
    if (c.guestTransferPending)
        return QStringLiteral("Your cloud copy is being moved into your account.");
    return std::nullopt;
}

bool canExportBackup(const EditConditions& c)
{
    return c.loaded && !c.isLoading && !c.isImporting && !c.isSwitchingAccount;
}

QString dataSpaceKey(const std::optional<QString>& activeID, const std::optional<QString>& activeOrigin)
{
    if (!activeID || !activeOrigin)
        return localSpaceKey;
    try {
        return veltrum::SpaceIdentity::account(*activeID, *activeOrigin).key();
    } catch (const veltrum::DatabaseError&) {
        // Refused ids get a key of their own, so that space is not taken for the local one.
        return unavailableSpaceKey;
    }
}

} // namespace pelmora::StateRules
