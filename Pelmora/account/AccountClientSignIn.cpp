// Starting a session: signing in with a password or an e-mailed code, registering a new address, and
// installing the session the service hands back.

#include "account/AccountClient.h"
#include "log/AppLog.h"
#include "platform/AppLanguage.h"
#include "platform/HostName.h"
#include "platform/L10n.h"
#include "support/Clock.h"
#include "support/Error.h"
#include "support/Text.h"

#include <QPointer>

namespace pelmora {

using veltrum::JSON;

namespace {

constexpr qint64 kDefaultResendSeconds = 60;

// Thrown when the client went away while a sign-in waited.
AccountFailure signInInterrupted()
{
    return AccountFailure(QStringLiteral("service_unavailable"));
}

QString currentLocaleCode()
{
    return AppLanguageRaw::rawValue(L10n::language());
}

} // namespace

QString AccountClient::deviceName() const
{
    const std::optional<QString> name = m_deviceNameSource ? m_deviceNameSource() : HostName::computerName();
    return name.value_or(QStringLiteral("Linux"));
}

QCoro::Task<void> AccountClient::prepareSignIn()
{
    if (!m_restored) {
        m_saved = m_credentials->readForSignIn(); // a failure leaves the client unrestored
        m_restored = true;
    }
    // No new session while sign-outs of earlier ones are still owed.
    co_await finishPendingLogout();
}

QCoro::Task<void> AccountClient::passwordSignIn(QString email, QString password)
{
    const QPointer<AccountClient> self(this);
    co_await prepareSignIn();
    if (!self)
        throw signInInterrupted();

    JSON::Object body;
    body.insert(QStringLiteral("email"), JSON(email));
    body.insert(QStringLiteral("password"), JSON(password));
    body.insert(QStringLiteral("platform"), JSON(QStringLiteral("linux")));
    body.insert(QStringLiteral("device_name"), JSON(deviceName()));
    body.insert(QStringLiteral("locale"), JSON(currentLocaleCode()));
    JSON::Object reply = co_await request(QStringLiteral("/auth/password-sessions"), QStringLiteral("POST"),
                                          std::move(body), std::nullopt, false);
    if (!self)
        throw signInInterrupted();
    co_await install(std::move(reply));
}

QCoro::Task<AccountChallenge> AccountClient::challenge(QString email)
{
    const QPointer<AccountClient> self(this);
    co_await prepareSignIn();
    if (!self)
        throw signInInterrupted();

    const JSON::Object policy =
        co_await request(QStringLiteral("/auth/policy"), QStringLiteral("GET"), std::nullopt, std::nullopt, false);
    if (!self)
        throw signInInterrupted();
    const QString termsVersion = policy.value(QStringLiteral("terms_version")).string().value_or(QStringLiteral("v2"));

    JSON::Object body;
    body.insert(QStringLiteral("email"), JSON(email));
    body.insert(QStringLiteral("terms_version"), JSON(termsVersion));
    body.insert(QStringLiteral("platform"), JSON(QStringLiteral("linux")));
    body.insert(QStringLiteral("device_name"), JSON(deviceName()));
    body.insert(QStringLiteral("locale"), JSON(currentLocaleCode()));
    const JSON::Object reply = co_await request(QStringLiteral("/auth/email-challenges"), QStringLiteral("POST"),
                                                std::move(body), std::nullopt, false);
    if (!self)
        throw signInInterrupted();

    const std::optional<QString> id = reply.value(QStringLiteral("challenge_id")).string();
    const std::optional<QString> secret = reply.value(QStringLiteral("flow_secret")).string();
    if (!id || !secret)
        throw AccountFailure(QStringLiteral("service_unavailable"));
    // Whole seconds only: a fraction or any other value means the service named no usable delay.
    const qint64 resendAfter = reply.value(QStringLiteral("resend_after")).integer().value_or(kDefaultResendSeconds);
    const veltrum::Instant now = m_clock->now();
    co_return AccountChallenge{*id, *secret, veltrum::Instant{now.secondsSince2001 + double(resendAfter)}};
}

QCoro::Task<std::optional<QString>> AccountClient::verify(AccountChallenge challenge, QString code,
                                                          veltrum::Uuid verificationID)
{
    const QPointer<AccountClient> self(this);
    JSON::Object body;
    body.insert(QStringLiteral("code"), JSON(code));
    body.insert(QStringLiteral("flow_secret"), JSON(challenge.secret));
    body.insert(QStringLiteral("verification_id"), JSON(verificationID.upper()));
    // The challenge id is the service's, but it lands in our path: encoded, it can only ever name one segment.
    JSON::Object reply = co_await request(QStringLiteral("/auth/email-challenges/") + pathSegment(challenge.id) +
                                              QStringLiteral("/verify"),
                                          QStringLiteral("POST"), std::move(body), std::nullopt, false);
    if (!self)
        throw signInInterrupted();
    // An address without an account: the caller registers it with this ticket, whatever else came along.
    if (std::optional<QString> ticket = reply.value(QStringLiteral("registration_ticket")).string())
        co_return ticket;
    co_await install(std::move(reply));
    co_return std::nullopt;
}

QCoro::Task<void> AccountClient::registerAccount(QString ticket, QString password,
                                                 std::optional<GuestUpgradeProof> guest)
{
    const QPointer<AccountClient> self(this);
    JSON::Object body;
    body.insert(QStringLiteral("ticket"), JSON(ticket));
    body.insert(QStringLiteral("password"), JSON(password));
    body.insert(QStringLiteral("locale"), JSON(currentLocaleCode()));
    Headers headers;
    if (guest) {
        // Only the guest whose session this device holds can hand its copy over; without its token there is
        // nothing to prove that with.
        const std::optional<GuestCredentials>& stored = m_saved.guest;
        if (!stored || !stored->accountID || !stored->token ||
            veltrum::Text::lowerLocaleFree(*stored->accountID) != veltrum::Text::lowerLocaleFree(guest->guestID))
            throw AccountFailure(QStringLiteral("guest_expired"));
        body.insert(QStringLiteral("guest_id"), JSON(guest->guestID));
        body.insert(QStringLiteral("source_revision"), JSON(guest->sourceRevision));
        headers.insert(QStringLiteral("X-Pelmora-Guest-Authorization"), QStringLiteral("Bearer ") + *stored->token);
    }
    JSON::Object reply = co_await request(QStringLiteral("/auth/registrations"), QStringLiteral("POST"),
                                          std::move(body), std::nullopt, false, std::nullopt, std::move(headers));
    if (!self)
        throw signInInterrupted();
    co_await install(std::move(reply));
}

QCoro::Task<void> AccountClient::install(JSON::Object reply)
{
    const std::optional<QString> token = reply.value(QStringLiteral("session_token")).string();
    if (!token)
        throw AccountFailure(QStringLiteral("service_unavailable"));

    AccountCredentials next = m_saved;
    const std::optional<QString> replaced = next.active;
    next.active = *token;
    std::exception_ptr refused;
    try {
        m_credentials->write(next);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // A session we cannot keep must not stay open at the service: nobody could end it later.
        try {
            co_await request(QStringLiteral("/auth/logout"), QStringLiteral("POST"), std::nullopt, *token, true);
        } catch (...) {
        }
        std::rethrow_exception(refused);
    }

    // No suspension from here to the profile load: observers never see the new session with the old profile.
    ++m_generation;
    m_saved = next;
    setProfile(std::nullopt);
    setUserProfile(std::nullopt);
    setCachedUserProfile(std::nullopt);
    setUserProfileMessage(std::nullopt);
    setDevices({});
    setExpired(false);
    // The session this one replaces would otherwise stay open at the service with nobody left to end it.
    // Not queued with the owed sign-outs: those mark the device as signing out, which this account is not.
    if (replaced && *replaced != *token)
        endReplacedSession(*replaced);

    co_await loadProfile();
}

void AccountClient::endReplacedSession(QString token)
{
    const QPointer<AccountClient> self(this);
    auto signOut = [](QPointer<AccountClient> client, QString ended) -> QCoro::Task<void> {
        if (!client)
            co_return;
        veltrum::AppLog* const log = client->m_log;
        try {
            co_await client->request(QStringLiteral("/auth/logout"), QStringLiteral("POST"), std::nullopt, ended, true);
        } catch (const std::exception& error) {
            log->record(QStringLiteral("account"), QStringLiteral("replaced_session_logout_failed"),
                        veltrum::LogLevel::warn, std::nullopt, std::nullopt, std::nullopt, veltrum::describe(error));
        }
    };
    signOut(self, std::move(token));
}

} // namespace pelmora
