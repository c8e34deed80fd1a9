// Starting a session against the fake service: password sign-in, the e-mailed code, registration, and
// installing the session the service hands back.

#include "AccountClientFixture.h"

#include "LanguageScope.h"
#include "support/Clock.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kSignInEmail = QStringLiteral("ada@example.com");
const QString kNewToken = QStringLiteral("tok-new");
const QString kVerification = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// The token is taken as a QJsonValue, not a string, so that tests can also build replies whose
// token is a number or null.
QJsonObject sessionReply(const QJsonValue& token)
{
    return QJsonObject{{QStringLiteral("session_token"), token}};
}

// An undefined resendAfter leaves the member out of the reply altogether, which is a different
// reply from one carrying null or a value of the wrong type. challengeReply(30) gives three
// members, challengeReply() only the id and the secret.
QJsonObject challengeReply(const QJsonValue& resendAfter = QJsonValue::Undefined)
{
    QJsonObject reply{{QStringLiteral("challenge_id"), QStringLiteral("ch-1")},
                      {QStringLiteral("flow_secret"), QStringLiteral("secret-1")}};
    if (!resendAfter.isUndefined())
        reply.insert(QStringLiteral("resend_after"), resendAfter);
    return reply;
}

// "/me" without the profile capabilities, so no user-profile refresh joins the requests.
FakeReply plainMe(const QString& id = kAccountA)
{
    return FakeReply::json(200, meReply(id, kSignInEmail, std::nullopt));
}

veltrum::Uuid verificationID()
{
    // The parse result is dereferenced without a check, so kVerification has to stay a well-formed
    // UUID.
    return *veltrum::Uuid::parse(kVerification);
}

// Runs both halves of the code sign-in as one task: the challenge returned by the first call is
// what the second one verifies. The strings are taken by value because the coroutine goes on after
// its caller's temporaries are gone; the client is a plain pointer and must outlive the task.
QCoro::Task<void> codeSignIn(AccountClient* client, QString email, QString code)
{
    const AccountChallenge challenge = co_await client->challenge(email);
    co_await client->verify(challenge, code, verificationID());
}

// The requests as "METHOD path" lines.
QStringList routes(const FakeAccountService& service)
{
    QStringList out;
    for (const FakeRequest& request : service.requests())
        out.append(QString::fromLatin1(request.method + ' ' + request.target));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// What is sent

TEST_F(AccountClientTest, SignInRequestsCarryTheirBodiesAndNoSessionOfTheirOwn)
{
    // The "ja" locale expected in the bodies below rests on this language setting, so it has to
    // stay in force until the last case has run.
    LanguageScope language(AppLanguage::japanese);
    const QString address = QStringLiteral(" Ada@Example.COM"); // sent exactly as typed
    const QJsonObject signInDevice{{QStringLiteral("platform"), QStringLiteral("linux")},
                                   {QStringLiteral("device_name"), QStringLiteral("Ada's desk")},
                                   {QStringLiteral("locale"), QStringLiteral("ja")}};
    // Adds the three device members to a copy of the given body. JSON objects compare by content,
    // so the order in which members are inserted does not matter to the comparison further down.
    auto with = [&](QJsonObject body) {
        for (auto it = signInDevice.begin(); it != signInDevice.end(); ++it)
            body.insert(it.key(), it.value());
        return body;
    };
    struct Sent {
        QByteArray route;
        std::optional<QJsonObject> body; // nothing: no body at all
    };
    // One way of signing in: script queues the service's replies, act starts the client's task,
    // and sent lists the requests expected, in order. Some of the lambdas hold address by
    // reference, so the cases must not outlive it.
    struct Case {
        const char* name;
        std::function<void(FakeAccountService&)> script;
        std::function<QCoro::Task<void>(AccountClient*)> act;
        QList<Sent> sent; // before the "/me" of the new session
    };
    // The bodies differ in what they say about the device: the password and challenge requests
    // carry platform, device name and locale, the registration only the locale, and the
    // verification none of these. The verification id is expected in upper case although
    // kVerification is written in lower case.
    const Case cases[] = {
        {"password",
         [](FakeAccountService& service) {
             service.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(kNewToken)));
         },
         [&](AccountClient* client) { return client->passwordSignIn(address, QStringLiteral("pw ")); },
         {{"POST /v1/auth/password-sessions",
           with({{QStringLiteral("email"), address}, {QStringLiteral("password"), QStringLiteral("pw ")}})}}},
        {"code",
         [](FakeAccountService& service) {
             service.queue("GET", "/v1/auth/policy",
                           FakeReply::json(200, QJsonObject{{QStringLiteral("terms_version"), QStringLiteral("v3")}}));
             service.queue("POST", "/v1/auth/email-challenges", FakeReply::json(200, challengeReply(30)));
             // The "ch-1" in this path is the id that challengeReply hands out, so the route
             // matches only if the client verifies the challenge it was just given.
             service.queue("POST", "/v1/auth/email-challenges/ch-1/verify",
                           FakeReply::json(200, sessionReply(kNewToken)));
         },
         [&](AccountClient* client) { return codeSignIn(client, address, QStringLiteral("012345")); },
         {{"GET /v1/auth/policy", std::nullopt},
          {"POST /v1/auth/email-challenges",
           with({{QStringLiteral("email"), address}, {QStringLiteral("terms_version"), QStringLiteral("v3")}})},
          {"POST /v1/auth/email-challenges/ch-1/verify",
           QJsonObject{{QStringLiteral("code"), QStringLiteral("012345")},
                       {QStringLiteral("flow_secret"), QStringLiteral("secret-1")},
                       {QStringLiteral("verification_id"), kVerification.toUpper()}}}}},
        {"registration",
         [](FakeAccountService& service) {
             service.queue("POST", "/v1/auth/registrations", FakeReply::json(200, sessionReply(kNewToken)));
         },
         [](AccountClient* client) {
             return client->registerAccount(QStringLiteral("ticket-1"), QStringLiteral("long password"), std::nullopt);
         },
         {{"POST /v1/auth/registrations", QJsonObject{{QStringLiteral("ticket"), QStringLiteral("ticket-1")},
                                                      {QStringLiteral("password"), QStringLiteral("long password")},
                                                      {QStringLiteral("locale"), QStringLiteral("ja")}}}}},
    };
    for (const Case& test : cases) {
        // A service and a client of its own for each case, so that request counts and queued
        // replies do not carry over from one case to the next.
        FakeAccountService service;
        test.script(service);
        // Queued for every case because each successful sign-in ends by loading the profile; it is
        // the one request that the sent lists leave out.
        service.queue("GET", "/v1/me", plainMe());
        auto client = makeClient(service.origin().toString());
        client->setDeviceNameSource([] { return QStringLiteral("Ada's desk"); });

        const Thrown thrown = outcomeOf(test.act(client.get()));
        ASSERT_FALSE(thrown.threw) << test.name << ": " << qPrintable(thrown.code);

        const QList<FakeRequest>& requests = service.requests();
        // One more than the listed requests, for "/v1/me": the password case makes 1 + 1 = 2
        // requests, the code case 3 + 1 = 4. This is an ASSERT because the loop below indexes the
        // requests by position and would run past the end of a shorter list.
        ASSERT_EQ(requests.size(), test.sent.size() + 1)
            << test.name << ": " << qPrintable(routes(service).join(QStringLiteral(", ")));
        for (qsizetype i = 0; i < test.sent.size(); ++i) {
            const FakeRequest& request = requests.at(i);
            EXPECT_EQ(request.method + ' ' + request.target, test.sent.at(i).route) << test.name;
            if (test.sent.at(i).body)
                EXPECT_EQ(request.json(), *test.sent.at(i).body) << test.name << " " << i;
            else
                EXPECT_TRUE(request.body.isEmpty()) << test.name << " " << i;
            // None of the three identity headers may appear on a request that starts a session,
            // the challenge and its verification included. Only the "/v1/me" that follows is sent
            // with a bearer token.
            EXPECT_FALSE(request.header("Authorization")) << test.name << " " << i;
            EXPECT_FALSE(request.header("X-Pelmora-Account-ID")) << test.name << " " << i;
            EXPECT_FALSE(request.header("X-Pelmora-Guest-Authorization")) << test.name << " " << i;
        }
        // The new session loads its profile under its own token.
        EXPECT_EQ(requests.constLast().target, QByteArray("/v1/me")) << test.name;
        EXPECT_EQ(requests.constLast().header("Authorization"), QByteArray("Bearer tok-new")) << test.name;
        EXPECT_EQ(client->saved().active, kNewToken) << test.name;
        EXPECT_EQ(store->stored().active, kNewToken) << test.name;
        // The generation starts at 0 and goes up once per installed session. The code case shows
        // that asking for a challenge does not count: its three sign-in requests still end at 1.
        EXPECT_EQ(client->generation(), 1) << test.name;
        EXPECT_TRUE(client->profile()) << test.name;
    }
}

// The service refuses the password in every case, since only the request body matters here. The
// refusal ends the sign-in early, so no profile reply has to be queued.
TEST_F(AccountClientTest, TheDeviceNameIsTheComputersOrLinux)
{
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("workstation"), QStringLiteral("workstation")},
        {std::nullopt, QStringLiteral("Linux")},
        {QString(), QString()}, // a name the system gives, even an empty one, goes as it is
    };
    for (const auto& [given, sent] : cases) {
        FakeAccountService service;
        service.queue("POST", "/v1/auth/password-sessions", FakeReply::error(401, "invalid_credentials"));
        auto client = makeClient(service.origin().toString());
        // A copy for the lambda to capture by value, so that the name source does not depend on
        // the loop's binding.
        const std::optional<QString> name = given;
        client->setDeviceNameSource([name] { return name; });
        EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
                  QStringLiteral("invalid_credentials"));
        ASSERT_TRUE(service.lastRequest("/v1/auth/password-sessions"));
        EXPECT_EQ(service.lastRequest("/v1/auth/password-sessions")->json().value(QStringLiteral("device_name")),
                  QJsonValue(sent))
            << sent.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Installing the session

TEST_F(AccountClientTest, AReplyWithoutATextTokenInstallsNothing)
{
    // The first reply does hold a good token, but under the name "token", so a client that took it
    // from any member other than session_token would fail this case.
    const std::pair<const char*, QJsonObject> replies[] = {
        {"missing", QJsonObject{{QStringLiteral("token"), kNewToken}}},
        {"number", sessionReply(42)},
        {"null", sessionReply(QJsonValue::Null)},
    };
    for (const auto& [name, reply] : replies) {
        // Each pass starts with a stored session, which makes it visible that an unusable reply
        // leaves the earlier session in place rather than clearing it.
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, reply));
        auto client = makeClient(service.origin().toString());
        EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
                  QStringLiteral("service_unavailable"))
            << name;
        EXPECT_TRUE(store->writes().isEmpty()) << name;
        // The client has read the store by now, as the saved token below shows, yet the generation
        // is still 0: loading a stored session does not count as installing one.
        EXPECT_EQ(client->generation(), 0) << name;
        EXPECT_EQ(client->saved().active, kTokenActive) << name;
        EXPECT_EQ(service.count("GET", "/v1/me"), 0) << name;
        // The earlier session must not be signed out at the service either. That may happen only
        // once a new token has taken its place.
        EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0) << name;
    }
}

// When the new token cannot be written, the client uses it one last time to sign it out at the
// service, since nobody would hold it afterwards. Whatever the service answers to that, the caller
// sees the store's error and not the sign-out's.
TEST_F(AccountClientTest, ASessionThatCannotBeStoredIsSignedOutOnceAndTheStoresErrorThrown)
{
    // The refused case matters most: a 401 could be taken for the end of the current session, but
    // here it concerns a token that was never installed, so expired() has to stay false.
    const std::pair<const char*, FakeReply> signOuts[] = {
        {"sign-out accepted", FakeReply::json(200, QJsonObject{})},
        {"sign-out refused", FakeReply::error(401, "unauthorized")},
        {"sign-out failed", FakeReply::error(503, "service_unavailable")},
    };
    for (const auto& [name, signOut] : signOuts) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(std::nullopt));
        // The write that fails is the one that would install the new session.
        store->failWrites(1);
        service.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(kNewToken)));
        service.queue("POST", "/v1/auth/logout", signOut);
        auto client = makeClient(service.origin().toString());

        EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
                  QStringLiteral("secure_storage_unavailable"))
            << name;
        // Comparing with a list of one entry checks two things at once: that the sign-out was sent
        // exactly once, and that it carried the new token.
        EXPECT_EQ(bearers(service, "/v1/auth/logout"), QStringList{QStringLiteral("Bearer tok-new")}) << name;
        EXPECT_EQ(client->saved().active, std::nullopt) << name;
        EXPECT_EQ(client->generation(), 0) << name;
        EXPECT_FALSE(client->expired()) << name << ": the new token's refusal is no verdict on a stored session";
        EXPECT_EQ(service.count("GET", "/v1/me"), 0) << name;
    }
}

// The token is stored and the generation raised before "/v1/me" is asked for, and a failure there
// does not undo them. The caller gets the profile's error while the client stays signed in to the
// new session without a profile.
TEST_F(AccountClientTest, AProfileThatCannotLoadFailsTheSignInButKeepsTheNewSession)
{
    fake.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(kNewToken)));
    fake.queue("GET", "/v1/me", FakeReply::error(503, "maintenance"));
    auto client = makeClient();
    // The spy has to be connected before the sign-in starts, or it would miss signals. None is
    // expected, because the profile is empty both before and after.
    QSignalSpy profile(client.get(), &AccountClient::profileChanged);

    EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
              QStringLiteral("maintenance"));
    EXPECT_EQ(client->saved().active, kNewToken);
    EXPECT_EQ(store->stored().active, kNewToken);
    EXPECT_EQ(client->generation(), 1);
    EXPECT_EQ(client->profile(), std::nullopt);
    EXPECT_EQ(profile.size(), 0);
}

TEST_F(AccountClientTest, InstallingClearsWhatBelongedToTheSessionBefore)
{
    // Everything set up from here to the devices belongs to account A, so each value has something
    // to lose when account B signs in.
    auto client = signedIn(meReply(kAccountA, kSignInEmail, std::nullopt));
    client->setExpired(true);
    client->setUserProfileMessage(QStringLiteral("old"));
    client->setDevices({AccountDevice{}});
    fake.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(kNewToken)));
    // Replacing account A's session makes the client sign it out at the service, so that request
    // needs an answer too.
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    // Holds back the profile reply so that the test can look at the client after the new session
    // is installed and before its profile arrives. Without it that state would pass unseen.
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/me", plainMe(kAccountB).heldBy(hold));

    // A QCoro task starts running as soon as it is called, so the sign-in moves forward while
    // pumpUntil turns the event loop. The task is kept in order to be finished by run() below.
    auto signIn = client->passwordSignIn(QStringLiteral("bob@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    // Between the write and the new profile nothing of the earlier session shows.
    EXPECT_EQ(client->profile(), std::nullopt);
    EXPECT_EQ(client->userProfileMessage(), std::nullopt);
    EXPECT_TRUE(client->devices().isEmpty());
    EXPECT_FALSE(client->expired());
    // The new token is already installed at this point: the generation moves with the write and
    // not with the arrival of the profile.
    EXPECT_EQ(client->generation(), 1);

    // The release has to come before run(), which would otherwise wait for a reply that is still
    // held back.
    hold->release();
    run(std::move(signIn));
    ASSERT_TRUE(client->profile());
    EXPECT_EQ(client->profile()->id, kAccountB);
}

TEST_F(AccountClientTest, ASecondSignInEndsTheSessionItReplaces)
{
    // A session left open at the service with its token forgotten here could never be ended by anyone.
    struct Case {
        const char* name;
        QString newToken;
        std::optional<FakeReply> signOut; // nothing: no sign-out expected
    };
    // The last case gets the token it already holds. Signing out the replaced session would then
    // end the very session just installed, so no sign-out may be sent.
    const Case cases[] = {
        {"ended", kNewToken, FakeReply::json(200, QJsonObject{})},
        {"its failure is only logged", kNewToken, FakeReply::error(503, "service_unavailable")},
        {"same token again", kTokenActive, std::nullopt},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", plainMe());
        auto client = makeClient(service.origin().toString());
        // Restoring first makes tok-active the client's live session, with a profile, before the
        // second sign-in replaces it.
        run(client->restore());
        ASSERT_TRUE(client->profile()) << test.name;

        service.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(test.newToken)));
        service.queue("GET", "/v1/me", plainMe());
        if (test.signOut)
            service.queue("POST", "/v1/auth/logout", *test.signOut);
        EXPECT_FALSE(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).threw) << test.name;

        if (test.signOut) {
            // The sign-in may finish before the old session's sign-out has reached the service, so
            // the test waits for the request instead of counting at once.
            ASSERT_TRUE(pumpUntil([&] { return service.count("POST", "/v1/auth/logout") == 1; })) << test.name;
            EXPECT_EQ(bearers(service, "/v1/auth/logout"), QStringList{QStringLiteral("Bearer tok-active")})
                << test.name;
        }
        // Not owed either: the device is signed in to the new session, not signing out.
        EXPECT_TRUE(store->stored().pending.isEmpty()) << test.name;
        EXPECT_FALSE(client->pendingLogout()) << test.name;
        EXPECT_EQ(store->stored().active, test.newToken) << test.name;
        // Gives the client another occasion to send requests before the final count, so that a
        // repeated sign-out after the 503 would show. For the case with the same token this is the
        // only check that none was sent at all.
        run(client->refresh());
        EXPECT_EQ(service.count("POST", "/v1/auth/logout"), test.signOut ? 1 : 0) << test.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Before a sign-in

TEST_F(AccountClientTest, OnlyTheFirstSignInReadsTheStoreAndOwedSignOutsGoFirst)
{
    *store = MemoryCredentialStore(credentials(std::nullopt, {QStringLiteral("p1")}));
    // One client goes through three sign-ins. In the first the store cannot be read; in the second
    // the read succeeds but the owed sign-out of p1 fails; in the third p1 is signed out and the
    // sign-in itself goes ahead.
    store->failReads(1);
    auto client = makeClient();

    EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
              QStringLiteral("secure_storage_unavailable"));
    // A failed read leaves the client unrestored, which is what makes the next sign-in read the
    // store again. Nothing may be sent until that read has succeeded, since owed sign-outs could
    // not be known.
    EXPECT_FALSE(client->restored());
    EXPECT_TRUE(fake.requests().isEmpty());

    // The owed sign-out cannot reach the service: no sign-in starts.
    fake.queue("POST", "/v1/auth/logout", FakeReply::error(503, "service_unavailable"));
    EXPECT_EQ(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).code,
              QStringLiteral("service_unavailable"));
    // True although this sign-in failed: it depends on the store having been read, not on what the
    // service answered afterwards.
    EXPECT_TRUE(client->restored());
    EXPECT_EQ(sent("POST", "/v1/auth/password-sessions"), 0);

    // After the 503 p1 is still owed, so the next attempt begins with its sign-out again and needs
    // a fresh reply for it.
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    fake.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, sessionReply(kNewToken)));
    fake.queue("GET", "/v1/me", plainMe());
    EXPECT_FALSE(outcomeOf(client->passwordSignIn(kSignInEmail, QStringLiteral("pw"))).threw);
    EXPECT_EQ(store->reads(), 2) << "read until a read succeeded, then never again";
    EXPECT_EQ(store->stored().pending, QStringList());
    EXPECT_EQ(store->stored().active, kNewToken);
}

// ---------------------------------------------------------------------------------------------------------
// The e-mailed code

TEST_F(AccountClientTest, TheTermsVersionDefaultsToV2)
{
    // Only a text value is taken over. A number is not turned into text, and even a reply with no
    // JSON in it lets the challenge go ahead with the default version.
    const std::pair<const char*, FakeReply> policies[] = {
        {"named", FakeReply::json(200, QJsonObject{{QStringLiteral("terms_version"), QStringLiteral("v5")}})},
        {"missing", FakeReply::json(200, QJsonObject{})},
        {"a number", FakeReply::json(200, QJsonObject{{QStringLiteral("terms_version"), 5}})},
        {"no body", FakeReply::raw(200, QByteArray())},
    };
    // Matched to the policies by position, so the two arrays and the loop's limit of 4 have to
    // change together.
    const char* expected[] = {"v5", "v2", "v2", "v2"};
    for (int i = 0; i < 4; ++i) {
        FakeAccountService service;
        service.queue("GET", "/v1/auth/policy", policies[i].second);
        service.queue("POST", "/v1/auth/email-challenges", FakeReply::json(200, challengeReply()));
        auto client = makeClient(service.origin().toString());
        EXPECT_FALSE(outcomeOf(resultDropped(client->challenge(kSignInEmail))).threw) << policies[i].first;
        ASSERT_TRUE(service.lastRequest("/v1/auth/email-challenges")) << policies[i].first;
        EXPECT_EQ(service.lastRequest("/v1/auth/email-challenges")->json().value(QStringLiteral("terms_version")),
                  QJsonValue(QString::fromLatin1(expected[i])))
            << policies[i].first;
    }
}

TEST_F(AccountClientTest, TheCodeMayBeAskedForAgainAfterTheServicesWholeSecondsOrAMinute)
{
    // The manual clock stands still at this time, so resendAt can be compared exactly: a
    // resend_after of 30 gives 1'800'000'030, the one-minute default 1'800'000'060.
    const veltrum::Instant replyTime = veltrum::Instant::fromSecondsSince1970(1'800'000'000);
    struct Case {
        const char* name;
        QJsonValue resendAfter;
        double seconds;
    };
    // A value that is not a whole number is dropped, not rounded: 30.5 leads to 60 seconds and
    // neither to 30 nor to 31. The text "30" is not parsed either.
    const Case cases[] = {
        {"whole seconds", 30, 30},
        {"a fraction", 30.5, 60},
        {"missing", QJsonValue::Undefined, 60},
        {"text", QStringLiteral("30"), 60},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        auto clock = std::make_shared<veltrum::ManualClock>(replyTime);
        service.queue("GET", "/v1/auth/policy", FakeReply::json(200, QJsonObject{}));
        service.queue("POST", "/v1/auth/email-challenges", FakeReply::json(200, challengeReply(test.resendAfter)));
        auto client = makeClient(service.origin().toString(), clock);
        const AccountChallenge challenge = veltrum::test::runTask(client->challenge(kSignInEmail));
        EXPECT_EQ(challenge.id, QStringLiteral("ch-1")) << test.name;
        EXPECT_EQ(challenge.secret, QStringLiteral("secret-1")) << test.name;
        EXPECT_DOUBLE_EQ(challenge.resendAt.secondsSince1970(), replyTime.secondsSince1970() + test.seconds)
            << test.name;
        EXPECT_TRUE(store->writes().isEmpty()) << test.name << ": a challenge stores nothing";
    }
}

TEST_F(AccountClientTest, AChallengeWithoutItsIdOrSecretIsUnavailable)
{
    for (const char* member : {"challenge_id", "flow_secret"}) {
        FakeAccountService service;
        QJsonObject reply = challengeReply();
        // Overwrites one good member with a number and leaves the other intact, so each of the two
        // is shown to be required as text by itself.
        reply.insert(QString::fromLatin1(member), 7);
        service.queue("GET", "/v1/auth/policy", FakeReply::json(200, QJsonObject{}));
        service.queue("POST", "/v1/auth/email-challenges", FakeReply::json(200, reply));
        auto client = makeClient(service.origin().toString());
        EXPECT_EQ(outcomeOf(resultDropped(client->challenge(kSignInEmail))).code, QStringLiteral("service_unavailable"))
            << member;
    }
}

TEST_F(AccountClientTest, AVerifiedAddressWithoutAnAccountGetsItsTicketAndNothingIsInstalled)
{
    // The id is made of characters that would change the URL if sent as they are. Each "/" becomes
    // %2F and the "?" becomes %3F while the dots stay, which gives ch%2F..%2Fx%3Fy.
    const AccountChallenge challenge{QStringLiteral("ch/../x?y"), QStringLiteral("s"), {}};
    // The reply holds both a session token and a registration ticket, so the test settles which
    // one counts: the ticket is returned and the token is ignored, with no write and no new
    // generation.
    QJsonObject both = sessionReply(kNewToken);
    both.insert(QStringLiteral("registration_ticket"), QStringLiteral("ticket-9"));
    fake.queue("POST", "/v1/auth/email-challenges/ch%2F..%2Fx%3Fy/verify", FakeReply::json(200, both));
    auto client = makeClient();

    const std::optional<QString> ticket =
        veltrum::test::runTask(client->verify(challenge, QStringLiteral("1"), verificationID()));
    EXPECT_EQ(ticket, QStringLiteral("ticket-9"));
    EXPECT_EQ(routes(fake), QStringList{QStringLiteral("POST /v1/auth/email-challenges/ch%2F..%2Fx%3Fy/verify")})
        << "the service's id stays one path segment";
    EXPECT_TRUE(store->writes().isEmpty());
    EXPECT_EQ(client->generation(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Registration that takes the guest copy along

TEST_F(AccountClientTest, ARegistrationWithAGuestProofNeedsThatGuestsStoredSession)
{
    // The proof names the guest in upper case while the stored credentials hold the same id in
    // lower case, so the first case passes only if the two are compared without regard to case.
    const QString guestID = QStringLiteral("7D0E4C1A-2B3C-4D5E-8F60-718293A4B5C6");
    GuestCredentials guest;
    guest.provisioningKey = QStringLiteral("pk");
    guest.accountID = guestID.toLower();
    guest.token = QStringLiteral("guest-token");

    struct Case {
        const char* name;
        std::optional<GuestCredentials> stored;
        QString proofID;
        bool sent;
    };
    GuestCredentials other = guest;
    other.accountID = kAccountB;
    const Case cases[] = {
        {"same guest in another case", guest, guestID, true},
        {"no guest stored", std::nullopt, guestID, false},
        {"another guest", other, guestID, false},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        AccountCredentials stored = credentials(std::nullopt);
        stored.guest = test.stored;
        *store = MemoryCredentialStore(stored);
        // Replies are queued for the refused cases as well. That their request list stays empty
        // shows that the client compares the guest ids before it sends anything.
        service.queue("POST", "/v1/auth/registrations", FakeReply::json(200, sessionReply(kNewToken)));
        service.queue("GET", "/v1/me", plainMe());
        auto client = makeClient(service.origin().toString());
        // The client's saved credentials are set to the same value as the store's, so both agree
        // on the guest before the registration starts.
        client->setSaved(stored);

        const Thrown thrown =
            outcomeOf(client->registerAccount(QStringLiteral("ticket-1"), QStringLiteral("long password"),
                                              GuestUpgradeProof{test.proofID, QStringLiteral("r-42")}));
        if (!test.sent) {
            EXPECT_EQ(thrown.code, QStringLiteral("guest_expired")) << test.name;
            EXPECT_TRUE(service.requests().isEmpty()) << test.name;
            continue;
        }
        ASSERT_FALSE(thrown.threw) << test.name << ": " << qPrintable(thrown.code);
        const std::optional<FakeRequest> request = service.lastRequest("/v1/auth/registrations");
        ASSERT_TRUE(request) << test.name;
        // The id goes out in the proof's upper-case spelling, not in the lower-case form that is
        // stored.
        EXPECT_EQ(request->json().value(QStringLiteral("guest_id")), QJsonValue(guestID)) << test.name;
        EXPECT_EQ(request->json().value(QStringLiteral("source_revision")), QJsonValue(QStringLiteral("r-42")))
            << test.name;
        // The guest's token travels in its own header and Authorization stays empty, because the
        // account being registered has no session yet.
        EXPECT_EQ(request->header("X-Pelmora-Guest-Authorization"), QByteArray("Bearer guest-token")) << test.name;
        EXPECT_FALSE(request->header("Authorization")) << test.name;
        // Installing the account's session must leave the guest credentials in the store:
        // afterwards it holds both the guest and tok-new.
        EXPECT_EQ(store->stored().guest, test.stored) << test.name << ": the guest copy moves on from here";
        EXPECT_EQ(store->stored().active, kNewToken) << test.name;
    }
}
