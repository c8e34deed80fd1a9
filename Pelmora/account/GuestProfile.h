#pragma once

#include "account/AccountProfile.h"

namespace pelmora {

// The anonymous guest identity as the service describes it ("/guest/me"); decoded as strictly as
// AccountProfile.
struct GuestProfile {
    QString id;
    QString kind;
    QString sessionId;
    AccountProfile::Capabilities capabilities;
    std::optional<bool> termsUpdateRequired;

    static GuestProfile fromJSON(const veltrum::JSON& json, const QString& path = QString());
    friend bool operator==(const GuestProfile& a, const GuestProfile& b);
};

} // namespace pelmora
