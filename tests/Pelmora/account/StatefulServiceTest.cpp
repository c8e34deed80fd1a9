// The stateful account service, route by route, through the real account client: what a test of the account
// layer may rely on when it lets the fake behave like the service instead of scripting each reply.

#include "StatefulServiceFixture.h"

#include <QJsonDocument>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// This pair repeats the default arguments of signedInByPassword(), so a test that adds an account
// with it can call that helper bare. If one side changes alone, the helper signs in to an account
// the service doesn't hold.
const QString kStatefulEmail = QStringLiteral("ada@example.com");
const QString kStatefulPassword = QStringLiteral("correct horse battery");

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Signing in

TEST_F(StatefulServiceTest, RegistersByAnEmailedCodeAndSignsInAsTheNewAccount)
{
    auto client = makeClient();
    const AccountChallenge challenge = veltrum::test::runTask(client->challenge(kStatefulEmail));
    // The test reads the code from the service in place of the email, so the challenge has to be
    // made first: lastChallenge() is dereferenced unchecked.
    const QString code = service.lastChallenge(kStatefulEmail)->code;
    ASSERT_EQ(code.size(), 6);

    const std::optional<QString> ticket = veltrum::test::runTask(client->verify(challenge, code, veltrum::Uuid::generate()));
    ASSERT_TRUE(ticket) << "an address without an account gets a ticket";
    // The ticket only permits a registration. Until registerAccount() has run, the client holds no
    // session token.
    EXPECT_FALSE(client->saved().active);

    run(client->registerAccount(*ticket, kStatefulPassword, std::nullopt));
    // Registering signs in as well, and that starts the profile load which must end before the
    // client goes away.
    ASSERT_TRUE(userProfileSettled(*client));
    const StatefulAccountService::Account* created = service.accountByEmail(kStatefulEmail);
    ASSERT_TRUE(created);
    ASSERT_TRUE(client->profile());
    EXPECT_EQ(client->profile()->id, created->id);
    ASSERT_EQ(service.liveSessions(created->id).size(), 1);
    // Comparing the tokens shows that the client saved the session the service opened, not merely
    // that both sides hold one.
    EXPECT_EQ(client->saved().active, service.liveSessions(created->id).first().token);

    // The ticket is spent; the code of an existing account signs in instead of registering.
    EXPECT_EQ(codeOf(failureOf(client->registerAccount(*ticket, kStatefulPassword, std::nullopt))), "code_expired");
    auto other = makeClient();
    const AccountChallenge again = veltrum::test::runTask(other->challenge(kStatefulEmail));
    // For an address that has an account, verify() returns no ticket and signs in by itself. An
    // empty result is therefore the success here, which the profile check confirms.
    EXPECT_FALSE(veltrum::test::runTask(
        other->verify(again, service.lastChallenge(kStatefulEmail)->code, veltrum::Uuid::generate())));
    ASSERT_TRUE(other->profile());
    ASSERT_TRUE(userProfileSettled(*other));
    EXPECT_EQ(other->profile()->id, created->id);
}

// The tries are counted per challenge: two wrong codes leave one, the third leaves none, and from
// then on even the right code is refused. Sending a newer challenge ends an older one in another
// way, with a failure code of its own.
TEST_F(StatefulServiceTest, ACodeRunsOutAfterThreeWrongTriesAndWhenANewerOneIsSent)
{
    auto client = makeClient();
    const AccountChallenge first = veltrum::test::runTask(client->challenge(kStatefulEmail));
    const QString right = service.lastChallenge(kStatefulEmail)->code;
    // The wrong code must differ from a code the test can't predict. If the right one is 000000
    // this gives 111111, otherwise 000000, so the two never match by chance.
    const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

    std::optional<AccountFailure> failure = failureOf(client->verify(first, wrong, veltrum::Uuid::generate()));
    EXPECT_EQ(codeOf(failure), "invalid_or_expired_code");
    EXPECT_EQ(failure->triesLeft, 2);
    // This try only moves the count from 2 to 1, so its failure is dropped. Without it the next
    // one would leave 1, not 0.
    failureOf(client->verify(first, wrong, veltrum::Uuid::generate()));
    failure = failureOf(client->verify(first, wrong, veltrum::Uuid::generate()));
    EXPECT_EQ(failure->triesLeft, 0);
    // The failure code changes from invalid_or_expired_code to code_expired, which tells a spent
    // challenge from a mistyped code.
    EXPECT_EQ(codeOf(failureOf(client->verify(first, right, veltrum::Uuid::generate()))), "code_expired")
        << "the right code after the last try";

    // A newer challenge supersedes the older one, whose right code no longer works.
    const AccountChallenge second = veltrum::test::runTask(client->challenge(kStatefulEmail));
    const AccountChallenge third = veltrum::test::runTask(client->challenge(kStatefulEmail));
    // lastChallenge() gives the newest challenge of the address, so this must be read after both
    // were made. Sending this code with the second challenge must fail because of the challenge,
    // while the same code passes with the third.
    const QString secondCode = service.lastChallenge(kStatefulEmail)->code; // the third's
    EXPECT_EQ(codeOf(failureOf(client->verify(second, secondCode, veltrum::Uuid::generate()))),
              "challenge_superseded");
    // True here means a ticket, not a sign-in, because this test adds no account for the address.
    // It also shows that the refusal just before did not harm the newer challenge.
    EXPECT_TRUE(veltrum::test::runTask(client->verify(third, secondCode, veltrum::Uuid::generate())));
}

TEST_F(StatefulServiceTest, PasswordSignIn)
{
    // The reference reaches the service's own record, so setting a field on it between sign-ins
    // changes what the service answers next.
    StatefulAccountService::Account& account = service.addAccount(kStatefulEmail, kStatefulPassword);
    struct Case {
        const char* name;
        QString password;
        bool disabled;
        const char* failure; // "" when signed in
    };
    const Case cases[] = {
        {"the right password", kStatefulPassword, false, ""},
        {"a wrong password", QStringLiteral("wrong password"), false, "invalid_credentials"},
        {"a disabled account", kStatefulPassword, true, "account_disabled"},
    };
    for (const Case& c : cases) {
        // Set in each round from the case itself, so the cases don't depend on their order.
        account.disabled = c.disabled;
        *store = MemoryCredentialStore();
        auto client = makeClient();
        EXPECT_EQ(codeOf(failureOf(client->passwordSignIn(kStatefulEmail, c.password))), c.failure) << c.name;
        // A profile must be there exactly when no failure is expected. An empty failure string
        // stands for a sign-in, so both sides are true for the right password and false for the
        // other two cases.
        EXPECT_EQ(client->profile().has_value(), QString::fromLatin1(c.failure).isEmpty()) << c.name;
        // Only a client that signed in has a profile load to wait for.
        if (client->profile()) {
            EXPECT_TRUE(userProfileSettled(*client)) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Sign-out, profile and devices

TEST_F(StatefulServiceTest, ASignOutWhileOfflineEndsTheSessionAtTheNextRestore)
{
    const QString accountID = service.addAccount(kStatefulEmail, kStatefulPassword).id;
    auto client = signedInByPassword();
    // Copied before the sign-out, which takes the active token out of the saved credentials. The
    // checks on the service's side need it afterwards.
    const QString token = *client->saved().active;

    fake.dropAll("POST", "/v1/auth/logout");
    // Signing out without a connection must not fail for the user: the profile goes at once, and
    // the sign-out still owed to the service is kept as pending.
    EXPECT_FALSE(outcomeOf(client->logout(false)).threw);
    EXPECT_FALSE(client->profile());
    EXPECT_TRUE(client->pendingLogout());
    EXPECT_FALSE(service.session(token)->revoked) << "the service never heard of it";

    // The route has to answer again before restore(), or the pending sign-out could not be
    // delivered.
    fake.stopDropping("POST", "/v1/auth/logout");
    // A second client takes the place of the restarted program. It was never told to log out, so
    // it can learn of the pending sign-out only from what the first one saved.
    auto restarted = makeClient();
    run(restarted->restore());
    EXPECT_TRUE(service.session(token)->revoked);
    EXPECT_FALSE(restarted->pendingLogout());
    EXPECT_TRUE(service.liveSessions(accountID).isEmpty());
}

// Two sessions of one account are open, one held by the client and one opened directly at the
// service. The device list must show both before logout(true) ends them, where logout(false) in
// the test above concerns the client's own session.
TEST_F(StatefulServiceTest, LogoutAllEndsTheSessionsOfEveryDevice)
{
    const QString accountID = service.addAccount(kStatefulEmail, kStatefulPassword).id;
    // No client stands behind this session, so only the service can end it. Its token is kept to
    // look the session up after the sign-out.
    const QString elsewhere = service.openSession(accountID, QStringLiteral("Laptop"));
    auto client = signedInByPassword();

    run(client->loadDevices());
    QStringList names;
    for (const AccountDevice& device : client->devices())
        names.append(device.deviceName);
    // One entry is the client's own sign-in, the other is the laptop. The size is checked too,
    // since finding the laptop alone would not show that the client's session is listed.
    EXPECT_EQ(names.size(), 2);
    EXPECT_TRUE(names.contains(QStringLiteral("Laptop")));

    run(client->logout(true));
    EXPECT_TRUE(service.liveSessions(accountID).isEmpty());
    EXPECT_TRUE(service.session(elsewhere)->revoked);
    EXPECT_FALSE(client->saved().active);
}

// A save names the revision it was based on. The service takes it only if that is still the
// current one, and otherwise sends its own profile along with the refusal, which the client then
// shows.
TEST_F(StatefulServiceTest, AProfileSavedOnAnOlderRevisionIsAConflictCarryingTheCurrentProfile)
{
    StatefulAccountService::Account& account = service.addAccount(kStatefulEmail, kStatefulPassword);
    auto client = signedInByPassword();
    // The revisions 2 and 3 below count on from this one, so a different starting value has to
    // stop the test here.
    ASSERT_EQ(client->userProfile()->revision, "1");

    // Another device renames the account first.
    account.displayName = QStringLiteral("Grace");
    // Writing to the record directly bypasses the service's save route, so the test raises the
    // revision itself. Without this the save based on "1" would still match and no conflict would
    // arise.
    account.profileRevision = 2;
    const std::optional<AccountFailure> failure = failureOf(client->saveDisplayName(QStringLiteral("Ada"), "1"));
    EXPECT_EQ(codeOf(failure), "profile_conflict");
    ASSERT_TRUE(failure->currentProfile);
    EXPECT_EQ(failure->currentProfile->revision, "2");
    EXPECT_EQ(client->userProfile()->displayName, QStringLiteral("Grace")) << "the service's profile is shown";

    // The same name saved on revision 2, the one the failure carried, is accepted and makes
    // revision 3.
    run(client->saveDisplayName(QStringLiteral("Ada"), "2"));
    EXPECT_EQ(account.displayName.toString(), "Ada");
    EXPECT_EQ(client->userProfile()->revision, "3");
}

// The session is good when the client signs in and is ended behind its back, so the client finds
// out from its next request. The reasons have different failure codes, but all must leave the
// client marked as expired.
TEST_F(StatefulServiceTest, ASessionEndedAtTheServiceMarksTheClientExpired)
{
    StatefulAccountService::Account& account = service.addAccount(kStatefulEmail, kStatefulPassword);
    struct Case {
        const char* name;
        // Runs after the sign-in, on the stored session whose token the client already holds.
        std::function<void(StatefulAccountService::Session&)> arrange;
        const char* failure;
    };
    const Case cases[] = {
        {"revoked", [](StatefulAccountService::Session& s) { s.revoked = true; }, "session_revoked"},
        {"expired", [](StatefulAccountService::Session& s) { s.expired = true; }, "session_expired"},
        {"the account disabled", [&](StatefulAccountService::Session&) { account.disabled = true; },
         "account_disabled"},
    };
    for (const Case& c : cases) {
        // The flag belongs to the account and would outlast a round, and a disabled account can't
        // sign in. Revoked and expired belong to a session, and each round opens a new one.
        account.disabled = false;
        auto client = signedInByPassword();
        c.arrange(*service.session(*client->saved().active));
        EXPECT_EQ(codeOf(failureOf(client->loadDevices())), c.failure) << c.name;
        EXPECT_TRUE(client->expired()) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Failure knobs and the service's rules

TEST_F(StatefulServiceTest, EachFailureKnobReachesTheClientAsSet)
{
    service.addAccount(kStatefulEmail, kStatefulPassword);
    struct Case {
        const char* name;
        // Filled by position in the cases: status, code, Retry-After header, tries left, and how
        // many requests get this answer.
        StatefulAccountService::Failure failure;
        // What the client should report: the header's seconds as a number, or 0 when the reply has
        // no such header.
        qint64 retryAfter;
    };
    const Case cases[] = {
        {"a status without a code", {502, QString(), std::nullopt, std::nullopt, 1}, 0},
        {"a code", {429, QStringLiteral("password_paused"), std::nullopt, std::nullopt, 1}, 0},
        {"a Retry-After", {503, QStringLiteral("service_unavailable"), QByteArray("120"), std::nullopt, 1}, 120},
        {"tries left", {401, QStringLiteral("invalid_credentials"), std::nullopt, 4, 1}, 0},
        {"twice", {503, QStringLiteral("service_unavailable"), std::nullopt, std::nullopt, 2}, 0},
    };
    for (const Case& c : cases) {
        service.fail("POST", "/v1/auth/password-sessions", c.failure);
        // One sign-in for each answer that was set, so the case named "twice" fails two times. A
        // knob that ran out too early would stop at the ASSERT below.
        for (int attempt = 0; attempt < c.failure.times; ++attempt) {
            *store = MemoryCredentialStore();
            auto client = makeClient();
            const std::optional<AccountFailure> failure =
                failureOf(client->passwordSignIn(kStatefulEmail, kStatefulPassword));
            ASSERT_TRUE(failure) << c.name;
            // A reply with a status but no code, such as the bare 502, must still reach callers
            // with a code, and service_unavailable is the one they get.
            EXPECT_EQ(failure->code, c.failure.code.isEmpty() ? "service_unavailable" : c.failure.code) << c.name;
            EXPECT_EQ(failure->retryAfter, c.retryAfter) << c.name;
            EXPECT_EQ(failure->triesLeft, c.failure.attemptsRemaining) << c.name;
        }
        // Spent: the route answers from the state again.
        *store = MemoryCredentialStore();
        auto client = makeClient();
        // This sign-in also keeps the cases apart: an answer left over from this one would
        // otherwise be taken for the next one's.
        EXPECT_FALSE(failureOf(client->passwordSignIn(kStatefulEmail, kStatefulPassword))) << c.name;
        EXPECT_TRUE(userProfileSettled(*client)) << c.name;
    }
}

// The requests go through request() with a token, account id and headers chosen by the case, so
// the client can be made to send combinations that its own operations might not. An unknown token
// is "unauthorized"; a good token used for the wrong account or identity is "forbidden".
TEST_F(StatefulServiceTest, RequestsThatBreakTheHeaderRulesAreRefusedAndLogged)
{
    const QString accountID = service.addAccount(kStatefulEmail, kStatefulPassword).id;
    const QString otherID = service.addAccount(QStringLiteral("grace@example.com"), kStatefulPassword).id;
    auto client = signedInByPassword();
    const QString token = *client->saved().active;
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> token;
        std::optional<QString> accountID;
        AccountClient::Headers headers;
        const char* failure;
    };
    // The first case sends the account id in capitals and must pass, so the service has to compare
    // ids without regard to case.
    const Case cases[] = {
        {"the session's own", QStringLiteral("/me"), token, accountID.toUpper(), {}, ""},
        {"a wrong bearer", QStringLiteral("/me"), QStringLiteral("tok-forged"), std::nullopt, {}, "unauthorized"},
        {"another account's id", QStringLiteral("/me"), token, otherID, {}, "forbidden"},
        {"sync bound to no account", QStringLiteral("/sync?since=0"), token, std::nullopt, {}, "forbidden"},
        {"a guest identity on a member route", QStringLiteral("/sessions"), token, accountID,
         {{QStringLiteral("X-Pelmora-Identity"), QStringLiteral("guest")}}, "forbidden"},
    };
    for (const Case& c : cases) {
        const int before = fake.requests().size();
        EXPECT_EQ(codeOf(failureOf(client->request(c.path, QStringLiteral("GET"), std::nullopt, c.token, true,
                                                   c.accountID, c.headers))),
                  c.failure)
            << c.name;
        // Exactly one more request shows that a refusal is not tried again, and that last() below
        // is the request of this case.
        ASSERT_EQ(fake.requests().size(), before + 1) << c.name;
        const FakeRequest& logged = fake.requests().last();
        EXPECT_EQ(logged.header("Authorization"), "Bearer " + c.token->toUtf8()) << c.name;
        if (c.accountID) {
            EXPECT_EQ(logged.header("X-Pelmora-Account-ID"), c.accountID->toUtf8()) << c.name;
        }
    }
    // In ASessionEndedAtTheServiceMarksTheClientExpired a refusal does set expired(). The
    // difference is that here the caller supplied the token, so its refusal says nothing about the
    // client's own session.
    EXPECT_FALSE(client->expired()) << "a refusal of a token the request passed itself";
}

// ---------------------------------------------------------------------------------------------------------
// Guest sessions

TEST_F(StatefulServiceTest, ProvisioningAgainWithTheSameKeyGivesTheSameGuestAndANewToken)
{
    auto client = makeClient();
    const GuestProfile first = veltrum::test::runTask(client->provisionGuest(false, false));
    // Copied now, because provisioning again replaces the saved token that it is compared with.
    const QString firstToken = *client->saved().guest->token;
    ASSERT_TRUE(service.guest(first.id));
    EXPECT_EQ(service.guest(first.id)->provisioningKey, client->saved().guest->provisioningKey);

    // Reviewing the terms provisions again with the stored key.
    const GuestProfile again = veltrum::test::runTask(client->provisionGuest(false, true));
    EXPECT_EQ(again.id, first.id);
    EXPECT_NE(*client->saved().guest->token, firstToken);
    EXPECT_EQ(service.guests().size(), 1u);
    // Without this count, a client that answered from its saved guest and never asked the service
    // could look much the same.
    EXPECT_EQ(fake.count("POST", "/v1/guest/sessions"), 2);

    // Replacing the guest makes a new one under a new key.
    const GuestProfile replaced = veltrum::test::runTask(client->provisionGuest(true, false));
    EXPECT_NE(replaced.id, first.id);
    EXPECT_EQ(service.guests().size(), 2u);
}

// Each case provisions a guest and then changes the service's record of it, so the client can
// learn of the change only by refreshGuest(). Expired and migrated guests make that read fail,
// while new terms leave it a success that raises a flag.
TEST_F(StatefulServiceTest, TheGuestProfileAnswersTermsExpiryAndMigration)
{
    struct Case {
        const char* name;
        std::function<void(StatefulAccountService::Guest&)> arrange;
        const char* failure; // "" when the profile is read
        bool termsUpdateRequired;
    };
    const Case cases[] = {
        {"current terms", [](StatefulAccountService::Guest&) {}, "", false},
        {"new terms to accept", [](StatefulAccountService::Guest& g) { g.termsUpdateRequired = true; }, "", true},
        {"an expired guest", [](StatefulAccountService::Guest& g) { g.expired = true; }, "guest_expired", false},
        {"a guest moved into an account", [](StatefulAccountService::Guest& g) { g.migrated = true; },
         "guest_migrated", false},
    };
    for (const Case& c : cases) {
        *store = MemoryCredentialStore();
        auto client = makeClient();
        const GuestProfile provisioned = veltrum::test::runTask(client->provisionGuest(false, false));
        c.arrange(*service.guest(provisioned.id));
        const std::optional<AccountFailure> failure = failureOf(client->refreshGuest());
        EXPECT_EQ(codeOf(failure), c.failure) << c.name;
        // Checked for the failing cases as well: an expired or migrated guest must not look like
        // one that only has terms to accept.
        EXPECT_EQ(client->guestTermsUpdateRequired(), c.termsUpdateRequired) << c.name;
        const FakeRequest read = *fake.lastRequest("/v1/guest/me");
        // The identity header goes together with the guest's own token. The service tells guests
        // from members by it, as the refusal of a guest identity on /sessions shows.
        EXPECT_EQ(read.header("X-Pelmora-Identity"), "guest") << c.name;
        EXPECT_EQ(read.header("Authorization"), "Bearer " + client->saved().guest->token->toUtf8()) << c.name;
    }
}
