#pragma once

#include "platform/BundleInfo.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace pelmora {

// Where updates are announced and the key their signatures are checked with, from "SUFeedURL" and
// "SUPublicEDKey".
struct UpdateConfiguration {
    QUrl feedURL;
    QString publicKey; // Base64 of a 32-byte Ed25519 public key, trimmed

    // Nothing unless the feed is an https address with a host (plain http only on this computer's loopback
    // names) and the key is standard, padded Base64 of exactly 32 bytes.
    static std::optional<UpdateConfiguration> fromInfo(const BundleInfo& info);

    friend bool operator==(const UpdateConfiguration&, const UpdateConfiguration&) = default;
};

} // namespace pelmora
