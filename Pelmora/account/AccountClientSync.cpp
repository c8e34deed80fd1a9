// The requesters through which the sync pass and the account export speak for the signed-in session, and
// only for the session they were made in.

#include "account/AccountClient.h"
#include "support/Text.h"
#include "syncstore/SyncRequester.h"

#include <QPointer>

namespace pelmora {

using veltrum::JSON;

namespace {

AccountFailure contextMismatch()
{
    return AccountFailure(QStringLiteral("account_context_mismatch"));
}

bool sameAccountID(const QString& a, const QString& b)
{
    return veltrum::Text::lowerLocaleFree(a) == veltrum::Text::lowerLocaleFree(b);
}

} // namespace

// Speaks for one session of one account. Holds the client weakly: a requester kept past the client fails
// like one whose session has ended. Called on the main thread, where the sync runner awaits it; the client
// it calls into belongs to that thread.
class AccountSessionRequester final : public veltrum::SyncRequester {
public:
    AccountSessionRequester(AccountClient* client, AccountClient::SessionBinding binding)
        : m_client(client), m_binding(std::move(binding))
    {
    }

    QCoro::Task<QByteArray> request(QString path, QString method, std::optional<QByteArray> body) override
    {
        if (!m_client)
            throw contextMismatch();
        co_return co_await m_client->sessionRequest(m_binding, std::move(path), std::move(method), std::move(body));
    }

private:
    const QPointer<AccountClient> m_client;
    const AccountClient::SessionBinding m_binding;
};

std::shared_ptr<veltrum::SyncRequester> AccountClient::syncRequester(const QString& accountID)
{
    // Every "unauthorized" condition goes before the capability: an account we are not signed in to has no
    // capabilities to speak of.
    if (!m_profile || !sameAccountID(m_profile->id, accountID) || m_expired || m_pendingLogout || !m_saved.active)
        throw AccountFailure::unauthorized();
    if (m_profile->capabilities.syncAccountBinding != true)
        throw AccountFailure(QStringLiteral("client_update_required"));
    return std::make_shared<AccountSessionRequester>(this, SessionBinding{accountID, *m_saved.active, m_generation});
}

bool AccountClient::bindingHolds(const SessionBinding& binding, bool account) const
{
    if (m_generation != binding.generation || m_saved.active != binding.token)
        return false;
    if (!account)
        return true;
    return m_profile && sameAccountID(m_profile->id, binding.accountID) && !m_expired;
}

QCoro::Task<QByteArray> AccountClient::sessionRequest(SessionBinding binding, QString path, QString method,
                                                      std::optional<QByteArray> body)
{
    if (!bindingHolds(binding, true))
        throw contextMismatch();
    std::optional<JSON::Object> object;
    if (body) {
        JSON parsed = JSON::parse(*body); // its error is the caller's, and nothing is sent
        if (JSON::Object* members = parsed.object())
            object = std::move(*members);
        else if (parsed.type() != JSON::Type::array)
            throw veltrum::JSONError(veltrum::JSONError::Kind::typeMismatch, QString(),
                                     QStringLiteral("a request body is a JSON object or array"));
    }

    const QPointer<AccountClient> self(this);
    // The token goes along explicitly, so the service's verdict on it never marks the stored session expired
    // from here.
    Reply reply = co_await exchange(std::move(path), std::move(method), std::move(object), binding.token, true,
                                    binding.accountID, {});
    // A reply to a session that has ended since must not reach the data, even if the service applied it.
    if (!self || !bindingHolds(binding, false))
        throw contextMismatch();
    // The bytes as the service sent them: the export saves them unchanged, and the sync pass reads the same
    // values either way.
    co_return reply.objectBytes.value_or(QByteArrayLiteral("{}"));
}

} // namespace pelmora
