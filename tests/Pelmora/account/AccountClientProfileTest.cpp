// The account client on a signed-in session: the shared user profile and its copy in the device database,
// the display name, the device list and signing out, against the fake service.

#include "AccountClientFixture.h"

#include "platform/L10n.h"
#include "support/Clock.h"
#include "sync/UserProfile.h"

#include <QDir>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kEmail = QStringLiteral("ada@example.com");
// Compared word for word with the message the client sets, so a change to the client's sentence
// has to be made here as well. The same holds for the cache sentence below.
const QString kLoadFailed = QStringLiteral("Unable to load your profile. Try again.");
const QString kCacheFailed =
    QStringLiteral("Your profile is saved online. The local profile cache could not be updated.");

// Only the id and the name vary between devices; platform and creation time are fixed because no
// test here looks at them. The result is a complete entry, from which one test removes the name to
// get an entry the client must reject.
QJsonObject deviceJSON(const QString& id, const QString& name)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("platform"), QStringLiteral("linux")},
                       {QStringLiteral("device_name"), name},
                       {QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05Z")}};
}

QStringList deviceNames(const AccountClient& client)
{
    QStringList names;
    for (const AccountDevice& device : client.devices())
        names.append(device.deviceName);
    return names;
}

// Folds a missing profile into the word "none", so an expectation on the revision fails with a
// readable difference instead of dereferencing an empty optional.
QString shownRevision(const AccountClient& client)
{
    return client.userProfile() ? client.userProfile()->revision : QStringLiteral("none");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Refreshing the user profile

TEST_F(AccountClientTest, RefreshesOfOneSessionShareOneRequest)
{
    // Signing in starts a profile load by itself, so the held reply has to be queued before
    // signedIn. Holding it keeps that first request open while the two explicit refreshes are
    // made; the count of 1 then covers the load from signing in and both refreshes.
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "3")).heldBy(hold));
    auto client = signedIn(meReply(kAccountA, kEmail));
    // Waits until the service really has the request. Without this the refreshes below could run
    // before there was anything to join, and the test would no longer show the sharing.
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));

    auto first = client->refreshUserProfile();
    auto second = client->refreshUserProfile();
    hold->release();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(sent("GET", "/v1/me/profile"), 1);
    EXPECT_EQ(shownRevision(*client), QStringLiteral("3"));

    // Once it is over, the next refresh asks again.
    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "4")));
    run(client->refreshUserProfile());
    EXPECT_EQ(sent("GET", "/v1/me/profile"), 2);
    EXPECT_EQ(shownRevision(*client), QStringLiteral("4"));
}

// Covers both ways a late answer could leak into a signed-out client: a profile would fill
// userProfile, and a 500 would set the load-failed message. The refresh that joined the request
// must still finish, but none of the three fields may be set afterwards.
TEST_F(AccountClientTest, ARefreshStartedBeforeASignOutLeavesNoTrace)
{
    const std::pair<const char*, FakeReply> replies[] = {
        {"a profile", FakeReply::json(200, userProfileReply(kAccountA, "3"))},
        {"a failure", FakeReply::error(500, "internal")},
    };
    for (const auto& [name, reply] : replies) {
        auto hold = std::make_shared<ReplyHold>();
        fake.queue("GET", "/v1/me/profile", reply.heldBy(hold));
        fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); })) << name;
        auto joined = client->refreshUserProfile();

        // The order matters: logout completes while the profile reply is still held, and only then
        // is the reply released. The answer therefore reaches a client whose session has already
        // ended.
        ASSERT_FALSE(outcomeOf(client->logout(false)).threw) << name;
        hold->release();
        run(std::move(joined));

        EXPECT_EQ(client->userProfile(), std::nullopt) << name;
        EXPECT_EQ(client->userProfileMessage(), std::nullopt) << name;
        EXPECT_EQ(client->cachedUserProfile(), std::nullopt) << name;
    }
}

TEST_F(AccountClientTest, WithoutTheProfileCapabilitiesNothingIsAskedOrSent)
{
    // A capability that is absent must count the same as one that is false. The value goes into
    // the reply for the signed-in account, so the client has a profile and is online, and the
    // capability is the only thing that stands in the way.
    const std::pair<const char*, std::optional<bool>> capabilities[] = {{"absent", std::nullopt}, {"false", false}};
    for (const auto& [name, allowed] : capabilities) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", FakeReply::json(200, meReply(kAccountA, kEmail, allowed)));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        ASSERT_TRUE(client->profile()) << name;
        ASSERT_TRUE(client->online()) << name;

        run(client->refreshUserProfile());
        // The refusal carries the code "offline" even though online() was just checked to be true:
        // the code stands for a session that cannot write, not only for a lost connection.
        EXPECT_EQ(outcomeOf(client->saveDisplayName(QStringLiteral("Ada"), QStringLiteral("1"))).code,
                  QStringLiteral("offline"))
            << name;
        EXPECT_EQ(service.count("GET", "/v1/me/profile"), 0) << name;
        EXPECT_EQ(service.count("PATCH", "/v1/me/profile"), 0) << name;
    }
}

TEST_F(AccountClientTest, AFailedProfileLoadIsReported)
{
    QJsonObject malformed = userProfileReply(kAccountA, "3");
    // Replaces the string revision "3" with the number 3. The JSON still parses and the status is
    // 200, so the failure can only come from the client's check of the field's type.
    malformed.insert(QStringLiteral("revision"), 3);
    // Three different causes have to end in the same sentence and with no profile held. The second
    // reply is well formed but belongs to account B while the session is account A's, so it must
    // be refused rather than shown.
    const std::pair<const char*, FakeReply> replies[] = {
        {"service failure", FakeReply::error(500, "internal")},
        {"another account's profile", FakeReply::json(200, userProfileReply(kAccountB, "3"))},
        {"malformed profile", FakeReply::json(200, malformed)},
    };
    for (const auto& [name, reply] : replies) {
        fake.queue("GET", "/v1/me/profile", reply);
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(userProfileSettled(*client)) << name;
        EXPECT_EQ(client->userProfileMessage(), kLoadFailed) << name;
        EXPECT_EQ(client->userProfile(), std::nullopt) << name;
    }
}

// Follows one profile through three revisions: "5" lies in the device database, "6" comes from the
// held reply and is written back to the database, and "7" replaces the shown profile while the
// client's copy in memory stays at "5".
TEST_F(AccountClientTest, TheDeviceCopyIsShownFirstAndReadOnlyWhileNoProfileIsHeld)
{
    TempDir data;
    const auto device = std::make_shared<veltrum::DeviceStore>(data.path(), veltrum::Clock::system());
    const QString origin = fake.origin().toString();
    const veltrum::UserProfile copy{kAccountA, QStringLiteral("Cached Ada"), QStringLiteral("5"),
                                    QStringLiteral("2026-01-02T03:04:05Z"), QStringLiteral("2026-01-02T03:04:05Z")};
    // The write has to be finished before the client exists, or the client might look for the copy
    // before it is there. The copy is stored under the service's origin as well as the account, so
    // the same origin is used to read it back below.
    device->cacheProfile(copy, origin).waitForFinished();

    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "6")).heldBy(hold));
    auto client = signedIn(meReply(kAccountA, kEmail), credentials(kTokenActive), device);
    // While the service's reply is held, the device copy is all the client can have. The checks
    // below show that it appears only as cachedUserProfile and that userProfile stays empty, so
    // the two are never mixed up.
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    ASSERT_TRUE(client->cachedUserProfile());
    EXPECT_EQ(client->cachedUserProfile()->displayName, QStringLiteral("Cached Ada"));
    EXPECT_EQ(client->cachedUserProfile()->revision, QStringLiteral("5"));
    EXPECT_EQ(client->userProfile(), std::nullopt);

    hold->release();
    run(client->refreshUserProfile()); // joins the refresh that is under way
    EXPECT_EQ(sent("GET", "/v1/me/profile"), 1);
    EXPECT_EQ(shownRevision(*client), QStringLiteral("6"));
    // Reads the database directly rather than through the client, to show that the refresh
    // replaced the stored copy, name included: "Cached Ada" at revision "5" has become "Ada" at
    // "6".
    const auto stored = device->cachedProfile(kAccountA, origin).result();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->revision, QStringLiteral("6"));
    EXPECT_EQ(stored->displayName, QStringLiteral("Ada"));

    // With a profile held the copy is not read again: it only lags behind what is shown.
    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "7")));
    run(client->refreshUserProfile());
    EXPECT_EQ(shownRevision(*client), QStringLiteral("7"));
    EXPECT_EQ(client->cachedUserProfile()->revision, QStringLiteral("5"));
}

// The held profile and its cached copy must be kept or dropped together when the account is
// reloaded. Account ids are compared without regard to case: the same id in capitals keeps both,
// while account B's id drops both.
TEST_F(AccountClientTest, AProfileOfAnotherAccountGoesWithItsCachedCopy)
{
    struct Case {
        const char* name;
        QString reloadedID;
        bool kept;
    };
    const Case cases[] = {
        {"another account", kAccountB, false},
        {"the same account in capitals", kAccountA.toUpper(), true},
    };
    for (const Case& test : cases) {
        fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "3")));
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(userProfileSettled(*client)) << test.name;
        // Puts a copy straight into the client, so the test needs no device database. It belongs
        // to account A like the held profile, and both are therefore judged by the same reloaded
        // id.
        client->setCachedUserProfile(veltrum::CachedUserProfile{kAccountA, {}, QStringLiteral("2"), 1, 2});

        // This reply leaves the profile capability absent, so the reload starts no new profile
        // request. What is checked afterwards is the profile held before, not a freshly loaded
        // one.
        fake.queue("GET", "/v1/me", FakeReply::json(200, meReply(test.reloadedID, kEmail, std::nullopt)));
        run(client->refresh());
        // The id is kept exactly as the service sent it, capitals included; ignoring case applies
        // to the comparison and does not rewrite the value.
        EXPECT_EQ(client->profile()->id, test.reloadedID) << test.name;
        EXPECT_EQ(client->userProfile().has_value(), test.kept) << test.name;
        EXPECT_EQ(client->cachedUserProfile().has_value(), test.kept) << test.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Saving the display name

TEST_F(AccountClientTest, SavingRefusesAsOfflineBeforeSendingWhenTheSessionCannotWrite)
{
    // Each case spoils one condition of a session that could otherwise save. arrange runs after
    // the profile has settled, and the save passes the held revision "3", so neither a missing
    // profile nor an outdated revision can explain the refusal.
    struct Case {
        const char* name;
        std::function<void(InspectableAccountClient&)> arrange;
    };
    const Case cases[] = {
        {"signed out", [](InspectableAccountClient& c) { c.setProfile(std::nullopt); }},
        {"expired", [](InspectableAccountClient& c) { c.setExpired(true); }},
        {"sign-out owed", [](InspectableAccountClient& c) { c.setPendingLogout(true); }},
        {"offline", [](InspectableAccountClient& c) { c.setOnline(false); }},
    };
    for (const Case& test : cases) {
        fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "3")));
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(userProfileSettled(*client)) << test.name;
        test.arrange(*client);
        EXPECT_EQ(outcomeOf(client->saveDisplayName(QStringLiteral("Ada"), QStringLiteral("3"))).code,
                  QStringLiteral("offline"))
            << test.name;
        // The fake service is shared by the cases, so this count runs over all of them: zero after
        // the last case means that not one of the four sent a PATCH.
        EXPECT_EQ(sent("PATCH", "/v1/me/profile"), 0) << test.name;
    }
}

TEST_F(AccountClientTest, TheNameIsNormalisedBeforeItIsSent)
{
    struct Case {
        const char* name;
        QString typed;
        // There are three outcomes to tell apart: a string is sent as the new name, a JSON null
        // clears the name, and an empty optional means the client refuses the input itself.
        std::optional<QJsonValue> sent; // absent: refused before sending
    };
    const Case cases[] = {
        {"trimmed", QStringLiteral("\u3000 Ada Lovelace\n"), QJsonValue(QStringLiteral("Ada Lovelace"))},
        {"blank clears the name", QStringLiteral(" \t "), QJsonValue(QJsonValue::Null)},
        {"empty clears the name", QString(), QJsonValue(QJsonValue::Null)},
        {"control character", QStringLiteral("Ada\u0007"), std::nullopt},
        {"too long", QString(81, QLatin1Char('a')), std::nullopt},
    };
    for (const Case& test : cases) {
        // A service for each case keeps the PATCH count and the last request free of the cases
        // before it. That is why a count of zero is enough to prove that a refused name was not
        // sent.
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", FakeReply::json(200, meReply(kAccountA, kEmail)));
        service.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "3")));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        ASSERT_TRUE(userProfileSettled(*client)) << test.name;
        // The service answers with the name it is expected to receive. For refused names the reply
        // is queued all the same, so a client that wrongly sent the name would get a valid answer
        // and be caught by the missing exception and the count.
        const QJsonValue echoed = test.sent ? *test.sent : QJsonValue(QStringLiteral("x"));
        service.queue("PATCH", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "4", echoed)));

        const Thrown thrown = outcomeOf(client->saveDisplayName(test.typed, QStringLiteral("3")));
        if (!test.sent) {
            EXPECT_TRUE(thrown.threw) << test.name;
            EXPECT_THROW(std::rethrow_exception(thrown.error), veltrum::UserProfileError) << test.name;
            EXPECT_EQ(service.count("PATCH", "/v1/me/profile"), 0) << test.name;
            continue;
        }
        EXPECT_FALSE(thrown.threw) << test.name;
        const QJsonObject body = service.lastRequest("/v1/me/profile")->json();
        EXPECT_EQ(body.value(QStringLiteral("display_name")), *test.sent) << test.name;
        // Clearing the name has to send the key with an explicit null; a body that merely left the
        // key out would not say that the name is to be cleared.
        EXPECT_TRUE(body.contains(QStringLiteral("display_name"))) << test.name;
        // The revision the caller based the edit on travels as a string and unchanged. It is the
        // base "3" that is sent, not the "4" the service answers with.
        EXPECT_EQ(body.value(QStringLiteral("base_revision")), QJsonValue(QStringLiteral("3"))) << test.name;
        EXPECT_EQ(shownRevision(*client), QStringLiteral("4")) << test.name;
    }
}

TEST_F(AccountClientTest, TheShownProfileOnlyMovesForward)
{
    struct Case {
        const char* shown;
        const char* saved;
        const char* expected;
    };
    // The pairs catch a comparison of revisions as text, where "9" would sort after "10" and "99"
    // after "100". Going from "10" to "9" keeps the old profile and from "99" to "100" replaces
    // it. Two equal revisions also count as forward.
    const Case cases[] = {{"10", "9", "10"}, {"9", "10", "10"}, {"10", "10", "10"}, {"99", "100", "100"}};
    for (const Case& test : cases) {
        fake.queue("GET", "/v1/me/profile",
                   FakeReply::json(200, userProfileReply(kAccountA, QString::fromLatin1(test.shown), "Old")));
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(userProfileSettled(*client)) << test.shown;
        fake.queue("PATCH", "/v1/me/profile",
                   FakeReply::json(200, userProfileReply(kAccountA, QString::fromLatin1(test.saved), "New")));

        EXPECT_FALSE(outcomeOf(client->saveDisplayName(QStringLiteral("New"), QString::fromLatin1(test.shown))).threw)
            << "an older answer is not shown, and the save still succeeded";
        EXPECT_EQ(shownRevision(*client), QString::fromLatin1(test.expected)) << test.shown << " <- " << test.saved;
        // With equal revisions the number alone cannot show which profile won, so the name
        // decides: for "10" and "10" this is true and "New" is expected. For "10" and "9" it is
        // false and "Old" must remain.
        const bool replaced = QString::fromLatin1(test.expected) == QString::fromLatin1(test.saved);
        EXPECT_EQ(client->userProfile()->displayName, replaced ? QStringLiteral("New") : QStringLiteral("Old"))
            << test.shown << " <- " << test.saved;
    }
}

// A 409 may bring the service's current profile along. The client shows it only if it is newer
// than the held revision "11": "12" is taken over, "10" is not. The save fails either way, and the
// typed name "Mine" is not taken as saved.
TEST_F(AccountClientTest, AConflictShowsTheServicesProfileAndStillFails)
{
    struct Case {
        const char* name;
        std::optional<QJsonObject> current;
        QString code; // empty: the profile check's error
        const char* shown;
    };
    const Case cases[] = {
        {"newer", userProfileReply(kAccountA, "12", "Elsewhere"), QStringLiteral("profile_conflict"), "12"},
        {"older", userProfileReply(kAccountA, "10", "Elsewhere"), QStringLiteral("profile_conflict"), "11"},
        {"none", std::nullopt, QStringLiteral("profile_conflict"), "11"},
        {"another account", userProfileReply(kAccountB, "12", "Elsewhere"), QString(), "11"},
    };
    for (const Case& test : cases) {
        fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "11")));
        auto client = signedIn(meReply(kAccountA, kEmail));
        ASSERT_TRUE(userProfileSettled(*client)) << test.name;
        QJsonObject refusal{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), "profile_conflict"}}}};
        if (test.current)
            refusal.insert(QStringLiteral("current"), *test.current);
        fake.queue("PATCH", "/v1/me/profile", FakeReply::json(409, refusal));

        const Thrown thrown = outcomeOf(client->saveDisplayName(QStringLiteral("Mine"), QStringLiteral("11")));
        EXPECT_TRUE(thrown.threw) << test.name;
        EXPECT_EQ(thrown.code, test.code) << test.name;
        if (test.code.isEmpty()) {
            EXPECT_THROW(std::rethrow_exception(thrown.error), veltrum::UserProfileError) << test.name;
        }
        EXPECT_EQ(shownRevision(*client), QString::fromLatin1(test.shown)) << test.name;
    }
}

TEST_F(AccountClientTest, ASaveWhoseCacheWriteFailsStillSucceedsWithTheCacheSentence)
{
    // The device database cannot be created: a file stands where its folder should be.
    TempDir data;
    data.write(QStringLiteral("data-v3"), "not a folder");
    const auto device = std::make_shared<veltrum::DeviceStore>(data.path(), veltrum::Clock::system());

    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "11")));
    auto client = signedIn(meReply(kAccountA, kEmail), credentials(kTokenActive), device);
    ASSERT_TRUE(userProfileSettled(*client));
    // The load made on signing in already tries to write the cache and fails, though the profile
    // itself is shown. The message may come after the profile has settled, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return client->userProfileMessage() == kCacheFailed; }));
    EXPECT_EQ(client->cachedUserProfile(), std::nullopt) << "an unreadable copy is no copy";
    // Clears the message left by the load, so that the one found after the save can only have come
    // from the save's own failed cache write.
    client->setUserProfileMessage(std::nullopt);

    fake.queue("PATCH", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "12", "Ada L.")));
    EXPECT_FALSE(outcomeOf(client->saveDisplayName(QStringLiteral("Ada L."), QStringLiteral("11"))).threw);
    EXPECT_EQ(shownRevision(*client), QStringLiteral("12"));
    EXPECT_EQ(client->userProfileMessage(), L10n::tr(kCacheFailed));
}

// Unlike a refresh, which ends quietly when the session is gone, a save must tell its caller that
// it was not completed in this session. The service answers 200 with revision "4", yet the caller
// gets session_expired and the profile is not brought back.
TEST_F(AccountClientTest, ASaveAnsweredAfterASignOutFailsAsExpired)
{
    fake.queue("GET", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "3")));
    auto client = signedIn(meReply(kAccountA, kEmail));
    ASSERT_TRUE(userProfileSettled(*client));
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("PATCH", "/v1/me/profile", FakeReply::json(200, userProfileReply(kAccountA, "4")).heldBy(hold));
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    auto save = client->saveDisplayName(QStringLiteral("Ada"), QStringLiteral("3"));
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);
    hold->release();
    EXPECT_EQ(outcomeOf(std::move(save)).code, QStringLiteral("session_expired"));
    EXPECT_EQ(client->userProfile(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// Devices

TEST_F(AccountClientTest, TheDeviceListFollowsTheServiceOrAStaysAsItWas)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        bool fails;
        QStringList names;
    };
    QJsonObject incomplete = deviceJSON(QStringLiteral("d3"), QStringLiteral("x"));
    incomplete.remove(QStringLiteral("device_name"));
    const Case cases[] = {
        {"in the service's order",
         {{"items", QJsonArray{deviceJSON("d2", "Laptop"), deviceJSON("d1", "Desk")}}},
         false,
         {"Laptop", "Desk"}},
        {"no items", {}, false, {}},
        {"items null", {{"items", QJsonValue::Null}}, true, {"Old"}},
        {"items not a list", {{"items", QJsonObject{}}}, true, {"Old"}},
        {"a device without a name", {{"items", QJsonArray{incomplete}}}, true, {"Old"}},
    };
    auto client = signedIn(meReply(kAccountA, kEmail, std::nullopt));
    for (const Case& test : cases) {
        // The client is shared by the cases, so each one first loads the single device "Old". This
        // gives the failing cases a known list to keep and the "no items" case something to clear.
        fake.queue("GET", "/v1/sessions",
                   FakeReply::json(200, QJsonObject{{"items", QJsonArray{deviceJSON("d0", "Old")}}}));
        ASSERT_FALSE(outcomeOf(client->loadDevices()).threw) << test.name;
        fake.queue("GET", "/v1/sessions", FakeReply::json(200, test.reply));
        const Thrown thrown = outcomeOf(client->loadDevices());
        EXPECT_EQ(thrown.threw, test.fails) << test.name;
        EXPECT_EQ(deviceNames(*client), test.names) << test.name;
    }
}

TEST_F(AccountClientTest, ALateDeviceListAfterASignOutIsDropped)
{
    auto client = signedIn(meReply(kAccountA, kEmail, std::nullopt));
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/sessions",
               FakeReply::json(200, QJsonObject{{"items", QJsonArray{deviceJSON("d1", "Desk")}}}).heldBy(hold));
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    auto load = client->loadDevices();
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);

    // The spy is attached after the sign-out, so signals sent while signing out are not counted.
    // Only a change caused by the late reply could raise the count, and there must be none.
    QSignalSpy changes(client.get(), &AccountClient::devicesChanged);
    hold->release();
    EXPECT_FALSE(outcomeOf(std::move(load)).threw) << "dropped without an error";
    EXPECT_TRUE(client->devices().isEmpty());
    EXPECT_EQ(changes.size(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Signing out

TEST_F(AccountClientTest, SigningOutQueuesThisSessionBehindTheOwedOnes)
{
    for (const bool reachable : {true, false}) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive, {QStringLiteral("p1")}));
        service.dropAll("POST", "/v1/auth/logout");
        auto client = makeClient(service.origin().toString());
        run(client->restore()); // the launch could not end the owed sign-out
        ASSERT_EQ(client->saved().pending, QStringList{QStringLiteral("p1")});
        const qint64 generation = client->generation();
        if (reachable) {
            service.stopDropping("POST", "/v1/auth/logout");
            service.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
            service.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
        }

        EXPECT_FALSE(outcomeOf(client->logout(false)).threw) << reachable;

        // Looks at the first write rather than the final state, because the final state of the
        // reachable case no longer shows that the token was ever queued. Index 0 is the sign-out's
        // write only as long as restore writes nothing to the store.
        ASSERT_FALSE(store->writes().isEmpty()) << reachable;
        EXPECT_EQ(store->writes().at(0).active, std::nullopt) << reachable;
        EXPECT_EQ(store->writes().at(0).pending, (QStringList{"p1", kTokenActive})) << reachable;
        EXPECT_EQ(store->writes().at(0).email, kEmail) << reachable;
        EXPECT_EQ(client->generation(), generation + 1) << reachable;
        EXPECT_EQ(client->saved().active, std::nullopt) << reachable;
        EXPECT_FALSE(client->expired()) << reachable;
        if (reachable) {
            // Takes just the last two requests, since the attempt to end "p1" during restore may
            // have been recorded too. Their order shows that the older debt is settled before this
            // session's token.
            const QStringList sentTokens = bearers(service, "/v1/auth/logout");
            EXPECT_EQ(sentTokens.mid(sentTokens.size() - 2), (QStringList{"Bearer p1", "Bearer " + kTokenActive}));
            EXPECT_EQ(store->stored().pending, QStringList());
            EXPECT_FALSE(client->pendingLogout());
        } else {
            EXPECT_EQ(store->stored().pending, (QStringList{"p1", kTokenActive}));
            EXPECT_TRUE(client->pendingLogout());
        }
    }
}

// Ending every session cannot be put off like a single sign-out. If the service refuses, its error
// reaches the caller and nothing changes: no write, same token, same generation. If it agrees,
// this token has ended with the others, so it is not queued as pending.
TEST_F(AccountClientTest, SigningOutEverywhereNeedsTheService)
{
    struct Case {
        const char* name;
        FakeReply reply;
        QString code; // empty: signed out
    };
    const Case cases[] = {
        {"ended", FakeReply::json(200, QJsonObject{}), QString()},
        {"refused", FakeReply::error(503, "service_unavailable"), QStringLiteral("service_unavailable")},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", FakeReply::json(200, meReply(kAccountA, kEmail, std::nullopt)));
        service.queue("POST", "/v1/auth/logout-all", test.reply);
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        const qint64 generation = client->generation();

        EXPECT_EQ(outcomeOf(client->logout(true)).code, test.code) << test.name;
        EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0) << test.name;
        if (test.code.isEmpty()) {
            EXPECT_EQ(store->stored().active, std::nullopt) << test.name;
            EXPECT_EQ(store->stored().pending, QStringList()) << test.name << ": nothing left to sign out";
            EXPECT_EQ(client->profile(), std::nullopt) << test.name;
            EXPECT_FALSE(client->pendingLogout()) << test.name;
            EXPECT_EQ(client->generation(), generation + 1) << test.name;
        } else {
            EXPECT_TRUE(store->writes().isEmpty()) << test.name;
            EXPECT_TRUE(client->profile()) << test.name;
            EXPECT_EQ(client->saved().active, kTokenActive) << test.name;
            EXPECT_EQ(client->generation(), generation) << test.name;
        }
    }
}

// When the new state cannot be stored, the client must go on as if logout had not been called, for
// both kinds of sign-out. Otherwise memory would say signed out while the store still held the
// active token.
TEST_F(AccountClientTest, AStoreThatRefusesTheWriteKeepsTheDeviceSignedIn)
{
    for (const bool all : {false, true}) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", FakeReply::json(200, meReply(kAccountA, kEmail, std::nullopt)));
        service.queue("POST", "/v1/auth/logout-all", FakeReply::json(200, QJsonObject{}));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        // Gives the client one device by hand, so a sign-out that cleared the list before its
        // write had succeeded would show up in the size check below.
        client->setDevices({AccountDevice{QStringLiteral("d1"),
                                          QStringLiteral("linux"),
                                          QStringLiteral("Desk"),
                                          QStringLiteral("2026-01-02T03:04:05Z"),
                                          {}}});
        const qint64 generation = client->generation();
        // Set after restore so that the one failing write is the sign-out's own. The logout-all
        // reply above is a success, which leaves the store as the only source of the error.
        store->failWrites(1);

        EXPECT_EQ(outcomeOf(client->logout(all)).code, MemoryCredentialStore::storageFailure().code) << all;
        EXPECT_EQ(client->generation(), generation) << all;
        EXPECT_EQ(client->saved().active, kTokenActive) << all;
        EXPECT_EQ(client->saved().pending, QStringList()) << all;
        EXPECT_TRUE(client->profile()) << all;
        EXPECT_EQ(client->devices().size(), 1) << all;
        EXPECT_FALSE(client->pendingLogout()) << all;
        // The single sign-out must store its new state before it contacts the service: after the
        // failed write no token has been sent to be ended, so the session that is kept still
        // works.
        EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0) << all;
    }
}
