// Claiming the guest copy into the signed-in account against the fake service: what goes out, and which
// receipts come back as the transfer's own.

#include "AccountClientFixture.h"

#include "sync/GuestCloudState.h"

using namespace pelmora;
using namespace pelmora::test;
using veltrum::GuestCloudTransition;

namespace {

// These values are what the stored guest, the transfer record and the service's replies agree on
// by default. A case changes one of them to see which side the client compares. The ids hold
// letters, so that upper-casing them gives a different string.
const QString kClaimGuest = QStringLiteral("2c4e6a8b-1d3f-4a5b-9c7d-0e1f2a3b4c5d");
const QString kClaimOtherGuest = QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
const QString kClaimOperation = QStringLiteral("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9");
const QString kClaimGuestToken = QStringLiteral("guest-tok-1");
// Mixed case on purpose: lower-casing it to rev-ab1 makes a revision that differs in nothing but
// case.
const QString kClaimRevision = QStringLiteral("rev-Ab1");

// Both sessions are stored, because a claim is sent in the name of the member and of the guest at
// once. The guest is complete: key, account id, token and accepted terms version.
AccountCredentials claimCredentials()
{
    AccountCredentials c = credentials(kTokenActive);
    c.guest = GuestCredentials{QStringLiteral("key"), kClaimGuest, kClaimGuestToken, QStringLiteral("v3")};
    return c;
}

// With its defaults the record fits claimCredentials() and claimReceipt(). Passing another account
// or guest makes a record that the signed-in client should turn down.
GuestCloudTransition claimTransition(const QString& accountID = kAccountA, const QString& guestID = kClaimGuest)
{
    return GuestCloudTransition(kClaimOperation, guestID, accountID, kClaimRevision,
                                GuestCloudTransition::Phase::preparing, {});
}

// With no arguments this is a committed receipt that answers claimTransition() exactly. The
// parameters replace one field each, so a case can spoil a single id and leave the others right.
// The map from A to B is what the accepting cases look for in the parsed receipt.
QJsonObject claimReceipt(const QString& status = "committed", const QString& operation = kClaimOperation,
                         const QString& guest = kClaimGuest, const QString& account = kAccountA,
                         const QString& revision = kClaimRevision)
{
    return QJsonObject{{QStringLiteral("operation_id"), operation},
                       {QStringLiteral("guest_id"), guest},
                       {QStringLiteral("account_id"), account},
                       {QStringLiteral("source_revision"), revision},
                       {QStringLiteral("target_revision"), QStringLiteral("t-7")},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("id_map"), QJsonObject{{QStringLiteral("A"), QStringLiteral("B")}}}};
}

// The id must be that of the stored guest, since a guest profile naming another identity is
// refused before any claim goes out.
QJsonObject claimGuestMe()
{
    return QJsonObject{{QStringLiteral("id"), kClaimGuest},
                       {QStringLiteral("kind"), QStringLiteral("guest")},
                       {QStringLiteral("session_id"), QStringLiteral("gs-1")},
                       {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("sync"), true}}}};
}

// The three calls share their checks of the account and of the receipt, so the tables below run
// every case through each of them.
enum class ClaimCall { claim, receipt, acknowledge };

const char* claimCallName(ClaimCall call)
{
    switch (call) {
    case ClaimCall::claim:
        return "claim";
    case ClaimCall::receipt:
        return "receipt";
    case ClaimCall::acknowledge:
        return "acknowledge";
    }
    return "";
}

// The route a call ends at, for the fake.
std::pair<QByteArray, QByteArray> claimRoute(ClaimCall call)
{
    // The operation id is part of the path when a receipt is fetched or acknowledged. For the
    // claim itself it travels in the body.
    switch (call) {
    case ClaimCall::claim:
        return {"POST", "/v1/guest/claims"};
    case ClaimCall::receipt:
        return {"GET", "/v1/guest/claims/" + kClaimOperation.toUtf8()};
    case ClaimCall::acknowledge:
        return {"POST", "/v1/guest/claims/" + kClaimOperation.toUtf8() + "/ack"};
    }
    return {};
}

// Gives the three calls one void type that outcomeOf can run. The transition is taken by value
// because the coroutine can outlive the expression that started it; the client and `out` are plain
// pointers and must stay alive until the task ends. If the call throws, `out` is left as it was.
QCoro::Task<void> claimCallTask(AccountClient* client, ClaimCall call, GuestCloudTransition transition,
                                std::optional<GuestClaimReceipt>* out)
{
    std::optional<GuestClaimReceipt> receipt;
    switch (call) {
    case ClaimCall::claim:
        receipt = co_await client->claimGuest(std::move(transition));
        break;
    case ClaimCall::receipt:
        receipt = co_await client->guestClaimReceipt(std::move(transition));
        break;
    // An acknowledgement hands back no receipt, so `out` ends up empty after it.
    case ClaimCall::acknowledge:
        co_await client->acknowledgeGuestClaim(std::move(transition));
        break;
    }
    if (out)
        *out = receipt;
}

// The service is a parameter here, so a table test can give every case a fresh one, with no
// replies or requests left over from the case before. The store is refilled for the same reason.
class GuestClaimTest : public AccountClientTest {
protected:
    // Signed in to `meID` on `service`, with a live guest session stored beside the member session.
    std::unique_ptr<InspectableAccountClient> claimant(FakeAccountService& service, const QString& meID = kAccountA)
    {
        *store = MemoryCredentialStore(claimCredentials());
        // Queued before restore(), which asks for it. The empty optional leaves both profile
        // capabilities out of the reply.
        service.queue("GET", "/v1/me", FakeReply::json(200, meReply(meID, QStringLiteral("ada@example.com"), {})));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        EXPECT_TRUE(client->profile());
        return client;
    }
};

} // namespace

// The service answers 200 in every case, so a refusal can come from nothing but the client's
// reading of the receipt. Operation, guest and account ids match whatever their case, while the
// source revision must match to the letter. A pending receipt is refused even though all its ids
// are right.
TEST_F(GuestClaimTest, OnlyTheTransfersOwnReceiptIsAccepted)
{
    struct Case {
        const char* name;
        QJsonObject receipt;
        bool accepted;
    };
    // kAccountB serves as the other operation id merely because it is a well-formed UUID that
    // differs from kClaimOperation.
    const Case cases[] = {
        {"committed", claimReceipt(), true},
        {"acknowledged", claimReceipt("acknowledged"), true},
        {"pending", claimReceipt("pending"), false},
        {"operation id in upper case", claimReceipt("committed", kClaimOperation.toUpper()), true},
        {"guest and account ids in upper case",
         claimReceipt("committed", kClaimOperation, kClaimGuest.toUpper(), kAccountA.toUpper()), true},
        {"another operation", claimReceipt("committed", kAccountB), false},
        {"another guest", claimReceipt("committed", kClaimOperation, kClaimOtherGuest), false},
        {"another account", claimReceipt("committed", kClaimOperation, kClaimGuest, kAccountB), false},
        {"source revision in another case",
         claimReceipt("committed", kClaimOperation, kClaimGuest, kAccountA, kClaimRevision.toLower()), false},
    };
    for (const ClaimCall call : {ClaimCall::claim, ClaimCall::receipt, ClaimCall::acknowledge}) {
        for (const Case& test : cases) {
            FakeAccountService service;
            auto client = claimant(service);
            // A claim checks the guest session before it posts. The reply is queued for the other
            // calls too, to keep the loop uniform; an acknowledgement manages without it, as a
            // later test shows.
            service.queue("GET", "/v1/guest/me", FakeReply::json(200, claimGuestMe()));
            const auto [method, path] = claimRoute(call);
            service.queue(method, path, FakeReply::json(200, test.receipt));
            std::optional<GuestClaimReceipt> receipt;
            const Thrown thrown = outcomeOf(claimCallTask(client.get(), call, claimTransition(), &receipt));
            EXPECT_EQ(thrown.code, test.accepted ? QString() : QStringLiteral("guest_claim_conflict"))
                << claimCallName(call) << ": " << test.name;
            // Refused receipts count as well: the request did go out, and a conflict does not make
            // the client send it again.
            EXPECT_EQ(service.count(method, path), 1) << claimCallName(call) << ": " << test.name;
            // The id map is checked just where the call returns a receipt and the receipt was
            // accepted.
            if (call != ClaimCall::acknowledge && test.accepted) {
                ASSERT_TRUE(receipt) << test.name;
                EXPECT_EQ(receipt->idMap, (QMap<QString, QString>{{"A", "B"}})) << test.name;
            }
        }
    }
}

// The check runs before anything is sent. It wants a profile whose id matches the record, no
// sign-out still owed and a session that has not expired; failing any of these gives the same
// code. The guest credentials are good throughout, so they cannot be the cause.
TEST_F(GuestClaimTest, EveryCallNeedsTheUsableSessionOfTheTransfersAccount)
{
    struct Case {
        const char* name;
        QString meID;
        GuestCloudTransition transition;
        // Applied after a successful sign-in, so each case starts from a usable session and then
        // spoils it.
        std::function<void(InspectableAccountClient&)> arrange;
        const char* failure;
    };
    auto none = [](InspectableAccountClient&) {};
    GuestCloudTransition upperAccount = claimTransition();
    upperAccount.accountID = kAccountA.toUpper(); // a record made without lower-casing never matches
    // The first two cases are not symmetrical. An upper-case id in the service's profile still
    // matches a lower-case record, but an upper-case id in the record does not match.
    const Case cases[] = {
        {"profile id in upper case", kAccountA.toUpper(), claimTransition(), none, ""},
        {"record account id in upper case", kAccountA, upperAccount, none, "account_context_mismatch"},
        {"another account", kAccountA, claimTransition(kAccountB), none, "account_context_mismatch"},
        {"sign-out owed", kAccountA, claimTransition(), [](InspectableAccountClient& c) { c.setPendingLogout(true); },
         "account_context_mismatch"},
        {"expired", kAccountA, claimTransition(), [](InspectableAccountClient& c) { c.setExpired(true); },
         "account_context_mismatch"},
    };
    for (const ClaimCall call : {ClaimCall::claim, ClaimCall::receipt, ClaimCall::acknowledge}) {
        for (const Case& test : cases) {
            FakeAccountService service;
            auto client = claimant(service, test.meID);
            test.arrange(*client);
            // Taken after the sign-in and its requests, so the difference counts what the call
            // alone sends.
            const qsizetype before = service.requests().size();
            service.queue("GET", "/v1/guest/me", FakeReply::json(200, claimGuestMe()));
            const auto [method, path] = claimRoute(call);
            // A good receipt stands ready even for the refused calls, so a client that did send
            // something would show up as a success and not as a missing reply.
            service.queue(method, path, FakeReply::json(200, claimReceipt()));
            const Thrown thrown = outcomeOf(claimCallTask(client.get(), call, test.transition, nullptr));
            EXPECT_EQ(thrown.code, QString::fromLatin1(test.failure)) << claimCallName(call) << ": " << test.name;
            // True when the expected code is not the empty string, that is, when the call must be
            // refused.
            if (*test.failure) {
                EXPECT_EQ(service.requests().size(), before) << claimCallName(call) << ": " << test.name;
            }
        }
    }
}

// The member session is in order here; what is missing is a usable session of the very guest the
// record names. The client must notice this from its saved credentials, without asking the
// service.
TEST_F(GuestClaimTest, AClaimForAnotherGuestSendsNothing)
{
    struct Case {
        const char* name;
        std::optional<GuestCredentials> stored;
        GuestCloudTransition transition;
    };
    // The last case is the state between storing a new provisioning key and getting an account for
    // it: the guest exists, but has neither an id nor a token.
    const Case cases[] = {
        {"another guest's record", claimCredentials().guest, claimTransition(kAccountA, kClaimOtherGuest)},
        {"no guest stored", std::nullopt, claimTransition()},
        {"a key only", GuestCredentials{QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt},
         claimTransition()},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        auto client = claimant(service);
        AccountCredentials stored = claimCredentials();
        stored.guest = test.stored;
        // This replaces what the client holds in memory after it was restored; the credential
        // store still has the full guest.
        client->setSaved(stored);
        const qsizetype before = service.requests().size();
        EXPECT_EQ(outcomeOf(claimCallTask(client.get(), ClaimCall::claim, test.transition, nullptr)).code,
                  QStringLiteral("guest_credentials_missing"))
            << test.name;
        EXPECT_EQ(service.requests().size(), before) << test.name;
    }
}

// The replies play out a renewal inside the claim: the stored token is turned down as expired, the
// policy is read, a new session is provisioned for the same guest, and its profile is checked. The
// claim may go out after that, and must not use the token it read at the start.
TEST_F(GuestClaimTest, AClaimCarriesTheGuestTokenAsRenewedBeforeIt)
{
    auto client = claimant(fake);
    fake.queue("GET", "/v1/guest/me", FakeReply::error(401, "session_expired"));
    // The terms version equals the one stored with the guest, so the renewal has no changed terms
    // to stop at.
    fake.queue("GET", "/v1/auth/policy",
               FakeReply::json(200, QJsonObject{{"capabilities", QJsonObject{{"guest_sync", true}}},
                                                {"guest_consent_version", "guest-upload-v1"},
                                                {"terms_version", "v3"}}));
    fake.queue("POST", "/v1/guest/sessions",
               FakeReply::json(
                   200, QJsonObject{{"account_id", kClaimGuest}, {"session_token", "guest-tok-2"}, {"kind", "guest"}}));
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, claimGuestMe()));
    fake.queue("POST", "/v1/guest/claims", FakeReply::json(200, claimReceipt()));

    ASSERT_EQ(outcomeOf(claimCallTask(client.get(), ClaimCall::claim, claimTransition(), nullptr)).code, QString());
    const FakeRequest claim = *fake.lastRequest("/v1/guest/claims");
    // The member's token stays in the ordinary Authorization header and the guest's goes in a
    // header of its own, so one request proves both identities.
    EXPECT_EQ(claim.header("X-Pelmora-Guest-Authorization"), QByteArray("Bearer guest-tok-2"));
    EXPECT_EQ(claim.header("Authorization"), "Bearer " + kTokenActive.toUtf8());
    EXPECT_EQ(claim.header("X-Pelmora-Account-ID"), kAccountA.toUtf8());
    // The whole body is compared, so an added field fails the test too. The account is named in
    // the header and not here.
    EXPECT_EQ(claim.json(),
              (QJsonObject{
                  {"operation_id", kClaimOperation}, {"guest_id", kClaimGuest}, {"source_revision", kClaimRevision}}));
}

// The same client makes four acknowledgements in a row, so it also shows that a refused one leaves
// the session good for the next.
TEST_F(GuestClaimTest, AnAcknowledgementSendsAnEmptyObjectAndStillChecksTheReply)
{
    auto client = claimant(fake);
    const QByteArray ack = "/v1/guest/claims/" + kClaimOperation.toUtf8() + "/ack";
    fake.queue("POST", ack, FakeReply::json(200, claimReceipt("acknowledged")));
    ASSERT_EQ(outcomeOf(client->acknowledgeGuestClaim(claimTransition())).code, QString());
    const FakeRequest request = *fake.lastRequest(ack);
    // Compared as bytes, because an empty body would be a different request from an empty JSON
    // object.
    EXPECT_EQ(request.body, QByteArray("{}"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(request.header("X-Pelmora-Guest-Authorization"));

    // A 200 that is no receipt of this transfer is no acknowledgement.
    fake.queue("POST", ack, FakeReply::json(200, claimReceipt("acknowledged", kClaimOperation, kClaimOtherGuest)));
    EXPECT_EQ(outcomeOf(client->acknowledgeGuestClaim(claimTransition())).code, QStringLiteral("guest_claim_conflict"));
    // This reply lacks every field of a receipt. The test asks that the call fail, without fixing
    // the code.
    fake.queue("POST", ack, FakeReply::json(200, QJsonObject{}));
    EXPECT_TRUE(outcomeOf(client->acknowledgeGuestClaim(claimTransition())).threw);
    // A member token turned down here is the claim's failure, not the end of the session.
    fake.queue("POST", ack, FakeReply::error(401, "unauthorized"));
    EXPECT_EQ(outcomeOf(client->acknowledgeGuestClaim(claimTransition())).code, QStringLiteral("unauthorized"));
    EXPECT_FALSE(client->expired());
}

// The receipt is a perfect match for the claim, and account A was signed in when it was sent. The
// change of account during the wait is therefore the one thing that can get the reply refused.
TEST_F(GuestClaimTest, ASignInOfAnotherAccountWhileTheClaimIsAwaitedRefusesItsReply)
{
    auto client = claimant(fake);
    client->setDeviceNameSource([] { return QStringLiteral("desk"); });
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, claimGuestMe()));
    fake.queue("POST", "/v1/guest/claims", FakeReply::json(200, claimReceipt()).heldBy(hold));
    // The task runs up to its first wait as soon as it is made. Pumping then carries it through
    // the guest check until the service holds the claim's reply.
    auto claim = claimCallTask(client.get(), ClaimCall::claim, claimTransition(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));

    // The sign-in has to finish before the hold is released. Released earlier, the receipt would
    // reach a client still signed in as A and be accepted.
    fake.queue("POST", "/v1/auth/password-sessions", FakeReply::json(200, QJsonObject{{"session_token", "tok-b"}}));
    fake.queue("GET", "/v1/me", FakeReply::json(200, meReply(kAccountB, QStringLiteral("bo@example.com"), {})));
    ASSERT_FALSE(outcomeOf(client->passwordSignIn(QStringLiteral("bo@example.com"), QStringLiteral("pw"))).threw);
    hold->release();
    EXPECT_EQ(outcomeOf(std::move(claim)).code, QStringLiteral("account_context_mismatch"));
}
