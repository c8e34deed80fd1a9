/*
 * Decodes a guest's profile from JSON and compares two profiles, leaving the capabilities to the
 * decoder and equality of AccountProfile::Capabilities.
 */
#include "account/GuestProfile.h"

#include "sync/SyncCoding.h"

namespace pelmora {

GuestProfile GuestProfile::fromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSONReader r(json, path);
    GuestProfile p;
    p.id = r.string(QStringLiteral("id"));
    p.kind = r.string(QStringLiteral("kind"));
    p.sessionId = r.string(QStringLiteral("session_id"));
    const QString capabilities = QStringLiteral("capabilities");
    // The nested decoder gets the path of the member, not that of the whole profile.
    p.capabilities = AccountProfile::Capabilities::fromJSON(r.required(capabilities), r.pathOf(capabilities));
    p.termsUpdateRequired = veltrum::SyncCoding::optionalBool(r, QStringLiteral("terms_update_required"));
    return p;
}

bool operator==(const GuestProfile& a, const GuestProfile& b)
{
    using veltrum::SyncCoding::sameText;
    // The flag is an optional: unset equals unset, but unset and false make two different
    // profiles.
    return sameText(a.id, b.id) && sameText(a.kind, b.kind) && sameText(a.sessionId, b.sessionId) &&
           a.capabilities == b.capabilities && a.termsUpdateRequired == b.termsUpdateRequired;
}

} // namespace pelmora
