/*
 * Converts the account credentials to the JSON bytes a credential store keeps, and back. encode()
 * serialises what toJSON() builds, while decode() parses the bytes and passes them to fromJSON();
 * the guest part goes through its own pair of conversions in both directions. No error is caught
 * here, so a failed parse or conversion reaches the caller, which in AccountCredentialVault
 * reports it as secure_storage_unavailable.
 */
#include "account/AccountCredentials.h"

#include "sync/SyncCoding.h"

namespace pelmora {

using veltrum::JSON;
using veltrum::JSONReader;
using veltrum::SyncCoding::putOptional;
using veltrum::SyncCoding::sameText;

namespace {

// Writing and reading share these names, and stored documents contain them: after a rename, a
// value saved under the old name is no longer found.
const QString kGuestProvisioningKey = QStringLiteral("provisioningKey");
const QString kGuestAccountID = QStringLiteral("accountID");
const QString kGuestToken = QStringLiteral("token");
const QString kGuestTermsVersion = QStringLiteral("termsVersion");
const QString kCredentialsActive = QStringLiteral("active");
const QString kCredentialsEmail = QStringLiteral("email");
const QString kCredentialsPending = QStringLiteral("pending");
const QString kCredentialsGuest = QStringLiteral("guest");

} // namespace

JSON GuestCredentials::toJSON() const
{
    JSON::Object o;
    o.insert(kGuestProvisioningKey, JSON(provisioningKey));
    putOptional(o, kGuestAccountID, accountID);
    putOptional(o, kGuestToken, token);
    putOptional(o, kGuestTermsVersion, termsVersion);
    return JSON(std::move(o));
}

GuestCredentials GuestCredentials::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    GuestCredentials g;
    // The only guest member not read as optional; the account, token and terms version may each be
    // missing.
    g.provisioningKey = r.string(kGuestProvisioningKey);
    g.accountID = r.optionalString(kGuestAccountID);
    g.token = r.optionalString(kGuestToken);
    g.termsVersion = r.optionalString(kGuestTermsVersion);
    return g;
}

bool operator==(const GuestCredentials& a, const GuestCredentials& b)
{
    return sameText(a.provisioningKey, b.provisioningKey) && sameText(a.accountID, b.accountID) &&
           sameText(a.token, b.token) && sameText(a.termsVersion, b.termsVersion);
}

JSON AccountCredentials::toJSON() const
{
    JSON::Object o;
    putOptional(o, kCredentialsActive, active);
    putOptional(o, kCredentialsEmail, email);
    JSON::Array tokens;
    tokens.reserve(pending.size());
    // Order matters: finishPendingLogout() ends the first token first, so a queue of A, B must
    // come back as A, B.
    for (const QString& token : pending)
        tokens.append(JSON(token));
    o.insert(kCredentialsPending, JSON(std::move(tokens)));
    // Without a guest the member is left out entirely, whereas the pending list is written even
    // when empty.
    if (guest)
        o.insert(kCredentialsGuest, guest->toJSON());
    return JSON(std::move(o));
}

AccountCredentials AccountCredentials::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    AccountCredentials c;
    c.active = r.optionalString(kCredentialsActive);
    c.email = r.optionalString(kCredentialsEmail);
    c.pending = r.list<QString>(kCredentialsPending, &JSONReader::asString);
    // A null pointer leaves the guest unset, which differs from a guest with empty fields.
    if (const JSON* guest = r.optional(kCredentialsGuest))
        c.guest = GuestCredentials::fromJSON(*guest, r.pathOf(kCredentialsGuest));
    return c;
}

QByteArray AccountCredentials::encode() const
{
    return toJSON().data();
}

AccountCredentials AccountCredentials::decode(const QByteArray& data)
{
    return fromJSON(JSON::parse(data));
}

bool operator==(const AccountCredentials& a, const AccountCredentials& b)
{
    // Two unset guests compare equal, and a set one never equals an unset one.
    return sameText(a.active, b.active) && sameText(a.email, b.email) &&
           veltrum::SyncCoding::sameTexts(a.pending, b.pending) && a.guest == b.guest;
}

} // namespace pelmora
