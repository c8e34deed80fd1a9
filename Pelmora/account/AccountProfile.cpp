/*
 * Decodes the signed-in account's record, including its nested capabilities, and compares two such
 * records. Fields are filled into a local value that is returned only after every read has
 * succeeded, so a caller never receives a half-read profile.
 */
#include "account/AccountProfile.h"

#include "sync/SyncCoding.h"

namespace pelmora {

using veltrum::JSON;
using veltrum::JSONReader;

AccountProfile::Capabilities AccountProfile::Capabilities::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    Capabilities c;
    c.sync = r.boolean(QStringLiteral("sync"));
    c.exportData = veltrum::SyncCoding::optionalBool(r, QStringLiteral("export"));
    c.syncAccountBinding = veltrum::SyncCoding::optionalBool(r, QStringLiteral("sync_account_binding"));
    c.profileRead = veltrum::SyncCoding::optionalBool(r, QStringLiteral("profile_read"));
    c.profileWrite = veltrum::SyncCoding::optionalBool(r, QStringLiteral("profile_write"));
    return c;
}

AccountProfile AccountProfile::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    AccountProfile p;
    p.id = r.string(QStringLiteral("id"));
    p.email = r.string(QStringLiteral("email"));
    p.createdAt = r.string(QStringLiteral("created_at"));
    p.hasPassword = r.boolean(QStringLiteral("has_password"));
    p.sessionId = r.string(QStringLiteral("session_id"));
    p.sessionVerifiedAt = r.optionalString(QStringLiteral("session_verified_at"));
    p.termsUpdateRequired = veltrum::SyncCoding::optionalBool(r, QStringLiteral("terms_update_required"));
    p.requiredTermsVersion = r.optionalString(QStringLiteral("required_terms_version"));
    const QString capabilities = QStringLiteral("capabilities");
    // The nested object gets a reader of its own, started at the path of "capabilities", so a
    // problem with "sync" is placed inside that object and not at the top level.
    p.capabilities = Capabilities::fromJSON(r.required(capabilities), r.pathOf(capabilities));
    return p;
}

bool operator==(const AccountProfile& a, const AccountProfile& b)
{
    using veltrum::SyncCoding::sameText;
    // Texts go through sameText() because QString's own comparison works on code units and would
    // tell a composed é from a decomposed one. For the optional flag, absent and false are
    // different. A field added to the profile must be added here too, as this operator is not
    // defaulted.
    return sameText(a.id, b.id) && sameText(a.email, b.email) && sameText(a.createdAt, b.createdAt) &&
           a.hasPassword == b.hasPassword && sameText(a.sessionId, b.sessionId) &&
           sameText(a.sessionVerifiedAt, b.sessionVerifiedAt) && a.termsUpdateRequired == b.termsUpdateRequired &&
           sameText(a.requiredTermsVersion, b.requiredTermsVersion) && a.capabilities == b.capabilities;
}

} // namespace pelmora
