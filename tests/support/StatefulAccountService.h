#pragma once

// The account service as a service: accounts that exist, e-mailed codes that run out, sessions that can be
// revoked, guests that can be claimed and a sync endpoint that merges. It answers through the handler of a
// FakeAccountService, whose HTTP layer, queued replies and request log stay as they are (a reply queued for a
// route still comes first). One small handler per route family; the state is plain structs, readable and
// writable by the test. No threads: everything runs on the fake's event loop.
//
// The service's refusals, as the client reads them ({"error": {"code"}} unless said):
//   no bearer, an unknown token or a token of the other kind (guest on a member route) 401 "unauthorized";
//   a revoked session 401 "session_revoked", an expired one 401 "session_expired"; a disabled account 403
//   "account_disabled"; "X-Pelmora-Account-ID" naming another account (compared without regard to case), or
//   missing on "/sync", and "X-Pelmora-Identity: guest" on a member route 403 "forbidden".

#include "FakeAccountService.h"
#include "SyncServiceModel.h"

#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace pelmora::test {

class StatefulAccountService {
public:
    struct Account {
        QString id; // lower-case UUID
        QString email;
        QString password;
        bool disabled = false;
        // As "/me" sends them; a capability left out reads as false at the client.
        QJsonObject capabilities;
        QJsonValue displayName = QJsonValue::Null;
        qint64 profileRevision = 1;
        std::shared_ptr<veltrum::test::SyncServiceModel> sync;
    };

    struct Session {
        QString token;
        QString id;        // "sess-<n>", the "session_id" of "/me" and the device list
        QString accountID; // the member's or the guest's
        bool guest = false;
        bool revoked = false;
        bool expired = false;
        QString platform;
        QString deviceName;
    };

    struct Challenge {
        QString id;
        QString secret;
        QString email;
        QString code; // six digits
        int triesLeft = 3;
        bool superseded = false;
        bool used = false;
    };

    struct Guest {
        QString id; // lower-case UUID
        QString provisioningKey;
        QString termsVersion;
        bool termsUpdateRequired = false;
        bool expired = false;
        bool migrated = false;
        // As "/guest/me" sends them.
        QJsonObject capabilities{{QStringLiteral("sync"), true}, {QStringLiteral("sync_account_binding"), true}};
        std::shared_ptr<veltrum::test::SyncServiceModel> sync;
    };

    struct Claim {
        QString operationID; // lower-case
        QString guestID;
        QString accountID;
        QString sourceRevision;
        QString targetRevision;
        QString status; // "committed" or "acknowledged"
        QJsonObject idMap;
    };

    // A refusal the test asks of a route (method and path without query, "/v1/..."), ahead of everything
    // the state would answer; nothing of the request is carried out. An empty code leaves "code" out of the
    // error object. `times` < 0: every request from then on.
    struct Failure {
        int status = 503;
        QString code = QStringLiteral("service_unavailable");
        std::optional<QByteArray> retryAfter;
        std::optional<int> attemptsRemaining;
        int times = 1;
    };

    explicit StatefulAccountService(FakeAccountService& http);

    FakeAccountService& http() { return m_http; }

    // ---- Accounts and sessions ----------------------------------------------------------------------------
    // Capabilities default to what a current service grants: sync bound to accounts and the profile.
    Account& addAccount(const QString& email, const QString& password,
                        std::optional<QJsonObject> capabilities = std::nullopt);
    Account* account(const QString& id);
    Account* accountByEmail(const QString& email);
    // A new member session, as a sign-in elsewhere would make it.
    QString openSession(const QString& accountID, const QString& deviceName = QStringLiteral("Desk"));
    Session* session(const QString& token);
    // Live member sessions of an account, in the order they were made.
    QList<Session> liveSessions(const QString& accountID) const;

    // ---- Sign-in -------------------------------------------------------------------------------------------
    QJsonObject policy; // GET "/auth/policy", as sent
    int resendAfter = 60;
    // The challenge last sent to the address; nullptr when none.
    const Challenge* lastChallenge(const QString& email) const;

    // ---- Guests and claims ---------------------------------------------------------------------------------
    Guest* guest(const QString& id);
    const std::map<QString, Guest>& guests() const { return m_guests; }
    const std::map<QString, Claim>& claims() const { return m_claims; }

    // ---- Sync ----------------------------------------------------------------------------------------------
    // The page size of the sync models made from now on.
    int syncPageSize = 0;
    // The service's clock: the "server_time" of every sync reply from now on.
    QString serverTime = QStringLiteral("2026-03-01T12:00:00Z");

    // ---- Failure knobs -------------------------------------------------------------------------------------
    void fail(const QByteArray& method, const QByteArray& path, const Failure& failure);
    // The next `times` requests to the route are carried out, and then their connection is closed without a
    // reply: the service did the work and the client never hears of it.
    void loseReplies(const QByteArray& method, const QByteArray& path, int times = 1);

    // ---- For handlers of further routes (added to the same FakeAccountService after this one) ----------------
    // The session a request speaks for under the header rules above, or the reply that refuses it.
    struct Caller {
        Session* session = nullptr;
        std::optional<FakeReply> refusal;
    };
    Caller memberCaller(const FakeRequest& request, bool accountHeaderRequired = false);
    Caller guestCaller(const FakeRequest& request);

private:
    using Route = std::pair<QByteArray, QByteArray>;

    std::optional<FakeReply> handle(const FakeRequest& request);
    std::optional<FakeReply> dispatch(const FakeRequest& request);

    // Route families.
    std::optional<FakeReply> signIn(const FakeRequest& request);
    std::optional<FakeReply> challenges(const FakeRequest& request);
    std::optional<FakeReply> member(const FakeRequest& request);
    std::optional<FakeReply> guests(const FakeRequest& request);
    std::optional<FakeReply> claims(const FakeRequest& request);
    std::optional<FakeReply> sync(const FakeRequest& request);

    Caller sessionOf(const QByteArray& authorization, bool guest);

    FakeReply newSession(const QString& accountID, const QJsonObject& body);
    QJsonObject meOf(const Account& account, const Session& session) const;
    QJsonObject profileOf(const Account& account) const;
    static QJsonObject receiptOf(const Claim& claim);
    std::shared_ptr<veltrum::test::SyncServiceModel> newModel() const;

    FakeAccountService& m_http;
    std::map<QString, Account> m_accounts; // by id
    std::map<QString, Session> m_sessions; // by token
    std::map<QString, Challenge> m_challenges;
    std::map<QString, QString> m_tickets; // ticket -> e-mail
    std::map<QString, Guest> m_guests;
    std::map<QString, Claim> m_claims; // by lower-case operation id
    std::map<Route, QList<Failure>> m_failures;
    std::map<Route, int> m_losses;
    int m_serial = 0;
};

} // namespace pelmora::test
