#pragma once

#include <QString>

namespace pelmora {

// The guest copy a registration takes over, as it stood just before; sent as "guest_id" and
// "source_revision". Never stored.
struct GuestUpgradeProof {
    QString guestID;
    QString sourceRevision;
};

} // namespace pelmora
