// Claims: the signed-in account takes over the guest cloud copy. Every receipt handed back has been checked
// to be the receipt of the caller's transfer, so a reply about another transfer never moves one forward.

#include "account/AccountClient.h"
#include "support/Text.h"

#include <QPointer>

namespace pelmora {

using veltrum::JSON;
using veltrum::GuestCloudTransition;

namespace {

AccountFailure claimFailure(const char* code)
{
    return AccountFailure(QString::fromLatin1(code));
}

// The transfer's ids were lower-cased when it was made; only the operation id is lower-cased on both sides,
// so a transfer holding upper-case guest or account ids never matches.
bool receiptBelongsTo(const GuestClaimReceipt& receipt, const GuestCloudTransition& transition)
{
    using veltrum::Text::lowerLocaleFree;
    return lowerLocaleFree(receipt.operationId) == lowerLocaleFree(transition.operationID) &&
           lowerLocaleFree(receipt.guestId) == transition.guestID &&
           lowerLocaleFree(receipt.accountId) == transition.accountID &&
           receipt.sourceRevision == transition.sourceRevision &&
           (receipt.status == QLatin1String("committed") || receipt.status == QLatin1String("acknowledged"));
}

} // namespace

bool AccountClient::claimContextHolds(const QString& accountID) const
{
    return m_profile && veltrum::Text::lowerLocaleFree(m_profile->id) == accountID && !m_expired &&
           !m_pendingLogout && m_saved.active;
}

QCoro::Task<GuestClaimReceipt> AccountClient::memberClaimRequest(QString path, GuestCloudTransition transition,
                                                                 QString method, std::optional<JSON::Object> body,
                                                                 Headers headers)
{
    if (!claimContextHolds(transition.accountID))
        throw claimFailure("account_context_mismatch");
    const QString token = *m_saved.active;
    const qint64 generation = m_generation;
    const QPointer<AccountClient> self(this);

    // The member token goes along explicitly: a refusal of it here does not mark the session expired.
    const JSON::Object reply = co_await request(std::move(path), std::move(method), std::move(body), token, true,
                                                transition.accountID, std::move(headers));
    // A sign-out or another sign-in meanwhile: whatever the service answered, it was not for this session.
    if (!self || m_generation != generation || m_saved.active != token)
        throw claimFailure("account_context_mismatch");

    GuestClaimReceipt receipt = GuestClaimReceipt::fromJSON(JSON(reply));
    if (!receiptBelongsTo(receipt, transition))
        throw claimFailure("guest_claim_conflict");
    co_return receipt;
}

QCoro::Task<GuestClaimReceipt> AccountClient::claimGuest(GuestCloudTransition transition)
{
    const std::optional<GuestCredentials>& guest = m_saved.guest;
    if (!guest || !guest->accountID || veltrum::Text::lowerLocaleFree(*guest->accountID) != transition.guestID)
        throw claimFailure("guest_credentials_missing");
    // The claim cannot be sent without a usable member session, so the guest session is not touched for it.
    if (!claimContextHolds(transition.accountID))
        throw claimFailure("account_context_mismatch");

    const QPointer<AccountClient> self(this);
    co_await provisionGuest(false, false);
    if (!self)
        throw claimFailure("account_context_mismatch");
    // The token stored now, which provisioning may just have renewed.
    if (!m_saved.guest || !m_saved.guest->token)
        throw claimFailure("guest_credentials_missing");

    JSON::Object body;
    body.insert(QStringLiteral("operation_id"), JSON(transition.operationID));
    body.insert(QStringLiteral("guest_id"), JSON(transition.guestID));
    body.insert(QStringLiteral("source_revision"), JSON(transition.sourceRevision));
    Headers headers;
    headers.insert(QStringLiteral("X-Pelmora-Guest-Authorization"), QStringLiteral("Bearer ") + *m_saved.guest->token);
    co_return co_await memberClaimRequest(QStringLiteral("/guest/claims"), std::move(transition),
                                          QStringLiteral("POST"), std::move(body), std::move(headers));
}

QCoro::Task<GuestClaimReceipt> AccountClient::guestClaimReceipt(GuestCloudTransition transition)
{
    // The operation id is ours, but it lands in the path: encoded, it names exactly one segment.
    const QString path = QStringLiteral("/guest/claims/") + pathSegment(transition.operationID);
    co_return co_await memberClaimRequest(path, std::move(transition), QStringLiteral("GET"), std::nullopt, {});
}

QCoro::Task<void> AccountClient::acknowledgeGuestClaim(GuestCloudTransition transition)
{
    const QString path = QStringLiteral("/guest/claims/") + pathSegment(transition.operationID) + QStringLiteral("/ack");
    co_await memberClaimRequest(path, std::move(transition), QStringLiteral("POST"), JSON::Object(), {});
}

} // namespace pelmora
