#include "state/StateRules.h"

#include "storage/DatabaseError.h"
#include "storage/SpaceIdentity.h"

namespace pelmora::StateRules {

bool canEdit(const EditConditions& c)
{
    return c.loaded && !c.isLoading && !c.isTerminating && !c.isImporting && !c.isSwitchingAccount &&
           !c.guestTransferPending;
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
        return unavailableSpaceKey;
    }
}

} // namespace pelmora::StateRules
