// The account client's session after a launch: reading the stored credentials, ending the sign-outs the
// service has not heard of yet, and loading the account profile of the stored session.

#include "account/AccountClient.h"
#include "platform/L10n.h"
#include "state/AccountAccess.h"
#include "state/AccountMessages.h"
#include "support/Text.h"

#include <QPointer>

namespace pelmora {

using veltrum::JSON;

namespace {

// The service no longer knows the session: its sign-out is as good as done.
bool sessionAlreadyEnded(const QString& code)
{
    return code == QLatin1String("session_expired") || code == QLatin1String("session_revoked") ||
           code == QLatin1String("account_disabled") || code == QLatin1String("unauthorized");
}

// The sentence for whatever an operation threw.
QString sentenceForFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return AccountClient::message(known);
    } catch (...) {
        return L10n::tr(AccountMessages::defaultSentence());
    }
}

} // namespace

QCoro::Task<void> AccountClient::restore()
{
    if (m_restored || !m_origin)
        co_return;
    AccountCredentials stored;
    try {
        stored = m_credentials->read();
    } catch (...) {
        // Left unrestored: the next restore() reads again.
        setMessage(sentenceForFailure(std::current_exception()));
        co_return;
    }
    m_saved = stored;
    setLastEmail(stored.email.value_or(QString()));
    m_restored = true;
    setPendingLogout(!stored.pending.isEmpty());
    co_await refresh();
}

QCoro::Task<void> AccountClient::refresh()
{
    // A second caller does not wait for the running refresh.
    if (m_refreshing || !m_restored)
        co_return;
    m_refreshing = true;
    const QPointer<AccountClient> self(this);

    std::exception_ptr failure;
    try {
        co_await finishPendingLogout();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The profile is not loaded while sign-outs are still owed.
        setMessage(sentenceForFailure(failure));
        m_refreshing = false;
        co_return;
    }

    if (m_saved.active) {
        try {
            co_await loadProfile();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            setMessage(sentenceForFailure(failure));
    }
    m_refreshing = false;
}

QCoro::Task<void> AccountClient::finishPendingLogout()
{
    if (m_revoking)
        throw AccountFailure(QStringLiteral("service_unavailable"));
    m_revoking = true;
    const QPointer<AccountClient> self(this);

    while (!m_saved.pending.isEmpty()) {
        const QString token = m_saved.pending.constFirst();
        std::optional<AccountFailure> failure;
        try {
            co_await request(QStringLiteral("/auth/logout"), QStringLiteral("POST"), std::nullopt, token, true);
        } catch (const AccountFailure& refused) {
            failure = refused;
        } catch (...) {
            if (self)
                m_revoking = false;
            throw;
        }
        if (!self)
            co_return;
        if (failure && !sessionAlreadyEnded(failure->code)) {
            // This token and the ones after it stay queued.
            m_revoking = false;
            throw *failure;
        }
        // Each ended session is written away before the next request, so a failure later on never sends a
        // sign-out twice.
        AccountCredentials next = m_saved;
        next.pending.removeOne(token);
        try {
            m_credentials->write(next);
        } catch (...) {
            m_revoking = false;
            throw;
        }
        m_saved = next;
    }
    setPendingLogout(false);
    m_revoking = false;
}

QCoro::Task<void> AccountClient::loadProfile()
{
    const qint64 generation = m_generation;
    const QPointer<AccountClient> self(this);
    const JSON::Object reply = co_await request(QStringLiteral("/me"), QStringLiteral("GET"));
    // A sign-out or another sign-in while the answer was on its way: it describes a session we no longer hold.
    if (!self || m_generation != generation || !m_saved.active)
        co_return;

    const AccountProfile loaded = AccountProfile::fromJSON(JSON(reply));
    setProfile(loaded);
    const bool sameAccount = m_userProfile && veltrum::Text::lowerLocaleFree(m_userProfile->accountId) ==
                                                  veltrum::Text::lowerLocaleFree(loaded.id);
    if (!sameAccount) {
        setUserProfile(std::nullopt);
        setCachedUserProfile(std::nullopt);
    }
    setLastEmail(loaded.email);
    if (m_saved.email != loaded.email) {
        AccountCredentials next = m_saved;
        next.email = loaded.email;
        m_credentials->write(next); // a failure leaves `expired` and `message` as they were
        m_saved = next;
    }
    setExpired(false);
    setMessage(std::nullopt);

    // Not awaited: the refresh keeps running on its own and answers to nobody.
    refreshUserProfile();
}

} // namespace pelmora
