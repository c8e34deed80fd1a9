#pragma once

#include "support/Instant.h"

#include <QString>

namespace pelmora {

// An e-mailed code challenge, held by the account screens while the user types the code. Never stored.
struct AccountChallenge {
    QString id;                // "challenge_id"
    QString secret;            // "flow_secret", sent back with the code
    veltrum::Instant resendAt; // from when a new code may be asked for
};

} // namespace pelmora
