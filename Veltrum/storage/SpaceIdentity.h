#pragma once

#include <QString>
#include <optional>

namespace veltrum {

// Names a data space: the device's local space (both fields absent) or an account space on a service
// origin, both in canonical form. Decides where the space's database lives.
struct SpaceIdentity {
    // Lower case in an account identity.
    std::optional<QString> accountID;
    // "https://host" or "http://loopback", lower case, port only when not the scheme's default.
    std::optional<QString> origin;

    static SpaceIdentity local() { return {}; }

    // Checks an account id and a service origin and brings them into canonical form; every refusal is
    // DatabaseError::identityMismatch. The origin text is parsed here, strictly, not by a URL library.
    static SpaceIdentity account(const QString& accountID, const QString& origin);

    // "local", or the SHA-256 hex of origin + "\n" + account id.
    QString key() const;
    // root + "/data-v3/spaces/" + key + "/space.sqlite3".
    QString databaseURL(const QString& root) const;

    bool operator==(const SpaceIdentity&) const = default;
};

} // namespace veltrum
