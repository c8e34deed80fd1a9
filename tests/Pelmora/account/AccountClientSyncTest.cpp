// The requesters that speak for the signed-in session, a sync pass through one against the fake service, and
// the client as the state and the settings window see it.

#include "AccountClientFixture.h"

#include "SyncServiceModel.h"
#include "TestEnvironment.h"
#include "model/TodoTask.h"
#include "sync/SyncEngine.h"
#include "syncstore/AccountSpaceStore.h"
#include "syncstore/SyncRunner.h"

#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kSyncEmail = QStringLiteral("ada@example.com");

// "/me" of an account whose service binds sync to accounts (or not, or does not say).
QJsonObject syncingMe(const QString& id, std::optional<bool> binding = true)
{
    // Reading the nested object gives a copy, so the changed capabilities have to be inserted into
    // the reply again. With no value given the key is not added, which a client must be able to
    // tell from false.
    QJsonObject me = meReply(id, kSyncEmail, std::nullopt);
    QJsonObject capabilities = me.value(QStringLiteral("capabilities")).toObject();
    if (binding)
        capabilities.insert(QStringLiteral("sync_account_binding"), *binding);
    me.insert(QStringLiteral("capabilities"), capabilities);
    return me;
}

QByteArray callThrough(const std::shared_ptr<veltrum::SyncRequester>& requester, const QString& path,
                       const QString& method, std::optional<QByteArray> body = std::nullopt)
{
    // Runs the request to its end and returns the reply's bytes; whatever the request threw comes
    // out here.
    return veltrum::test::runTask(requester->request(path, method, std::move(body)));
}

// What a call threw: the account failure's code, "json" for a JSON error, "" for none.
QString callFailure(const std::shared_ptr<veltrum::SyncRequester>& requester, const QString& path,
                    std::optional<QByteArray> body = std::nullopt)
{
    // Two kinds of failure become text. Any other exception passes through and fails the test
    // instead of being taken for one of them.
    try {
        callThrough(requester, path, QStringLiteral("POST"), std::move(body));
    } catch (const AccountFailure& failure) {
        return failure.code;
    } catch (const veltrum::JSONError&) {
        return QStringLiteral("json");
    }
    return QString();
}

// The refusal is thrown by the call that makes the requester, before any request exists, so no
// task has to be run. The requester itself is dropped; an empty result means that one was made.
QString creationFailure(AccountClient& client, const QString& accountID)
{
    try {
        client.syncRequester(accountID);
    } catch (const AccountFailure& failure) {
        return failure.code;
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Making a requester

TEST_F(AccountClientTest, ARequesterIsMadeOnlyForAUsableSessionOfThatAccount)
{
    // The id, the profile, the expiry, the owed sign-out and the token are each spoiled on their
    // own, and then the capability. The id is compared without regard to case. Where the session
    // and the capability are both unfit, the session's failure is the one reported.
    struct Case {
        const char* name;
        QString accountID;
        std::function<void(InspectableAccountClient&)> arrange;
        std::optional<bool> binding;
        const char* failure; // "" when a requester is made
    };
    auto none = [](InspectableAccountClient&) {};
    const Case cases[] = {
        {"the account, in another case", kAccountA.toUpper(), none, true, ""},
        {"another account", kAccountB, none, true, "unauthorized"},
        {"no profile", kAccountA, [](InspectableAccountClient& c) { c.setProfile(std::nullopt); }, true,
         "unauthorized"},
        {"expired", kAccountA, [](InspectableAccountClient& c) { c.setExpired(true); }, true, "unauthorized"},
        {"sign-out owed", kAccountA, [](InspectableAccountClient& c) { c.setPendingLogout(true); }, true,
         "unauthorized"},
        {"no session token", kAccountA, [](InspectableAccountClient& c) { c.setSaved(credentials(std::nullopt)); },
         true, "unauthorized"},
        {"binding off", kAccountA, none, false, "client_update_required"},
        {"binding not named", kAccountA, none, std::nullopt, "client_update_required"},
        // A session that cannot be used says so before the capability is looked at.
        {"expired without binding", kAccountA, [](InspectableAccountClient& c) { c.setExpired(true); }, std::nullopt,
         "unauthorized"},
        {"another account without binding", kAccountB, none, false, "unauthorized"},
    };
    for (const Case& test : cases) {
        FakeAccountService service;
        *store = MemoryCredentialStore(credentials(kTokenActive));
        service.queue("GET", "/v1/me", FakeReply::json(200, syncingMe(kAccountA, test.binding)));
        auto client = makeClient(service.origin().toString());
        run(client->restore());
        // The profile has to be loaded before the row's change is applied; otherwise a failed
        // restore would pass for the refusal the row expects.
        ASSERT_TRUE(client->profile()) << test.name;
        test.arrange(*client);
        // A successful creation returns a null string while the table gives an empty one; Qt
        // compares the two as equal.
        EXPECT_EQ(creationFailure(*client, test.accountID), QString::fromLatin1(test.failure)) << test.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Calls

TEST_F(AccountClientTest, ARequesterSpeaksForItsSessionAndHandsBackTheRepliesBytes)
{
    // The spacing, the key order and the 1.0 would not survive being parsed and written again, so
    // an equal result shows that the reply's own bytes were handed back.
    const QByteArray serviceBytes = R"({"z":1, "a":"x/y","n":1.0})";
    struct Case {
        const char* name;
        std::optional<QByteArray> body;
        std::optional<QByteArray> sentBody; // nothing: sent without a body
        FakeReply reply;
        QByteArray result;
    };
    // Request and reply are treated differently. The request body is parsed and written anew, so
    // its keys come out sorted, with changes before since. A reply holding an object is passed on
    // untouched, while an array or an empty reply becomes an empty object, so the caller has an
    // object to read in all these rows.
    const Case cases[] = {
        {"an object, kept as the service wrote it", QByteArray(R"({"since":"0","changes":[]})"),
         QByteArray(R"({"changes":[],"since":"0"})"), FakeReply::raw(200, serviceBytes), serviceBytes},
        {"no body", std::nullopt, std::nullopt, FakeReply::json(200, QJsonObject{}), "{}"},
        {"an array body goes without one", QByteArray("[1,2]"), std::nullopt, FakeReply::raw(200, "{}"), "{}"},
        {"an array reply", std::nullopt, std::nullopt, FakeReply::json(200, QJsonArray{1, 2}), "{}"},
        {"an empty reply", std::nullopt, std::nullopt, FakeReply::raw(204, QByteArray()), "{}"},
    };
    auto client = signedIn(syncingMe(kAccountA));
    // The upper-case spelling differs from the id in the profile, which lets the header check
    // below tell which of the two is sent.
    const QString passedID = kAccountA.toUpper();
    // One requester serves all the rows: it is not used up by a call.
    const std::shared_ptr<veltrum::SyncRequester> requester = client->syncRequester(passedID);

    for (const Case& test : cases) {
        fake.queue("POST", "/v1/sync", test.reply);
        EXPECT_EQ(callThrough(requester, QStringLiteral("/sync"), QStringLiteral("POST"), test.body), test.result)
            << test.name;
        const std::optional<FakeRequest> request = fake.lastRequest("/v1/sync");
        ASSERT_TRUE(request) << test.name;
        EXPECT_EQ(request->header("Authorization"), QByteArray("Bearer tok-active")) << test.name;
        EXPECT_EQ(request->header("X-Pelmora-Account-ID"), passedID.toUtf8()) << test.name;
        EXPECT_EQ(request->body, test.sentBody.value_or(QByteArray())) << test.name;
        // An absent body and an empty one look the same in the bytes, so the content type tells
        // them apart: it is sent only along with a body.
        EXPECT_EQ(request->header("Content-Type").has_value(), test.sentBody.has_value()) << test.name;
    }

    // The path and its query go as the runner built them.
    fake.queue("GET", "/v1/sync", FakeReply::json(200, QJsonObject{}));
    // The encoded plus has to arrive as it is. Decoded it would turn into a plus sign, and encoded
    // once more into %252B, and either way the service would read another position.
    callThrough(requester, QStringLiteral("/sync?since=12%2B3&full=true"), QStringLiteral("GET"));
    EXPECT_EQ(fake.lastRequest("/v1/sync")->target, QByteArray("/v1/sync?since=12%2B3&full=true"));
}

TEST_F(AccountClientTest, ABodyThatIsNotJSONFailsBeforeAnythingIsSent)
{
    auto client = signedIn(syncingMe(kAccountA));
    const auto requester = client->syncRequester(kAccountA);
    // The last two are JSON values but neither objects nor arrays, and they are refused like the
    // broken ones. An array is let through without a body, as the table of the previous test
    // shows.
    for (const char* body : {"{", "", "\"text\"", "12"})
        EXPECT_EQ(callFailure(requester, QStringLiteral("/sync"), QByteArray(body)), QStringLiteral("json")) << body;
    // No reply was queued for these calls, and none is needed, since the body is checked before
    // the request goes out.
    EXPECT_EQ(sent("POST", "/v1/sync"), 0);
}

TEST_F(AccountClientTest, ARequesterOfAnEndedSessionSendsNothing)
{
    auto client = signedIn(syncingMe(kAccountA));
    // This requester is made under the first session and kept through the sign-out and the new
    // sign-in.
    const auto requester = client->syncRequester(kAccountA);
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);

    // The same account back, with a new session.
    fake.queue("POST", "/v1/auth/password-sessions",
               FakeReply::json(200, QJsonObject{{QStringLiteral("session_token"), QStringLiteral("tok-2")}}));
    // The new session has the same account id, so a requester that compared ids alone would take
    // it for its own.
    fake.queue("GET", "/v1/me", FakeReply::json(200, syncingMe(kAccountA)));
    client->setDeviceNameSource([] { return QStringLiteral("desk"); });
    ASSERT_FALSE(outcomeOf(client->passwordSignIn(kSyncEmail, QStringLiteral("pw"))).threw);
    ASSERT_TRUE(client->profile());

    // A requester is bound to the session it was made for. The old one does not take up the new
    // token, and an ended session does not come back for it.
    EXPECT_EQ(callFailure(requester, QStringLiteral("/sync")), QStringLiteral("account_context_mismatch"));
    EXPECT_EQ(sent("POST", "/v1/sync"), 0);

    // A new requester speaks for the new session.
    fake.queue("POST", "/v1/sync", FakeReply::json(200, QJsonObject{}));
    EXPECT_EQ(callFailure(client->syncRequester(kAccountA), QStringLiteral("/sync")), QString());
    EXPECT_EQ(fake.lastRequest("/v1/sync")->header("Authorization"), QByteArray("Bearer tok-2"));
}

// These states can pass, unlike a sign-out. The requester looks at the client's state at the time
// of the call and keeps no memory of having been refused, so it works again once the state is
// restored.
TEST_F(AccountClientTest, AnExpiredSessionOrAnotherAccountBlocksARequesterWhileItLasts)
{
    auto client = signedIn(syncingMe(kAccountA));
    const auto requester = client->syncRequester(kAccountA);
    // A copy of the loaded profile is needed to put things back after the rows that drop or
    // replace it.
    const std::optional<AccountProfile> profile = client->profile();
    AccountProfile other = *profile;
    other.id = kAccountB;

    struct Case {
        const char* name;
        std::function<void()> block;
    };
    const Case cases[] = {
        {"expired", [&] { client->setExpired(true); }},
        {"profile dropped", [&] { client->setProfile(std::nullopt); }},
        {"another account's profile", [&] { client->setProfile(other); }},
    };
    for (const Case& test : cases) {
        test.block();
        EXPECT_EQ(callFailure(requester, QStringLiteral("/sync")), QStringLiteral("account_context_mismatch"))
            << test.name;
        // Both values are put back whichever of them the row changed, so that the next row starts
        // from a usable session.
        client->setExpired(false);
        client->setProfile(profile);
        fake.queue("POST", "/v1/sync", FakeReply::json(200, QJsonObject{}));
        EXPECT_EQ(callFailure(requester, QStringLiteral("/sync")), QString()) << test.name << ": usable again";
    }
    // One request for each row, made after the block was lifted. A blocked call that had gone out
    // would raise the count.
    EXPECT_EQ(sent("POST", "/v1/sync"), 3);
}

TEST_F(AccountClientTest, AReplyThatArrivesAfterASignOutIsDropped)
{
    auto client = signedIn(syncingMe(kAccountA));
    const auto requester = client->syncRequester(kAccountA);
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("POST", "/v1/sync", FakeReply::json(200, QJsonObject{{QStringLiteral("revision"), "9"}}).heldBy(hold));
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));

    // The task is kept instead of being run to its end, since the sign-out has to happen between
    // the request and its reply.
    auto call = requester->request(QStringLiteral("/sync"), QStringLiteral("POST"), QByteArray("{}"));
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    // The session was good when the request went out and ends here, so a check made before sending
    // can't catch it.
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);
    hold->release();

    QString code;
    try {
        veltrum::test::runTask(std::move(call));
    } catch (const AccountFailure& failure) {
        code = failure.code;
    }
    // The session is checked again when the reply arrives. Without that, revision 9 would reach a
    // caller that might store it for an account no longer signed in.
    EXPECT_EQ(code, QStringLiteral("account_context_mismatch"));
    EXPECT_EQ(sent("POST", "/v1/sync"), 1) << "the service did see the request";
}

// The caller gets the service's code, but a 401 on this path does not mark the client expired. The
// same kind of answer to the client's own profile request does mark it, so the two paths must be
// kept apart.
TEST_F(AccountClientTest, TheServicesVerdictOnARequestersTokenLeavesTheSessionUnexpired)
{
    auto client = signedIn(syncingMe(kAccountA));
    const auto requester = client->syncRequester(kAccountA);
    fake.queue("POST", "/v1/sync", FakeReply::error(401, "session_expired"));
    EXPECT_EQ(callFailure(requester, QStringLiteral("/sync")), QStringLiteral("session_expired"));
    EXPECT_FALSE(client->expired());
}

TEST_F(AccountClientTest, ARequesterOutlivingItsClientFailsAsAnEndedSession)
{
    auto client = signedIn(syncingMe(kAccountA));
    const auto requester = client->syncRequester(kAccountA);
    // The requester is shared and lives on after the client is destroyed. It has to notice that
    // the client is gone before using it, and then reports the same code as for a session that
    // ended.
    client.reset();
    EXPECT_EQ(callFailure(requester, QStringLiteral("/sync")), QStringLiteral("account_context_mismatch"));
    EXPECT_EQ(sent("POST", "/v1/sync"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// A sync pass through the requester

TEST_F(AccountClientTest, ASyncPassRunsThroughTheSessionsRequester)
{
    // The model plays the service's side of sync and keeps the records it receives, so the result
    // can be checked there as well as in the requester's headers.
    veltrum::test::SyncServiceModel model;
    const veltrum::test::ScriptedRequester::Answer answer = veltrum::test::serviceAnswer(model);
    fake.addHandler([&](const FakeRequest& request) -> std::optional<FakeReply> {
        // Returning nothing leaves the request to the queued replies, which the profile and the
        // sign-out still need.
        if (request.path() != "/v1/sync")
            return std::nullopt;
        // Dropping three characters turns /v1/sync into /sync, the form in which requesters are
        // given their paths and which the model's answers expect. An empty body is passed as an
        // absent one.
        const veltrum::test::ScriptedRequester::Call call{
            QString::fromUtf8(request.target.mid(3)), QString::fromLatin1(request.method),
            request.body.isEmpty() ? std::nullopt : std::optional<QByteArray>(request.body)};
        return FakeReply::raw(200, answer(call));
    });

    TempDir dir;
    // The local space is made for the same account and origin as the client, in a temporary
    // directory that lasts for the test.
    auto space = std::make_shared<veltrum::AccountSpaceStore>(kAccountA, fake.origin().toString(), dir.path(),
                                                              veltrum::Clock::system());
    veltrum::TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = QStringLiteral("Buy milk");
    task.createdAt = veltrum::Instant::fromSecondsSince1970(1767225600);
    veltrum::SyncState state;
    // The task is placed in the local state before the first pass, so that this pass has something
    // to bring to the service. Records are keyed by the upper-case id, and the check on the model
    // below uses the same spelling.
    state.current.insert(
        task.id.upper(),
        veltrum::SyncEntry{veltrum::RecordKind::task,
                           veltrum::SyncEngine::stamp(veltrum::RecordKind::task, std::nullopt, *task.toJSON().object(),
                                                      QStringLiteral("2026-02-01T08:00:00Z"))});
    // The change runs asynchronously and has to be finished before the pass starts, which might
    // otherwise find an empty space. The callback holds its own copy of the state and ignores what
    // was saved before.
    space
        ->mutate([state](const std::optional<veltrum::SavedSpace>&) {
            return std::optional<veltrum::SavedSpace>(veltrum::SavedSpace(state));
        })
        .waitForFinished();

    auto client = signedIn(syncingMe(kAccountA));
    const std::shared_ptr<veltrum::SyncRequester> requester = client->syncRequester(kAccountA);
    const veltrum::SyncRunner::Outcome outcome = veltrum::test::runTask(
        veltrum::SyncRunner::syncOnce(requester, space, veltrum::SyncRunner::nowOf(veltrum::Clock::system())));
    EXPECT_EQ(outcome, (veltrum::SyncRunner::Outcome{0, 0}));
    // The outcome alone does not show that anything was sent; the task's id among the model's live
    // records does.
    EXPECT_EQ(model.liveRecords().keys(), QStringList{task.id.upper()});
    EXPECT_EQ(fake.lastRequest("/v1/sync")->header("Authorization"), QByteArray("Bearer tok-active"));

    // Signed out, the same requester speaks for nobody.
    fake.queue("POST", "/v1/auth/logout", FakeReply::json(200, QJsonObject{}));
    ASSERT_FALSE(outcomeOf(client->logout(false)).threw);
    // Taken after the sign-out and before the second pass, so that the comparison at the end
    // covers that pass alone.
    const int posts = model.postCount();
    QString code;
    try {
        // The pass does not swallow or replace the requester's failure: the account code has to
        // reach its caller, which can then tell an ended session from a sync error.
        veltrum::test::runTask(
            veltrum::SyncRunner::syncOnce(requester, space, veltrum::SyncRunner::nowOf(veltrum::Clock::system())));
    } catch (const AccountFailure& failure) {
        code = failure.code;
    }
    EXPECT_EQ(code, QStringLiteral("account_context_mismatch"));
    EXPECT_EQ(model.postCount(), posts);
}

// ---------------------------------------------------------------------------------------------------------
// The client as the state and the settings window see it

TEST_F(AccountClientTest, SeenAsAccountAccess)
{
    // A configured address becomes an origin only if the client accepts it. An accepted one keeps
    // its trailing slash, while plain http is refused even on the loopback address and then reads
    // as if nothing were configured.
    struct Case {
        const char* name;
        std::optional<QString> configured;
        std::optional<QUrl> origin;
    };
    const Case cases[] = {
        {"none configured", std::nullopt, std::nullopt},
        {"accepted", fake.origin().toString() + QLatin1Char('/'), QUrl(fake.origin().toString() + QLatin1Char('/'))},
        {"plain http", QStringLiteral("http://127.0.0.1:9"), std::nullopt},
    };
    for (const Case& test : cases) {
        auto client = makeClient(test.configured);
        // Read through the interface, as the state and the settings window do, and not through the
        // client's own type.
        const AccountAccess& access = *client;
        EXPECT_EQ(access.origin(), test.origin) << test.name;
    }

    auto client = makeClient();
    AccountAccess& access = *client;
    // The signal is watched on the interface, and the value is written there too. Two equal writes
    // give one signal, so binding to the interface loses nothing of the client's change check.
    QSignalSpy shown(&access, &AccountAccess::showAccountChanged);
    access.setShowAccount(true);
    access.setShowAccount(true);
    EXPECT_TRUE(access.showAccount());
    EXPECT_EQ(shown.size(), 1);

    QSignalSpy terms(&access, &AccountAccess::guestTermsUpdateRequiredChanged);
    // This flag is set on the client but read and heard through the interface.
    client->setGuestTermsUpdateRequired(true); // the guest session's terms were refused
    client->setGuestTermsUpdateRequired(true);
    EXPECT_TRUE(access.guestTermsUpdateRequired());
    EXPECT_EQ(terms.size(), 1);

    // Views that bind to the properties hear the same signals.
    const QMetaObject* meta = client->metaObject();
    for (const char* name : {"showAccount", "guestTermsUpdateRequired"}) {
        // An unknown name gives the index -1 and with it an invalid property, which has no notify
        // signal. A renamed or missing property therefore stops at the assertion with its name.
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        ASSERT_TRUE(property.hasNotifySignal()) << name;
        // For showAccount the expected signal is showAccountChanged. A property tied to another
        // signal would leave the bound views stale without any error.
        EXPECT_EQ(property.notifySignal().name(), QByteArray(name) + "Changed") << name;
    }
}
