// The account client's observed state and the session it brings back after a launch: restoring the stored
// credentials, ending the sign-outs the service has not heard of, and loading the account profile.

#include "AccountClientFixture.h"

#include "platform/L10n.h"
#include "state/AccountMessages.h"

#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Expected messages go through the client's own mapping from code to text, so the tests compare
// what the user would read without repeating the wording here.
QString sentenceOf(const char* code)
{
    return AccountClient::message(AccountFailure(QString::fromLatin1(code)));
}

// All but the id and the profileWrite flag is fixed, so two calls with the same arguments give
// equal profiles. The observation test relies on that: its repeated write must count as no change.
// Sync is on here, and a test that needs it off overrides the flag afterwards.
AccountProfile profileOf(const QString& id, bool profileWrite)
{
    AccountProfile p;
    p.id = id;
    p.email = QStringLiteral("ada@example.com");
    p.createdAt = QStringLiteral("2026-01-02T03:04:05Z");
    p.sessionId = QStringLiteral("s");
    p.capabilities.sync = true;
    p.capabilities.profileWrite = profileWrite;
    return p;
}

// The value is built by position, so the order of these entries has to follow the struct. Two
// calls with the same revision compare equal.
veltrum::UserProfile userProfileOf(const QString& revision)
{
    return {kAccountA, QStringLiteral("Ada"), revision, QStringLiteral("2026-01-02T03:04:05Z"),
            QStringLiteral("2026-01-02T03:04:05Z")};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Observation

TEST_F(AccountClientTest, MembersNotifyOnlyWhenTheirValueChanges)
{
    // The setters are called directly, without a restore, so no service or store traffic can add
    // signals of its own. The lambdas below capture this reference and must not outlive the
    // client.
    auto c = makeClient();
    InspectableAccountClient& client = *c;
    // The first write has to differ from what the member holds at that moment, the second repeats
    // it, and the third differs again. That is why the online row begins with false: a new client
    // already counts as online, and writing true would signal nothing.
    struct Case {
        const char* name;
        void (AccountClient::*signal)();
        std::function<void()> first;
        std::function<void()> same;
        std::function<void()> other;
    };
    const Case cases[] = {
        {"profile", &AccountClient::profileChanged, [&] { client.setProfile(profileOf(kAccountA, true)); },
         [&] { client.setProfile(profileOf(kAccountA, true)); },
         // one capability flag is a change of the whole profile
         [&] { client.setProfile(profileOf(kAccountA, false)); }},
        {"userProfile", &AccountClient::userProfileChanged, [&] { client.setUserProfile(userProfileOf("9")); },
         [&] { client.setUserProfile(userProfileOf("9")); }, [&] { client.setUserProfile(std::nullopt); }},
        {"cachedUserProfile", &AccountClient::cachedUserProfileChanged,
         [&] {
             client.setCachedUserProfile(veltrum::CachedUserProfile{kAccountA, {}, QStringLiteral("1"), 5, 6});
         },
         [&] {
             client.setCachedUserProfile(veltrum::CachedUserProfile{kAccountA, {}, QStringLiteral("1"), 5, 6});
         },
         [&] {
             // Only the last number moves, from 6 to 7, which is enough to make the cached profile
             // another value.
             client.setCachedUserProfile(veltrum::CachedUserProfile{kAccountA, {}, QStringLiteral("1"), 5, 7});
         }},
        {"userProfileMessage", &AccountClient::userProfileMessageChanged,
         [&] { client.setUserProfileMessage(QStringLiteral("a")); },
         [&] { client.setUserProfileMessage(QStringLiteral("a")); }, [&] { client.setUserProfileMessage(QString()); }},
        {"expired", &AccountClient::expiredChanged, [&] { client.setExpired(true); }, [&] { client.setExpired(true); },
         [&] { client.setExpired(false); }},
        {"online", &AccountClient::onlineChanged, [&] { client.setOnline(false); }, [&] { client.setOnline(false); },
         [&] { client.setOnline(true); }},
        {"pendingLogout", &AccountClient::pendingLogoutChanged, [&] { client.setPendingLogout(true); },
         [&] { client.setPendingLogout(true); }, [&] { client.setPendingLogout(false); }},
        // an absent message and an empty one differ
        {"message", &AccountClient::messageChanged, [&] { client.setMessage(QString()); },
         [&] { client.setMessage(QString()); }, [&] { client.setMessage(std::nullopt); }},
        {"showAccount", &AccountClient::showAccountChanged, [&] { client.setShowAccount(true); },
         [&] { client.setShowAccount(true); }, [&] { client.setShowAccount(false); }},
        {"lastEmail", &AccountClient::lastEmailChanged, [&] { client.setLastEmail(QStringLiteral("a@b.c")); },
         [&] { client.setLastEmail(QStringLiteral("a@b.c")); }, [&] { client.setLastEmail(QString()); }},
        {"guestTermsUpdateRequired", &AccountClient::guestTermsUpdateRequiredChanged,
         [&] { client.setGuestTermsUpdateRequired(true); }, [&] { client.setGuestTermsUpdateRequired(true); },
         [&] { client.setGuestTermsUpdateRequired(false); }},
        {"guestProfile", &AccountClient::guestProfileChanged,
         [&] {
             client.setGuestProfile(GuestProfile{QStringLiteral("g"), QStringLiteral("guest"), {}, {}, {}});
         },
         [&] {
             client.setGuestProfile(GuestProfile{QStringLiteral("g"), QStringLiteral("guest"), {}, {}, {}});
         },
         [&] {
             // The last field goes from absent to true while the id and the name stay the same, so
             // the comparison has to cover optional fields too.
             client.setGuestProfile(GuestProfile{QStringLiteral("g"), QStringLiteral("guest"), {}, {}, true});
         }},
    };
    for (const Case& test : cases) {
        // The spy is made before the row's first write and hears that row's signal alone. Its
        // count is therefore 1 after the first two writes and 2 after the third, whatever the
        // earlier rows left in the client.
        QSignalSpy spy(&client, test.signal);
        test.first();
        test.same();
        EXPECT_EQ(spy.size(), 1) << test.name;
        test.other();
        EXPECT_EQ(spy.size(), 2) << test.name;
    }

    // The device list has no equality: every assignment is news, an equal list too.
    QSignalSpy devices(&client, &AccountClient::devicesChanged);
    client.setDevices({});
    client.setDevices({});
    EXPECT_EQ(devices.size(), 2);
}

// The signals of the single members go out during the write, while the general changed signal is
// collected and delivered from the event loop. Three writes in a row therefore cost a view one
// update, and it sees all three values together.
TEST_F(AccountClientTest, ViewsHearOneChangePerEventLoopTurn)
{
    auto client = makeClient();
    QSignalSpy changed(client.get(), &AccountClient::changed);
    client->setExpired(true);
    client->setMessage(QStringLiteral("m"));
    client->setDevices({});
    EXPECT_EQ(changed.size(), 0) << "never inside the writes";
    ASSERT_TRUE(pumpUntil([&] { return changed.size() > 0; }));
    // One more turn of the loop gives a second queued notification the chance to arrive; without
    // it the count of 1 would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);

    // Writes that change nothing do not call the views.
    client->setExpired(true);
    // The loop has to run before the count is read, because a wrongly queued signal would not have
    // been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
}

// The conditions are ranked: an expired sign-in hides being offline, and being offline hides the
// state of sync. The first row is expired and offline at once and still reads as expired. Without
// a profile the line is the same as for an account whose sync capability is off.
TEST_F(AccountClientTest, StatusLine)
{
    struct Case {
        bool expired;
        bool online;
        std::optional<bool> sync; // absent: signed out
        const char* status;
    };
    const Case cases[] = {
        {true, false, true, "Sign-in expired"},
        {false, false, true, "Offline"},
        {false, true, true, "Not synced yet"},
        {false, true, false, "Sync is not available yet. Your tasks stay on this device."},
        {false, true, {}, "Sync is not available yet. Your tasks stay on this device."},
    };
    for (const Case& test : cases) {
        // A new client for each row keeps a profile from an earlier row out of the signed-out one,
        // which sets none.
        auto client = makeClient();
        client->setExpired(test.expired);
        client->setOnline(test.online);
        if (test.sync) {
            AccountProfile p = profileOf(kAccountA, true);
            p.capabilities.sync = *test.sync;
            client->setProfile(p);
        }
        EXPECT_EQ(client->status(), QString::fromLatin1(test.status));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Restore

TEST_F(AccountClientTest, WithoutAnOriginNothingIsReadAndRestoreCanBeCalledAgain)
{
    *store = MemoryCredentialStore(credentials(kTokenActive, {QStringLiteral("p1")}));
    auto client = makeClient(std::nullopt);
    // The store holds an active session and an owed sign-out, so a read would show up below as a
    // pending logout or in the read count. The calls have to finish without an error and leave the
    // client unrestored, which keeps a later restore possible.
    run(client->restore());
    run(client->refresh());
    run(client->restore());
    EXPECT_EQ(store->reads(), 0);
    EXPECT_FALSE(client->restored());
    EXPECT_FALSE(client->pendingLogout());
    EXPECT_EQ(client->message(), std::nullopt);
}

// A failed read must not pass for an empty store, since that would sign the user out. The client
// reports the storage failure, stays unrestored and reads again on the next restore.
TEST_F(AccountClientTest, AFailedReadLeavesTheClientUnrestoredUntilAReadSucceeds)
{
    *store = MemoryCredentialStore(credentials(kTokenActive));
    // The failure applies to one read: the first restore meets it and the second gets the
    // credentials.
    store->failReads(1);
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt)));
    auto client = makeClient();

    run(client->restore());
    EXPECT_FALSE(client->restored());
    EXPECT_EQ(client->message(), sentenceOf("secure_storage_unavailable"));
    run(client->refresh()); // nothing restored: nothing to refresh
    EXPECT_EQ(sent("GET", "/v1/me"), 0);

    // This restore runs in full because the first one left the client unrestored. It takes the
    // e-mail from the store and then uses the one queued answer to load the profile.
    run(client->restore());
    EXPECT_TRUE(client->restored());
    EXPECT_EQ(client->lastEmail(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(client->profile());
    EXPECT_EQ(client->message(), std::nullopt) << "a loaded profile clears the message";

    run(client->restore());
    EXPECT_EQ(store->reads(), 2) << "restored once, read no more";
}

// ---------------------------------------------------------------------------------------------------------
// Owed sign-outs

TEST_F(AccountClientTest, OwedSignOutsEndInOrderWithTheCredentialsWrittenAfterEach)
{
    *store = MemoryCredentialStore(credentials(std::nullopt, {QStringLiteral("p1"), QStringLiteral("p2")}));
    // Records how many store writes had happened when each request reached the service. The order
    // of writes and requests can't be seen from the final state, since both orders end with
    // nothing owed.
    QList<int> writesBeforeRequest;
    // This answers whatever is asked, so an unwanted profile request would succeed too and is
    // caught by its count below.
    fake.addHandler([&](const FakeRequest&) -> std::optional<FakeReply> {
        writesBeforeRequest.append(int(store->writes().size()));
        return FakeReply::json(200, QJsonObject{});
    });
    auto client = makeClient();
    QSignalSpy pending(client.get(), &AccountClient::pendingLogoutChanged);

    run(client->restore());

    EXPECT_EQ(bearers(fake, "/v1/auth/logout"), (QStringList{"Bearer p1", "Bearer p2"}));
    EXPECT_EQ(writesBeforeRequest, (QList<int>{0, 1})) << "each ended session is stored before the next request";
    ASSERT_EQ(store->writes().size(), 2);
    // Each write carries the whole remaining list: p2 after the first sign-out, nothing after the
    // second. If the program stopped between the two, the next launch would still owe p2 and would
    // not send p1 again.
    EXPECT_EQ(store->writes().at(0).pending, QStringList{QStringLiteral("p2")});
    EXPECT_EQ(store->writes().at(1).pending, QStringList());
    // A write replaces the credentials as a whole, so the e-mail has to be carried through both of
    // them.
    EXPECT_EQ(store->stored().email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(pending.size(), 2) << "set by the restore, cleared at the end";
    EXPECT_FALSE(client->pendingLogout());
    EXPECT_EQ(sent("GET", "/v1/me"), 0) << "no session to load";
    EXPECT_EQ(client->message(), std::nullopt);
}

// A 200 ends an owed sign-out, and so do the 401 and 403 answers in the table, because the token
// is of no more use then. A dropped connection, a 503 or a 500 without a code says nothing about
// the session: the token stays owed, and the run stops before p2.
TEST_F(AccountClientTest, AnOwedSignOutEndsOnlyWhenTheServiceNoLongerKnowsTheSession)
{
    struct Case {
        const char* name;
        FakeReply reply;     // to the first owed sign-out; the second one succeeds
        bool offline;        // every attempt of the first sign-out is dropped
        QStringList pending; // left afterwards
        std::optional<const char*> message;
    };
    const Case cases[] = {
        {"signed out", FakeReply::json(200, QJsonObject{}), false, {}, {}},
        {"revoked", FakeReply::error(401, "session_revoked"), false, {}, {}},
        {"expired", FakeReply::error(401, "session_expired"), false, {}, {}},
        {"disabled", FakeReply::error(403, "account_disabled"), false, {}, {}},
        {"unauthorized", FakeReply::error(401, "unauthorized"), false, {}, {}},
        {"offline", FakeReply::json(200, QJsonObject{}), true, {"p1", "p2"}, "offline"},
        {"unavailable", FakeReply::error(503, "service_unavailable"), false, {"p1", "p2"}, "service_unavailable"},
        {"no code", FakeReply::raw(500, "oops"), false, {"p1", "p2"}, "service_unavailable"},
    };
    for (const Case& test : cases) {
        // A service of its own gives each row empty queues and counters. The client below is made
        // with this service's origin and not with that of the fixture's fake.
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive, {QStringLiteral("p1"), QStringLiteral("p2")}));
        if (test.offline)
            service.dropAll("POST", "/v1/auth/logout");
        else
            service.queue("POST", "/v1/auth/logout", test.reply);
        // This answer is for p2. Rows that stop at p1 leave it unused, as they do the profile
        // answer queued next. If such a row went on regardless, the lists of owed tokens would no
        // longer match.
        service.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
        service.queue("GET", "/v1/me",
                      FakeReply::json(200, meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt)));
        auto client = makeClient(service.origin().toString());

        run(client->restore());

        // The client's copy and the stored one are checked apart, since they could differ if one
        // were changed without the other.
        EXPECT_EQ(client->saved().pending, test.pending) << test.name;
        EXPECT_EQ(store->stored().pending, test.pending) << test.name;
        EXPECT_EQ(client->pendingLogout(), !test.pending.isEmpty()) << test.name;
        // The owed tokens belong to sessions already left, so neither outcome may touch the active
        // one.
        EXPECT_EQ(client->saved().active, kTokenActive) << test.name;
        if (test.message) {
            EXPECT_EQ(client->message(), sentenceOf(*test.message)) << test.name;
            EXPECT_EQ(service.count("GET", "/v1/me"), 0) << test.name << ": no profile while sign-outs are owed";
            // A sign-out that did not end changes nothing in the credentials, so there is nothing
            // to write.
            EXPECT_EQ(store->writes().size(), 0) << test.name;
        } else {
            EXPECT_EQ(client->message(), std::nullopt) << test.name;
            EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 2) << test.name;
            EXPECT_EQ(service.count("GET", "/v1/me"), 1) << test.name;
            EXPECT_TRUE(client->profile()) << test.name;
        }
    }
}

TEST_F(AccountClientTest, AFailedWriteStopsTheSignOutsWithTheTokenStillOwed)
{
    *store = MemoryCredentialStore(credentials(std::nullopt, {QStringLiteral("p1"), QStringLiteral("p2")}));
    // The service accepts the sign-out of p1, but the write that should drop p1 from the list is
    // refused.
    store->failWrites(1);
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    auto client = makeClient();

    run(client->restore());

    EXPECT_EQ(sent("POST", "/v1/auth/logout"), 1) << "nothing more is sent once the store refused";
    // The copy in memory keeps p1 as well, although the service has ended it. Memory and store
    // thus still agree, and a later run sends p1 again; a reply that the session is revoked or
    // unknown then counts as its end.
    EXPECT_EQ(client->saved().pending, (QStringList{"p1", "p2"}));
    EXPECT_TRUE(client->pendingLogout());
    EXPECT_EQ(client->message(), sentenceOf("secure_storage_unavailable"));
}

// A second run started during the first would send the same token twice and could overwrite the
// list the first run is about to store. It is turned down at once, and a refresh in that time
// meets the same refusal.
TEST_F(AccountClientTest, OneSignOutRunAtATimeAndARefreshDuringItLoadsNothing)
{
    // The launch could not reach the service: the owed sign-out and the session both stay.
    *store = MemoryCredentialStore(credentials(kTokenActive, {QStringLiteral("p1")}));
    fake.queue("POST", "/v1/auth/logout", FakeReply::error(503, "maintenance"));
    auto client = makeClient();
    run(client->restore());
    ASSERT_EQ(client->message(), sentenceOf("maintenance"));

    // The hold keeps the service's answer back until it is released, which stops the first run at
    // a known point, with its request sent and no answer received.
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}).heldBy(hold));
    auto retry = client->finishPendingLogout();
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));

    // The refusal has to come at once. A second run that waited for the first would never return
    // here, because the reply is released further down.
    EXPECT_EQ(outcomeOf(client->finishPendingLogout()).code, QStringLiteral("service_unavailable"));
    run(client->refresh());
    EXPECT_EQ(client->message(), sentenceOf("service_unavailable"));
    EXPECT_EQ(sent("GET", "/v1/me"), 0);
    // The two are the request from the launch, answered with maintenance, and the one being held
    // now.
    EXPECT_EQ(sent("POST", "/v1/auth/logout"), 2) << "the second run sent nothing";

    hold->release();
    // Moving the task in waits for the first run, which has to end normally although other calls
    // were refused meanwhile.
    EXPECT_FALSE(outcomeOf(std::move(retry)).threw);
    EXPECT_FALSE(client->pendingLogout());
    EXPECT_EQ(store->stored().pending, QStringList());

    // And once it is over, sign-outs and refreshes run again.
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt)));
    run(client->refresh());
    EXPECT_TRUE(client->profile());
    // Nothing is owed any more, so this shows that the earlier run gave up its claim and that a
    // run with an empty list is no failure.
    EXPECT_FALSE(outcomeOf(client->finishPendingLogout()).threw);
}

// ---------------------------------------------------------------------------------------------------------
// Loading the account profile

TEST_F(AccountClientTest, AProfileAnswerHeldAcrossASignOutChangesNothing)
{
    auto client = signedIn(meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt));
    auto hold = std::make_shared<ReplyHold>();
    // The held answer names another account and another e-mail, so applying any part of it would
    // show in the checks at the end.
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, meReply(kAccountB, QStringLiteral("bob@example.com"))).heldBy(hold));
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    auto refresh = client->refresh();
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));

    // The sign-out completes while the profile request is still waiting. From here on the answer
    // belongs to a session that is gone.
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);
    // Counted after the sign-out, whose own writes are not the matter here; the later comparison
    // covers what the late answer does.
    const auto writes = store->writes().size();
    hold->release();
    // The refresh ends quietly: a discarded answer is neither an error nor a message for the user.
    run(std::move(refresh));

    EXPECT_EQ(client->profile(), std::nullopt);
    EXPECT_EQ(client->lastEmail(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(store->writes().size(), writes) << "the other account's e-mail is not stored";
    EXPECT_EQ(client->message(), std::nullopt);
    EXPECT_EQ(sent("GET", "/v1/me/profile"), 0);
}

// The e-mail the service names is compared with the stored one, and a write happens only on a
// difference, so an ordinary launch leaves the secure storage untouched. No stored e-mail counts
// as a difference.
TEST_F(AccountClientTest, TheEmailIsStoredOnlyWhenItDiffers)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        int writes;
    };
    const Case cases[] = {
        {"same", QStringLiteral("ada@example.com"), 0},
        {"changed", QStringLiteral("old@example.com"), 1},
        {"none stored", std::nullopt, 1},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive, {}, test.stored));
        service.queue("GET", "/v1/me",
                      FakeReply::json(200, meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt)));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        EXPECT_EQ(store->writes().size(), test.writes) << test.name;
        EXPECT_EQ(store->stored().email, QStringLiteral("ada@example.com")) << test.name;
        // Storing the e-mail writes the credentials as a whole, and the session token must come
        // through that unchanged.
        EXPECT_EQ(store->stored().active, kTokenActive) << test.name;
        EXPECT_EQ(client->lastEmail(), QStringLiteral("ada@example.com")) << test.name;
    }
}

TEST_F(AccountClientTest, AFailedEmailWriteKeepsTheSessionMarkedExpired)
{
    *store = MemoryCredentialStore(credentials(kTokenActive, {}, QStringLiteral("old@example.com")));
    fake.queue("GET", "/v1/me", FakeReply::error(401, "unauthorized"));
    auto client = makeClient();
    // The 401 marks the session expired but keeps its token, which is what lets the refresh below
    // ask again.
    run(client->restore());
    ASSERT_TRUE(client->expired());
    ASSERT_EQ(client->message(), sentenceOf("unauthorized"));

    // The stored e-mail is the old one and the answer names a new one, so this refresh has to
    // write, and that write fails.
    store->failWrites(1);
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt)));
    run(client->refresh());

    EXPECT_TRUE(client->expired()) << "the write failed before the session was declared good again";
    EXPECT_EQ(client->message(), sentenceOf("secure_storage_unavailable"));
    // The old e-mail stays in memory too. Were the new one kept there, the next refresh would see
    // no difference and would not try the write again.
    EXPECT_EQ(client->saved().email, QStringLiteral("old@example.com"));
    EXPECT_EQ(store->stored().email, QStringLiteral("old@example.com"));
    EXPECT_EQ(sent("GET", "/v1/me/profile"), 0);
}

TEST_F(AccountClientTest, AnUnreadableProfileIsReportedAndKeepsTheSession)
{
    *store = MemoryCredentialStore(credentials(kTokenActive));
    QJsonObject broken = meReply(kAccountA, QStringLiteral("ada@example.com"), std::nullopt);
    // The status is still 200, so the failure comes from reading the body and not from the
    // service's answer.
    broken.remove(QStringLiteral("capabilities"));
    fake.queue("GET", "/v1/me", FakeReply::json(200, broken));
    auto client = makeClient();
    run(client->restore());
    EXPECT_EQ(client->profile(), std::nullopt);
    // No service code exists for such a failure, so the user gets the general sentence.
    EXPECT_EQ(client->message(), L10n::tr(AccountMessages::defaultSentence()));
    // A body the client can't read is no verdict on the session, so the token is kept.
    EXPECT_EQ(client->saved().active, kTokenActive);
    EXPECT_TRUE(store->writes().isEmpty());
}
