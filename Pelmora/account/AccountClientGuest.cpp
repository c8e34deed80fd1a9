// The guest cloud session: provisioning it with this computer's key, reading its profile, the requester the
// sync pass speaks through for it, and forgetting it.
//
// The guest token and the provisioning key are secrets: nothing here logs them or puts them into an error.

#include "account/AccountClient.h"
#include "support/Text.h"
#include "syncstore/SyncRequester.h"

#include <QPointer>

#include <cerrno>
#include <sys/random.h>

namespace pelmora {

using veltrum::JSON;

namespace {

constexpr qsizetype kGuestKeyBytes = 32;
const QString kGuestConsentVersion = QStringLiteral("guest-upload-v1");
const QString kGuestDefaultTerms = QStringLiteral("v2");

AccountFailure guestFailure(const char* code)
{
    return AccountFailure(QString::fromLatin1(code));
}

bool sameGuestAccount(const QString& a, const QString& b)
{
    return veltrum::Text::lowerLocaleFree(a) == veltrum::Text::lowerLocaleFree(b);
}

// The header every request under the guest session carries.
AccountClient::Headers guestIdentityHeaders()
{
    return {{QStringLiteral("X-Pelmora-Identity"), QStringLiteral("guest")}};
}

// A requester's body: its JSON object; an array goes without a body, anything else fails before sending.
std::optional<JSON::Object> guestRequestBody(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    JSON parsed = JSON::parse(*body); // its error is the caller's, and nothing is sent
    if (JSON::Object* members = parsed.object())
        return std::move(*members);
    if (parsed.type() == JSON::Type::array)
        return std::nullopt;
    throw veltrum::JSONError(veltrum::JSONError::Kind::typeMismatch, QString(),
                             QStringLiteral("a request body is a JSON object or array"));
}

} // namespace

// Speaks for one guest session. Holds the client weakly: a requester kept past the client fails like one
// whose guest session was dropped. Called on the main thread, where the sync runner awaits it; the client
// it calls into belongs to that thread.
class AccountGuestRequester final : public veltrum::SyncRequester {
public:
    AccountGuestRequester(AccountClient* client, AccountClient::GuestBinding binding)
        : m_client(client), m_binding(std::move(binding))
    {
    }

    QCoro::Task<QByteArray> request(QString path, QString method, std::optional<QByteArray> body) override
    {
        if (!m_client)
            throw guestFailure("account_context_mismatch");
        co_return co_await m_client->guestRequest(m_binding, std::move(path), std::move(method), std::move(body));
    }

private:
    const QPointer<AccountClient> m_client;
    const AccountClient::GuestBinding m_binding;
};

std::optional<QByteArray> AccountClient::systemRandomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // Not QRandomGenerator::system(): it cannot tell us when the kernel had nothing to give.
    const ssize_t read = ::getrandom(bytes.data(), size_t(count), 0);
    if (read != ssize_t(count))
        return std::nullopt;
    return bytes;
}

void AccountClient::storeCredentials(const AccountCredentials& next)
{
    m_credentials->write(next); // a refusal leaves everything as it was
    m_saved = next;
}

void AccountClient::dropGuest(bool tokenOnly)
{
    AccountCredentials next = m_saved;
    if (tokenOnly && next.guest)
        next.guest->token.reset();
    else if (!tokenOnly)
        next.guest.reset();
    storeCredentials(next);
    ++m_guestGeneration;
    setGuestProfile(std::nullopt);
    // Only a dropped guest forgets that its terms were out of date; a new token is for the same terms.
    if (!tokenOnly)
        setGuestTermsUpdateRequired(false);
}

void AccountClient::forgetGuestCredentials()
{
    dropGuest(false);
}

QCoro::Task<GuestProfile> AccountClient::provisionGuest(bool replacingExpired, bool reviewingTerms)
{
    const QPointer<AccountClient> self(this);
    if (!m_restored) {
        m_saved = m_credentials->readForSignIn(); // a failure leaves the client unrestored
        m_restored = true;
    }
    if (replacingExpired)
        dropGuest(false);

    if (m_saved.guest && m_saved.guest->token) {
        std::optional<AccountFailure> refused;
        try {
            GuestProfile live = co_await refreshGuest();
            if (!reviewingTerms) {
                if (live.termsUpdateRequired == true)
                    throw guestFailure("terms_update_required");
                co_return live;
            }
        } catch (const AccountFailure& failure) {
            if (failure.code != QLatin1String("session_expired") && failure.code != QLatin1String("session_revoked"))
                throw;
            refused = failure;
        }
        if (!self)
            throw guestFailure("guest_provision_conflict");
        // The service ended the session: provision again with the same key, which names the same account.
        if (refused)
            dropGuest(true);
    }

    const JSON::Object policy =
        co_await request(QStringLiteral("/auth/policy"), QStringLiteral("GET"), std::nullopt, std::nullopt, false);
    if (!self)
        throw guestFailure("guest_provision_conflict");
    const JSON capabilityMember = policy.value(QStringLiteral("capabilities"));
    const JSON::Object capabilities = capabilityMember.object() ? *capabilityMember.object() : JSON::Object();
    if (capabilities.value(QStringLiteral("guest_sync")).boolean() != true)
        throw guestFailure("guest_upgrade_required");
    std::optional<QString> consent = policy.value(QStringLiteral("guest_consent_version")).string();
    if (!consent)
        consent = capabilities.value(QStringLiteral("guest_consent_version")).string();
    if (consent != kGuestConsentVersion)
        throw guestFailure("guest_version_required");
    const QString termsVersion = policy.value(QStringLiteral("terms_version")).string().value_or(kGuestDefaultTerms);

    if (m_saved.guest && m_saved.guest->accountID && m_saved.guest->termsVersion != termsVersion && !reviewingTerms) {
        setGuestTermsUpdateRequired(true);
        throw guestFailure("terms_update_required");
    }

    if (!m_saved.guest) {
        const RandomSource& source = m_randomSource ? m_randomSource : RandomSource(&AccountClient::systemRandomBytes);
        const std::optional<QByteArray> random = source(kGuestKeyBytes);
        if (!random || random->size() != kGuestKeyBytes)
            throw guestFailure("secure_storage_unavailable");
        AccountCredentials next = m_saved;
        next.guest = GuestCredentials{QString::fromLatin1(random->toBase64(QByteArray::Base64UrlEncoding |
                                                                           QByteArray::OmitTrailingEquals)),
                                      std::nullopt, std::nullopt, std::nullopt};
        // Stored before the service hears of it: whatever happens to the reply, the next attempt sends the same
        // key and gets the same guest account back.
        storeCredentials(next);
    }

    const QString key = m_saved.guest->provisioningKey;
    const qint64 guestGeneration = m_guestGeneration;
    const std::optional<QString> knownAccount = m_saved.guest->accountID;

    JSON::Object body;
    body.insert(QStringLiteral("platform"), JSON(QStringLiteral("linux")));
    body.insert(QStringLiteral("device_name"), JSON(deviceName()));
    body.insert(QStringLiteral("terms_version"), JSON(termsVersion));
    body.insert(QStringLiteral("consent_version"), JSON(kGuestConsentVersion));
    body.insert(QStringLiteral("upload_consent"), JSON(true));
    body.insert(QStringLiteral("provisioning_key"), JSON(key));
    const JSON::Object reply = co_await request(QStringLiteral("/guest/sessions"), QStringLiteral("POST"),
                                                std::move(body), std::nullopt, false);

    // A session made for a key or a guest we no longer hold must not be stored.
    if (!self || m_guestGeneration != guestGeneration || !m_saved.guest || m_saved.guest->provisioningKey != key)
        throw guestFailure("guest_provision_conflict");
    const std::optional<QString> accountID = reply.value(QStringLiteral("account_id")).string();
    const std::optional<QString> token = reply.value(QStringLiteral("session_token")).string();
    const std::optional<QString> kind = reply.value(QStringLiteral("kind")).string();
    if (!accountID || !token || kind != QLatin1String("guest"))
        throw guestFailure("guest_provision_conflict");
    const QString lowered = veltrum::Text::lowerLocaleFree(*accountID);
    if (knownAccount && *knownAccount != lowered)
        throw guestFailure("guest_provision_conflict");

    AccountCredentials next = m_saved;
    next.guest->accountID = lowered;
    next.guest->token = *token;
    next.guest->termsVersion = termsVersion;
    // A refused write keeps only the key: the next attempt sends it again and the service knows it.
    storeCredentials(next);

    co_return co_await refreshGuest();
}

QCoro::Task<GuestProfile> AccountClient::refreshGuest()
{
    if (!m_saved.guest || !m_saved.guest->token || !m_saved.guest->accountID)
        throw guestFailure("guest_credentials_missing");
    const QString token = *m_saved.guest->token;
    const QString accountID = *m_saved.guest->accountID;
    const qint64 guestGeneration = m_guestGeneration;
    const QPointer<AccountClient> self(this);

    const JSON::Object reply = co_await request(QStringLiteral("/guest/me"), QStringLiteral("GET"), std::nullopt,
                                                token, true, accountID, guestIdentityHeaders());
    GuestProfile profile = GuestProfile::fromJSON(JSON(reply));
    if (!self || m_guestGeneration != guestGeneration || !m_saved.guest || m_saved.guest->token != token ||
        profile.kind != QLatin1String("guest") || !sameGuestAccount(profile.id, accountID))
        throw guestFailure("account_context_mismatch");

    setGuestProfile(profile);
    setGuestTermsUpdateRequired(profile.termsUpdateRequired.value_or(false));
    co_return profile;
}

std::shared_ptr<veltrum::SyncRequester> AccountClient::guestSyncRequester(const QString& accountID)
{
    const std::optional<GuestCredentials>& guest = m_saved.guest;
    if (!guest || !guest->token || !guest->accountID || !sameGuestAccount(*guest->accountID, accountID))
        throw guestFailure("guest_credentials_missing");
    return std::make_shared<AccountGuestRequester>(this, GuestBinding{accountID, *guest->token, m_guestGeneration});
}

QCoro::Task<QByteArray> AccountClient::guestRequest(GuestBinding binding, QString path, QString method,
                                                    std::optional<QByteArray> body)
{
    const std::optional<GuestCredentials>& guest = m_saved.guest;
    if (m_guestGeneration != binding.guestGeneration || !guest || guest->token != binding.token || !guest->accountID ||
        !sameGuestAccount(*guest->accountID, binding.accountID))
        throw guestFailure("account_context_mismatch");
    std::optional<JSON::Object> object = guestRequestBody(body);

    const QPointer<AccountClient> self(this);
    // The guest token goes along explicitly: the service's verdict on it never touches the member session.
    Reply reply = co_await exchange(std::move(path), std::move(method), std::move(object), binding.token, true,
                                    binding.accountID, guestIdentityHeaders());
    // A reply to a guest session that has been dropped or renewed since must not reach the data.
    if (!self || m_guestGeneration != binding.guestGeneration || !m_saved.guest ||
        m_saved.guest->token != binding.token)
        throw guestFailure("account_context_mismatch");
    co_return reply.objectBytes.value_or(QByteArrayLiteral("{}"));
}

} // namespace pelmora
