// The guest cloud session against the fake service: provisioning with this computer's key, refreshing,
// forgetting, and the requester the sync pass speaks through for the guest.

#include "AccountClientFixture.h"

#include "syncstore/SyncRequester.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The guest the store and the replies agree on. The id holds letters, so its upper-case form is a
// different string, and the cases use that to see where ids are normalised.
const QString kGuestID = QStringLiteral("2c4e6a8b-1d3f-4a5b-9c7d-0e1f2a3b4c5d");
const QString kOtherGuestID = QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
// Shorter than the 43 characters of a key the client makes, so a stored key and a new one cannot
// be mistaken for each other.
const QString kGuestKey = QStringLiteral("stored-provisioning-key");
const QString kGuestToken = QStringLiteral("guest-tok-1");

// The defaults give a complete guest with a live token. Passing nullopt takes a part away, which
// produces the half-finished states: a key alone, or an account whose token was removed. The key
// comes last here although it is first in the struct, since few cases change it.
GuestCredentials guestCredentials(std::optional<QString> accountID = kGuestID,
                                  std::optional<QString> token = kGuestToken,
                                  std::optional<QString> terms = QStringLiteral("v3"), QString key = kGuestKey)
{
    return GuestCredentials{std::move(key), std::move(accountID), std::move(token), std::move(terms)};
}

// A member session is stored too: the guest's policy and provisioning requests must not carry it.
AccountCredentials storedWithGuest(std::optional<GuestCredentials> guest)
{
    AccountCredentials c = credentials(kTokenActive);
    c.guest = std::move(guest);
    return c;
}

// The parameters are JSON values so that a case can pass Undefined to leave out the guest_sync or
// terms_version field, which is not the same as sending false or an empty string. The consent
// version is put inside the capabilities; one case adds another at the top level to see which
// counts.
QJsonObject guestPolicy(const QJsonValue& guestSync = true, const QJsonValue& consent = "guest-upload-v1",
                        const QJsonValue& terms = "v3")
{
    QJsonObject capabilities;
    if (!guestSync.isUndefined())
        capabilities.insert(QStringLiteral("guest_sync"), guestSync);
    capabilities.insert(QStringLiteral("guest_consent_version"), consent);
    QJsonObject policy{{QStringLiteral("capabilities"), capabilities}};
    if (!terms.isUndefined())
        policy.insert(QStringLiteral("terms_version"), terms);
    return policy;
}

// The kind can be changed because the client must refuse a reply that hands it a member session on
// the guest route.
QJsonObject guestSession(const QString& accountID, const QString& token, const QString& kind = "guest")
{
    return QJsonObject{{QStringLiteral("account_id"), accountID},
                       {QStringLiteral("session_token"), token},
                       {QStringLiteral("kind"), kind}};
}

// Without `termsUpdate` the field is left out altogether. The live-session case shows that this
// reads as no update being required.
QJsonObject guestMe(const QString& id, std::optional<bool> termsUpdate = std::nullopt)
{
    QJsonObject me{{QStringLiteral("id"), id},
                   {QStringLiteral("kind"), QStringLiteral("guest")},
                   {QStringLiteral("session_id"), QStringLiteral("gs-1")},
                   {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("sync"), true}}}};
    if (termsUpdate)
        me.insert(QStringLiteral("terms_update_required"), *termsUpdate);
    return me;
}

// The requests the service saw, as "METHOD /path".
QStringList guestRoutesSeen(const FakeAccountService& service)
{
    // Kept in order of arrival, so comparing the list checks the sequence as well as the number of
    // requests.
    QStringList out;
    for (const FakeRequest& request : service.requests())
        out.append(QString::fromLatin1(request.method + ' ' + request.path()));
    return out;
}

// How one provisioning attempt ended. The profile is filled in when the call returns, so it stays
// empty whenever `thrown` is set.
struct Provisioned {
    Thrown thrown;
    std::optional<GuestProfile> profile;
};

// Drops the result type so that outcomeOf can run the task, and passes the profile out through the
// pointer. `out` may be null, and is not touched if provisioning throws. Both pointers must stay
// valid until the task has ended, which matters to the tests that hold a reply.
QCoro::Task<void> provisionInto(AccountClient* client, bool replacing, bool reviewing, std::optional<GuestProfile>* out)
{
    GuestProfile profile = co_await client->provisionGuest(replacing, reviewing);
    if (out)
        *out = std::move(profile);
}

// Runs to the end before it returns, so the pointer into the local result is not used after the
// function is left.
Provisioned provision(AccountClient& client, bool replacing = false, bool reviewing = false)
{
    Provisioned result;
    result.thrown = outcomeOf(provisionInto(&client, replacing, reviewing, &result.profile));
    return result;
}

// Creating a requester sends nothing and fails at once, so there is no event loop to run. An empty
// string means it was created; an error that is not an AccountFailure passes through and fails the
// test.
QString requesterCreation(AccountClient& client, const QString& accountID)
{
    try {
        client.guestSyncRequester(accountID);
    } catch (const AccountFailure& failure) {
        return failure.code;
    }
    return QString();
}

// The failure's code, or an empty string when the call went through. The reply's bytes are
// dropped.
QString guestCallFailure(const std::shared_ptr<veltrum::SyncRequester>& requester)
{
    try {
        veltrum::test::runTask(requester->request(QStringLiteral("/sync"), QStringLiteral("POST"), QByteArray("{}")));
    } catch (const AccountFailure& failure) {
        return failure.code;
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Provisioning

TEST_F(AccountClientTest, ProvisioningReusesRenewsOrRefusesTheGuestSession)
{
    const QString me = QStringLiteral("GET /v1/guest/me");
    const QString policy = QStringLiteral("GET /v1/auth/policy");
    const QString post = QStringLiteral("POST /v1/guest/sessions");
    // One case is a starting state, the service's scripted answers and everything that may be seen
    // afterwards: the outcome, the exact requests, the stored guest, and the two pieces of client
    // state that provisioning can change.
    struct Case {
        const char* name;
        std::optional<GuestCredentials> stored;
        bool reviewing;
        std::function<void(FakeAccountService&)> script;
        const char* failure; // "" when a profile comes back
        QStringList routes;
        // What must be in the store at the end, also after a failure. It shows which steps are
        // saved as they happen and which leave no trace.
        std::optional<GuestCredentials> after;
        // The rise is 1 when a token that was in use gets removed. Filling in a missing token, or
        // replacing a live one after a terms review, leaves the generation alone.
        int generationRise;
        bool termsFlag;
    };
    // A revoked or expired token is removed and a new session asked for, while a plain
    // "unauthorized" is reported and the token kept. The failing cases show how far an attempt
    // gets: a policy without guest saving ends it before any key is made, and a token without an
    // account id ends it before the first request.
    const Case cases[] = {
        {"live session",
         guestCredentials(),
         false,
         [](FakeAccountService& s) { s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID))); },
         "",
         {me},
         guestCredentials(),
         0,
         false},
        {"live session whose terms changed",
         guestCredentials(),
         false,
         [](FakeAccountService& s) { s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID, true))); },
         "terms_update_required",
         {me},
         guestCredentials(),
         0,
         true},
        {"the same, reviewing the terms",
         guestCredentials(),
         true,
         [](FakeAccountService& s) {
             // The first answer says the terms changed, which ends the attempt above. When
             // reviewing, the client goes on to fetch the policy, provisions again and stores the
             // new terms version v4. The second profile says false, so the flag ends up clear.
             s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID, true)));
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy(true, "guest-upload-v1", "v4")));
             s.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID, "guest-tok-2")));
             s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID, false)));
         },
         "",
         {me, policy, post, me},
         guestCredentials(kGuestID, "guest-tok-2", "v4"),
         0,
         false},
        {"revoked, the same account named in upper case",
         guestCredentials(),
         false,
         [](FakeAccountService& s) {
             // The token is removed first, which raises the generation, and then replaced. The
             // service names the account in upper case, yet the stored id stays in lower case.
             s.queue("GET", "/v1/guest/me", FakeReply::error(401, "session_revoked"));
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
             s.queue("POST", "/v1/guest/sessions",
                     FakeReply::json(200, guestSession(kGuestID.toUpper(), "guest-tok-2")));
             s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID)));
         },
         "",
         {me, policy, post, me},
         guestCredentials(kGuestID, "guest-tok-2"),
         1,
         false},
        {"expired, another account named",
         guestCredentials(),
         false,
         [](FakeAccountService& s) {
             // By the time the wrong account comes back the old token is already gone, and it is
             // not put back. The stored account id stays, so a later attempt is still tied to this
             // guest.
             s.queue("GET", "/v1/guest/me", FakeReply::error(401, "session_expired"));
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
             s.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kOtherGuestID, "guest-tok-2")));
         },
         "guest_provision_conflict",
         {me, policy, post},
         guestCredentials(kGuestID, std::nullopt),
         1,
         false},
        {"token removed, the id stored in upper case",
         guestCredentials(kGuestID.toUpper(), std::nullopt),
         false,
         [](FakeAccountService& s) {
             // With no token there is nothing to ask /guest/me with, so the attempt begins at the
             // policy. The id is rewritten in lower case when the new session is stored.
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
             s.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID, "guest-tok-2")));
             s.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID)));
         },
         "",
         {policy, post, me},
         guestCredentials(kGuestID, "guest-tok-2"),
         0,
         false},
        {"unauthorized",
         guestCredentials(),
         false,
         [](FakeAccountService& s) { s.queue("GET", "/v1/guest/me", FakeReply::error(401, "unauthorized")); },
         "unauthorized",
         {me},
         guestCredentials(),
         0,
         false},
        {"no policy without guest saving",
         std::nullopt,
         false,
         [](FakeAccountService& s) {
             // A policy with no capabilities at all counts as one that does not offer guest
             // saving.
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, QJsonObject{{"terms_version", "v3"}}));
         },
         "guest_upgrade_required",
         {policy},
         std::nullopt,
         0,
         false},
        {"guest saving switched off",
         std::nullopt,
         false,
         [](FakeAccountService& s) { s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy(false))); },
         "guest_upgrade_required",
         {policy},
         std::nullopt,
         0,
         false},
        {"a top-level consent version wins",
         std::nullopt,
         false,
         [](FakeAccountService& s) {
             // The capabilities still say guest-upload-v1, which the other cases accept. The
             // refusal shows that the top-level value is the one read.
             QJsonObject p = guestPolicy();
             p.insert(QStringLiteral("guest_consent_version"), QStringLiteral("guest-upload-v2"));
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, p));
         },
         "guest_version_required",
         {policy},
         std::nullopt,
         0,
         false},
        {"stored account without a terms version",
         guestCredentials(kGuestID, std::nullopt, std::nullopt),
         false,
         [](FakeAccountService& s) { s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy())); },
         "terms_update_required",
         {policy},
         guestCredentials(kGuestID, std::nullopt, std::nullopt),
         0,
         true},
        {"a token without an account id",
         guestCredentials(std::nullopt),
         false,
         [](FakeAccountService&) {},
         "guest_credentials_missing",
         {},
         guestCredentials(std::nullopt),
         0,
         false},
        {"a member session named in the reply",
         guestCredentials(kGuestID, std::nullopt),
         false,
         [](FakeAccountService& s) {
             // The account id is right, so the kind alone causes the conflict, and the token in
             // the reply is not stored.
             s.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
             s.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID, "t", "member")));
         },
         "guest_provision_conflict",
         {policy, post},
         guestCredentials(kGuestID, std::nullopt),
         0,
         false},
    };
    for (const Case& test : cases) {
        // A service of its own per case, so that the routes seen and the replies left unused
        // belong to that case.
        FakeAccountService service;
        test.script(service);
        *store = MemoryCredentialStore(storedWithGuest(test.stored));
        // The client is not restored here. Provisioning has to read the stored credentials by
        // itself.
        auto client = makeClient(service.origin().toString());
        client->setDeviceNameSource([] { return QStringLiteral("desk"); });
        // Offline and an unauthorized answer change nothing; so must everything else that fails here.
        const Provisioned result = provision(*client, false, test.reviewing);

        EXPECT_EQ(result.thrown.code, QString::fromLatin1(test.failure)) << test.name;
        // Either a profile or an error, not both and not neither.
        EXPECT_EQ(result.profile.has_value(), !result.thrown.threw) << test.name;
        EXPECT_EQ(guestRoutesSeen(service), test.routes) << test.name;
        EXPECT_EQ(store->stored().guest, test.after) << test.name;
        // Storing the guest rewrites credentials that also hold the member's token, which must
        // come through unchanged.
        EXPECT_EQ(store->stored().active, kTokenActive) << test.name;
        // The client is new in each case, so its generation started at 0 and the value is the rise
        // itself.
        EXPECT_EQ(client->guestGeneration(), test.generationRise) << test.name;
        EXPECT_EQ(client->guestTermsUpdateRequired(), test.termsFlag) << test.name;
        for (const FakeRequest& request : service.requests()) {
            const bool guestRoute = request.path() == "/v1/guest/me";
            // The guest's own token (the stored one, or the one just provisioned); never the member's.
            const QByteArray bearer = request.header("Authorization").value_or("none");
            // Comparing the two truth values checks both directions: a /guest/me request must
            // carry a guest token, and a request to any other route must not. The shared prefix
            // covers guest-tok-1 as well as guest-tok-2, while the member's "Bearer tok-active"
            // does not match it.
            EXPECT_EQ(bearer.startsWith("Bearer guest-tok-"), guestRoute)
                << test.name << " " << request.path().constData() << " " << bearer.constData();
            if (guestRoute) {
                EXPECT_EQ(request.header("X-Pelmora-Identity"), QByteArray("guest")) << test.name;
                // Lower case in every case, including the one where the id was stored in upper
                // case, because it was normalised before this request.
                EXPECT_EQ(request.header("X-Pelmora-Account-ID"), kGuestID.toUtf8()) << test.name;
            }
            if (request.path() == "/v1/guest/sessions") {
                // The cases with no stored guest end at the policy, so whatever gets as far as
                // this request began with kGuestKey in the store.
                EXPECT_EQ(request.json().value(QStringLiteral("provisioning_key")).toString(), kGuestKey)
                    << test.name << ": the stored key, whatever became of the token";
            }
        }
        EXPECT_FALSE(client->expired()) << test.name << ": guest answers never expire the member session";
    }
}

// No answer is not a refusal. Unlike a 401 for an expired or revoked session, it must not cost the
// guest its token.
TEST_F(AccountClientTest, AnOfflineGuestRefreshChangesNothing)
{
    *store = MemoryCredentialStore(storedWithGuest(guestCredentials()));
    fake.dropAll("GET", "/v1/guest/me");
    auto client = makeClient();
    EXPECT_EQ(provision(*client).thrown.code, QStringLiteral("offline"));
    EXPECT_EQ(store->stored().guest, guestCredentials());
    EXPECT_EQ(client->guestGeneration(), 0);
    // Stronger than comparing the contents: the store was not even rewritten with the same values.
    // The credentials it was created with do not count as a write.
    EXPECT_TRUE(store->writes().isEmpty());
}

// The key is what lets the service recognise a repeated attempt, so it must not exist in memory
// alone once a request has carried it. Holding the reply gives the test a look at the store while
// the service has the key and the client has no answer yet.
TEST_F(AccountClientTest, TheFirstKeyIsStoredBeforeTheServiceIsAskedAndSentAgainAfterAFailure)
{
    *store = MemoryCredentialStore(credentials(kTokenActive));
    auto client = makeClient();
    client->setDeviceNameSource([] { return QStringLiteral("desk"); });
    auto hold = std::make_shared<ReplyHold>();
    // This policy names no terms version, so the request has to fall back on the client's own.
    fake.queue("GET", "/v1/auth/policy",
               FakeReply::json(200, guestPolicy(true, "guest-upload-v1", QJsonValue::Undefined)));
    fake.queue("POST", "/v1/guest/sessions", FakeReply::error(503, "service_unavailable").heldBy(hold));

    auto first = provisionInto(client.get(), false, false, nullptr);
    // From here the client is stopped between sending the request and learning its result.
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    // The POST is on its way: its key is already stored, and nothing else of the guest.
    const QJsonObject sent = fake.lastRequest("/v1/guest/sessions")->json();
    const QString key = sent.value(QStringLiteral("provisioning_key")).toString();
    // Exactly one write, made before the reply: the key on its own, without account, token or
    // terms.
    ASSERT_EQ(store->writes().size(), 1);
    EXPECT_EQ(store->stored().guest, guestCredentials(std::nullopt, std::nullopt, std::nullopt, key));
    EXPECT_EQ(store->stored().active, kTokenActive);
    // 32 random bytes are 256 bits. At 6 bits a character that takes 42.67, so 43 characters of
    // URL-safe base64 without padding.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(key).hasMatch()) << key.toStdString();
    // The whole body is compared. "v2" is the fallback, since the policy gave no terms version;
    // the next attempt gets v3 from its policy and stores that.
    EXPECT_EQ(sent, (QJsonObject{{"platform", "linux"},
                                 {"device_name", "desk"},
                                 {"terms_version", "v2"},
                                 {"consent_version", "guest-upload-v1"},
                                 {"upload_consent", true},
                                 {"provisioning_key", key}}));
    hold->release();
    // The held reply is a 503, and the failure leaves the stored key in place for the next
    // attempt.
    EXPECT_EQ(outcomeOf(std::move(first)).code, QStringLiteral("service_unavailable"));
    EXPECT_EQ(store->stored().guest, guestCredentials(std::nullopt, std::nullopt, std::nullopt, key));

    // The next attempt sends the same key and takes whatever account the service makes of it.
    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
    // No account id is stored yet, so there is nothing for the service's answer to contradict. The
    // upper-case id is stored in lower case.
    fake.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID.toUpper(), kGuestToken)));
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID)));
    // Made after the failed attempt, so it counts the second one's signals. The profile must be
    // announced once.
    QSignalSpy profiles(client.get(), &AccountClient::guestProfileChanged);
    const Provisioned second = provision(*client);
    ASSERT_FALSE(second.thrown.threw) << second.thrown.code.toStdString();
    EXPECT_EQ(fake.lastRequest("/v1/guest/sessions")->json().value(QStringLiteral("provisioning_key")), key);
    EXPECT_EQ(store->stored().guest, guestCredentials(kGuestID, kGuestToken, QStringLiteral("v3"), key));
    EXPECT_EQ(client->guestProfile(), second.profile);
    EXPECT_EQ(profiles.size(), 1);
    EXPECT_EQ(client->guestGeneration(), 0) << "neither a new key nor a new session drops anything";
}

// Replacing gives up the old guest without asking about it: /guest/me is first requested for the
// new session. Because the old account id is dropped too, the answer naming kOtherGuestID is
// accepted here, where a plain renewal would report a conflict.
TEST_F(AccountClientTest, ReplacingAnExpiredGuestStartsOverWithANewKey)
{
    struct Case {
        const char* name;
        std::optional<GuestCredentials> stored;
    };
    const Case cases[] = {{"nothing stored", std::nullopt}, {"a guest stored", guestCredentials()}};
    for (const Case& test : cases) {
        FakeAccountService service;
        service.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
        service.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kOtherGuestID, "new-tok")));
        service.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kOtherGuestID)));
        *store = MemoryCredentialStore(storedWithGuest(test.stored));
        auto client = makeClient(service.origin().toString());
        // Set beforehand, so the check below shows that the replacement clears it and not that it
        // was never raised.
        client->setGuestTermsUpdateRequired(true);
        const Provisioned result = provision(*client, true);
        ASSERT_FALSE(result.thrown.threw) << test.name << " " << result.thrown.code.toStdString();
        ASSERT_GE(store->writes().size(), 1) << test.name;
        // The guest must be gone from the store before the new key is written. Otherwise a failure
        // in between would leave the guest that was to be given up.
        EXPECT_FALSE(store->writes().first().guest) << test.name << ": dropped first, even when there was none";
        // The drop counts even when nothing was stored, so anything still waiting on the earlier
        // generation is turned away in both cases.
        EXPECT_EQ(client->guestGeneration(), 1) << test.name;
        EXPECT_FALSE(client->guestTermsUpdateRequired()) << test.name;
        ASSERT_TRUE(store->stored().guest) << test.name;
        EXPECT_NE(store->stored().guest->provisioningKey, kGuestKey) << test.name;
        EXPECT_EQ(store->stored().guest->accountID, kOtherGuestID) << test.name;
    }
}

// Without good random bytes there can be no key, and the attempt must end before a weak one is
// stored or sent.
TEST_F(AccountClientTest, AFailingRandomSourceProvisionsNothing)
{
    *store = MemoryCredentialStore(credentials(kTokenActive));
    // The policy is read before a key is made, so each of the two attempts needs a reply of its
    // own.
    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
    auto client = makeClient();
    client->setRandomSource([](qsizetype) { return std::optional<QByteArray>(); });
    EXPECT_EQ(provision(*client).thrown.code, QStringLiteral("secure_storage_unavailable"));
    // A short read is no better.
    client->setRandomSource([](qsizetype count) { return std::optional<QByteArray>(QByteArray(count - 1, 'x')); });
    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
    EXPECT_EQ(provision(*client).thrown.code, QStringLiteral("secure_storage_unavailable"));
    EXPECT_TRUE(store->writes().isEmpty());
    EXPECT_EQ(sent("POST", "/v1/guest/sessions"), 0);

    EXPECT_EQ(AccountClient::systemRandomBytes(32).value_or(QByteArray()).size(), 32);
}

// The service has created a session, but the guest it was meant for no longer exists on this side.
// Storing the reply would bring back what was just forgotten, so the attempt ends as a conflict.
TEST_F(AccountClientTest, AProvisioningReplyAfterTheGuestWasForgottenIsNotStored)
{
    *store = MemoryCredentialStore(credentials(kTokenActive));
    auto client = makeClient();
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
    fake.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID, kGuestToken)).heldBy(hold));

    auto pending = provisionInto(client.get(), false, false, nullptr);
    // Waiting until the POST is held makes sure the guest is forgotten after the request left and
    // before its answer is read.
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    client->forgetGuestCredentials();
    // Forgetting raises the generation, which marks the held attempt as belonging to an earlier
    // guest.
    EXPECT_EQ(client->guestGeneration(), 1);
    hold->release();
    EXPECT_EQ(outcomeOf(std::move(pending)).code, QStringLiteral("guest_provision_conflict"));
    EXPECT_FALSE(store->stored().guest);
    EXPECT_EQ(store->stored().active, kTokenActive);
    // The attempt stops at the outdated reply and does not go on to check the new session's
    // profile.
    EXPECT_EQ(sent("GET", "/v1/guest/me"), 0);
}

// The token is accepted by the service in both cases, but the profile it returns does not describe
// the stored guest: once by its id, once by its kind. Neither the profile on show nor the
// credentials may change because of it.
TEST_F(AccountClientTest, AGuestProfileOfAnotherIdentityIsRefused)
{
    struct Case {
        const char* name;
        QJsonObject me;
    };
    QJsonObject member = guestMe(kGuestID);
    // Inserting an existing name replaces its value, so this object differs from a good reply in
    // its kind alone.
    member.insert(QStringLiteral("kind"), QStringLiteral("member"));
    const Case cases[] = {{"another guest", guestMe(kOtherGuestID)}, {"not a guest", member}};
    for (const Case& test : cases) {
        FakeAccountService service;
        service.queue("GET", "/v1/guest/me", FakeReply::json(200, test.me));
        *store = MemoryCredentialStore(storedWithGuest(guestCredentials()));
        auto client = makeClient(service.origin().toString());
        // An earlier profile is put in place so that keeping it can be told apart from having
        // none.
        const GuestProfile earlier{kGuestID, QStringLiteral("guest"), QStringLiteral("old"), {}, std::nullopt};
        client->setGuestProfile(earlier);
        EXPECT_EQ(provision(*client).thrown.code, QStringLiteral("account_context_mismatch")) << test.name;
        EXPECT_EQ(client->guestProfile(), earlier) << test.name;
        EXPECT_EQ(store->stored().guest, guestCredentials()) << test.name;
    }
}

// The store is written before the client's own state changes. In the other order, a refused write
// would leave a client that has forgotten a guest which comes back at the next start.
TEST_F(AccountClientTest, ForgettingTheGuestKeepsEverythingWhenTheStoreRefuses)
{
    *store = MemoryCredentialStore(storedWithGuest(guestCredentials()));
    auto client = makeClient();
    client->setSaved(store->stored());
    client->setGuestTermsUpdateRequired(true);
    // This refuses a single write: the second call below succeeds with no further setup.
    store->failWrites();
    EXPECT_THROW(client->forgetGuestCredentials(), AccountFailure);
    EXPECT_EQ(client->saved().guest, guestCredentials());
    EXPECT_EQ(client->guestGeneration(), 0);
    EXPECT_TRUE(client->guestTermsUpdateRequired());

    // The same call again, now accepted, makes all the changes together: the guest, the generation
    // and the terms flag. The member's token is untouched.
    client->forgetGuestCredentials();
    EXPECT_FALSE(store->stored().guest);
    EXPECT_EQ(store->stored().active, kTokenActive);
    EXPECT_EQ(client->guestGeneration(), 1);
    EXPECT_FALSE(client->guestTermsUpdateRequired());
}

// ---------------------------------------------------------------------------------------------------------
// The guest requester

TEST_F(AccountClientTest, AGuestRequesterIsMadeOnlyForTheStoredGuest)
{
    struct Case {
        const char* name;
        std::optional<GuestCredentials> stored;
        QString accountID;
        const char* failure;
    };
    const Case cases[] = {
        {"the stored id in upper case", guestCredentials(), kGuestID.toUpper(), ""},
        {"another guest", guestCredentials(), kOtherGuestID, "guest_credentials_missing"},
        {"no token", guestCredentials(kGuestID, std::nullopt), kGuestID, "guest_credentials_missing"},
        {"no account id", guestCredentials(std::nullopt), kGuestID, "guest_credentials_missing"},
        {"no guest", std::nullopt, kGuestID, "guest_credentials_missing"},
    };
    for (const Case& test : cases) {
        auto client = makeClient();
        // Marks the client as restored too, so these credentials are used and not the ones in the
        // store.
        client->setSaved(storedWithGuest(test.stored));
        EXPECT_EQ(requesterCreation(*client, test.accountID), QString::fromLatin1(test.failure)) << test.name;
    }
}

TEST_F(AccountClientTest, AGuestRequesterSpeaksForTheGuestAndHandsBackTheRepliesBytes)
{
    auto client = makeClient();
    client->setSaved(storedWithGuest(guestCredentials()));
    // In upper case, to see later that the header repeats the id as the caller wrote it and not as
    // it is stored.
    const QString passed = kGuestID.toUpper();
    const auto requester = client->guestSyncRequester(passed);
    // The space and the order of the names are deliberate. Parsed and written again by
    // QJsonDocument, this would come back as {"a":"x/y","z":1}, so the comparison shows that the
    // bytes are handed on untouched.
    const QByteArray bytes = R"({"z":1, "a":"x/y"})";
    fake.queue("POST", "/v1/sync", FakeReply::raw(200, bytes));
    EXPECT_EQ(veltrum::test::runTask(
                  requester->request(QStringLiteral("/sync"), QStringLiteral("POST"), QByteArray(R"({"since":"0"})"))),
              bytes);
    const FakeRequest request = *fake.lastRequest("/v1/sync");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kGuestToken.toUtf8());
    EXPECT_EQ(request.header("X-Pelmora-Account-ID"), passed.toUtf8());
    EXPECT_EQ(request.header("X-Pelmora-Identity"), QByteArray("guest"));
    EXPECT_EQ(request.body, QByteArray(R"({"since":"0"})"));

    // The guest session's end is the guest's business: the member session stays as it was.
    fake.queue("POST", "/v1/sync", FakeReply::error(401, "session_expired"));
    // The code reaches the caller as it is. The requester does not renew the session by itself;
    // that is left to provisioning.
    EXPECT_EQ(guestCallFailure(requester), QStringLiteral("session_expired"));
    EXPECT_FALSE(client->expired());
}

// A requester can be kept longer than the guest or the client it was made from. Both have to be
// noticed when it is used, before anything is sent.
TEST_F(AccountClientTest, AGuestRequesterOfAForgottenGuestSendsNothing)
{
    auto client = makeClient();
    client->setSaved(storedWithGuest(guestCredentials()));
    const auto requester = client->guestSyncRequester(kGuestID);
    client->forgetGuestCredentials();
    EXPECT_EQ(guestCallFailure(requester), QStringLiteral("account_context_mismatch"));

    // Nor does one kept past its client.
    client->setSaved(storedWithGuest(guestCredentials()));
    const auto orphan = client->guestSyncRequester(kGuestID);
    // The requester is held by its own shared pointer and survives this. It must find out that the
    // client is gone without touching it.
    client.reset();
    EXPECT_EQ(guestCallFailure(orphan), QStringLiteral("account_context_mismatch"));
    // Covers both requesters, since they would have sent to the same service.
    EXPECT_EQ(sent("POST", "/v1/sync"), 0);
}

// The guest is the same account before and after, and the reply is a normal 200. What has changed
// is the session: the request went out with a token that was removed while it waited, and a reply
// from before that is no longer taken.
TEST_F(AccountClientTest, AGuestReplyHeldAcrossTheTokensRemovalIsDropped)
{
    *store = MemoryCredentialStore(storedWithGuest(guestCredentials()));
    auto client = makeClient();
    client->setSaved(store->stored());
    const auto requester = client->guestSyncRequester(kGuestID);
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("POST", "/v1/sync", FakeReply::json(200, QJsonObject{{"revision", "9"}}).heldBy(hold));
    // The call starts at once and carries the stored token, guest-tok-1.
    auto call = requester->request(QStringLiteral("/sync"), QStringLiteral("POST"), QByteArray("{}"));
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));

    // The service revokes the guest session meanwhile; provisioning removes the token and renews it.
    fake.queue("GET", "/v1/guest/me", FakeReply::error(401, "session_revoked"));
    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, guestPolicy()));
    fake.queue("POST", "/v1/guest/sessions", FakeReply::json(200, guestSession(kGuestID, "guest-tok-2")));
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, guestMe(kGuestID)));
    // Provisioning must be complete before the release, so that the held reply meets a client that
    // already has guest-tok-2.
    ASSERT_FALSE(provision(*client).thrown.threw);
    hold->release();

    // Stays empty if the call succeeds, and the comparison below then fails.
    QString code;
    try {
        veltrum::test::runTask(std::move(call));
    } catch (const AccountFailure& failure) {
        code = failure.code;
    }
    EXPECT_EQ(code, QStringLiteral("account_context_mismatch"));
    // The request is not repeated with the new token. The client drops the reply, although the
    // service may have acted on it.
    EXPECT_EQ(sent("POST", "/v1/sync"), 1) << "the service did see the request";
}
