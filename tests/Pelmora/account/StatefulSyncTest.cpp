// Sync passes and guest claims against the stateful fake service, each computer with its own account client,
// credentials and space database, all speaking HTTPS to the one service.

#include "StatefulServiceFixture.h"

#include "TestEnvironment.h"
#include <QDateTime>
#include <QTimeZone>
#include "model/TodoTask.h"
#include "sync/GuestCloudState.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"
#include "syncstore/AccountSpaceStore.h"
#include "syncstore/SyncRunner.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// These match the defaults in the fixture, but SyncComputer signs in with them itself. Tests must
// add the account under this pair before they call signIn().
const QString kSyncUser = QStringLiteral("ada@example.com");
const QString kSyncPassword = QStringLiteral("correct horse battery");
// Milliseconds since 1970. A fixed start gives edits the same stamps on each run; the computers
// begin here, and a test moves their clocks on by hand.
constexpr double kSyncNowMs = 1772366400000.0;

// One computer: its account client with credentials of its own, and a space database it saves into the way
// the account sync controller does (edits between the file shown and the next one, stamped at save time).
struct SyncComputer {
    // The credential store is created here and not shared, so two computers can be signed in to
    // one account at once. The service and the log are only referred to and must outlive the
    // computer.
    SyncComputer(StatefulAccountService& service, std::shared_ptr<AccountSession> session, veltrum::AppLog& log)
        : service(service),
          client(std::make_unique<InspectableAccountClient>(service.http().origin().toString(), std::move(session),
                                                            std::make_shared<MemoryCredentialStore>(), &log))
    {
    }

    // The order matters: the requester and the space are both bound to the account's id, which is
    // known only once the sign-in has filled the profile. Guests don't come this way, so their
    // tests set the requester and open the space themselves.
    void signIn()
    {
        run(client->passwordSignIn(kSyncUser, kSyncPassword));
        settle();
        requester = client->syncRequester(client->profile()->id);
        openSpace(client->profile()->id);
    }

    // Until the profile load that a sign-in starts has ended: it must not outlive the client.
    void settle() const
    {
        // A message means that the load ended without a profile. Waiting for the profile alone
        // would run into the time limit whenever the load fails.
        EXPECT_TRUE(pumpUntil([&] { return client->userProfile() || client->userProfileMessage(); }));
    }

    void openSpace(const QString& accountID)
    {
        // The database lies in this computer's own temporary directory, so computers with the same
        // account id still don't share a space.
        space = std::make_shared<veltrum::AccountSpaceStore>(accountID, client->origin()->toString(), dir.path(),
                                                             veltrum::Clock::system());
        // An empty space is written at once, replacing whatever was saved, because shown() and the
        // tests read the saved state without checking that there is one. Waiting makes sure that
        // it is there before the first read.
        space->mutate([](const std::optional<veltrum::SavedSpace>&) { return std::optional(veltrum::SavedSpace()); })
            .waitForFinished();
    }

    veltrum::TodoFile shown() { return veltrum::SyncSpace::view(space->read().result()->state.current); }

    void save(const veltrum::TodoFile& next)
    {
        // Only the differences are stored, and a task absent from the next file counts as deleted.
        // Saving an empty file therefore deletes all that is shown, while a caller who wants to
        // keep tasks must start from shown(), as edit() does.
        const veltrum::SyncSpace::Edits edits = veltrum::SyncSpace::edits(shown(), next);
        const double now = nowMs;
        space
            ->mutate([edits, now](const std::optional<veltrum::SavedSpace>& saved) {
                // The edits are applied to the state handed to the callback, not to the one
                // shown() read earlier, so the stamp also takes account of the clock saved in that
                // state.
                const veltrum::SavedSpace base = saved.value_or(veltrum::SavedSpace());
                return std::optional(
                    veltrum::SyncSpace::apply(edits, base, veltrum::SyncEngine::editTime(base.clock, now)));
            })
            .waitForFinished();
    }

    void edit(const veltrum::Uuid& id, const std::function<void(veltrum::TodoTask&)>& change)
    {
        // Starts from the whole shown file, so tasks other than the given one come out unchanged
        // and produce no edits. If no task has the id, change is not called.
        veltrum::TodoFile file = shown();
        for (veltrum::TodoTask& task : file.tasks)
            if (task.id == id)
                change(task);
        save(file);
    }

    // The service's clock and this computer's agree: edits are stamped at the times the test gives.
    void setServiceClock() const
    {
        // This format holds whole seconds. The times in these tests move in steps of 30 or 60
        // seconds, so nothing is cut off.
        service.serverTime = QDateTime::fromMSecsSinceEpoch(qint64(nowMs), QTimeZone::utc()).toString(Qt::ISODate);
    }

    veltrum::SyncRunner::Outcome sync()
    {
        // The service has one clock for all computers, so it is set again before each pass: the
        // computer that syncs takes the service to its own time, even if that is earlier than the
        // last one's.
        setServiceClock();
        // The pass gets a clock that stands still at this value, so all it does carries the same
        // time.
        const double now = nowMs;
        return veltrum::test::runTask(veltrum::SyncRunner::syncOnce(requester, space, [now] { return now; }));
    }

    // The first download of an account that holds data already.
    void join()
    {
        setServiceClock();
        const double now = nowMs;
        const veltrum::SavedSpace downloaded =
            veltrum::test::runTask(veltrum::SyncRunner::downloadAccount(requester, [now] { return now; }));
        // The download replaces the saved space instead of merging with it. Edits made here before
        // would be lost, so join() belongs before the first save().
        space->mutate([downloaded](const std::optional<veltrum::SavedSpace>&) { return std::optional(downloaded); })
            .waitForFinished();
    }

    StatefulAccountService& service;
    TempDir dir;
    std::unique_ptr<InspectableAccountClient> client;
    // Empty until signIn() or a guest test sets it; sync() and join() need it.
    std::shared_ptr<veltrum::SyncRequester> requester;
    std::shared_ptr<veltrum::AccountSpaceStore> space;
    // Each computer has its own clock, so a test can decide whose edit is the later one regardless
    // of who syncs first.
    double nowMs = kSyncNowMs;
};

veltrum::TodoTask syncTask(const QString& title, std::optional<veltrum::Uuid> id = std::nullopt)
{
    veltrum::TodoTask task;
    task.id = id.value_or(veltrum::Uuid::generate());
    task.title = title;
    task.createdAt = veltrum::Instant::fromMsSince1970(qint64(kSyncNowMs) - 86400000);
    return task;
}

veltrum::TodoFile fileOf(const QList<veltrum::TodoTask>& tasks)
{
    veltrum::TodoFile file;
    file.tasks = tasks;
    return file;
}

// Sorted, so two computers can be compared by which titles they hold and not by their order.
QStringList titlesOf(const veltrum::TodoFile& file)
{
    QStringList titles;
    for (const veltrum::TodoTask& task : file.tasks)
        titles.append(task.title);
    titles.sort();
    return titles;
}

// Runs a pass and gives the code of its AccountFailure, or an empty string when it went through.
// Other exceptions are not caught and fail the test.
QString syncFailure(SyncComputer& computer)
{
    try {
        computer.sync();
    } catch (const AccountFailure& failure) {
        return failure.code;
    }
    return QString();
}

class StatefulSyncTest : public StatefulServiceTest {
protected:
    std::unique_ptr<SyncComputer> computer()
    {
        return std::make_unique<SyncComputer>(service,
                                              std::make_shared<AccountSession>(TestCertificate::shared().clientConfiguration()),
                                              log.log());
    }

    // Compares the full records and not only the tasks shown. The service is compared with the
    // first computer only, which covers the second by the line before. Both computers must have
    // made a pass since the last change, or they differ rightly.
    void expectConverged(SyncComputer& a, SyncComputer& b, const StatefulAccountService::Account& account)
    {
        EXPECT_EQ(a.space->read().result()->state.current, b.space->read().result()->state.current);
        EXPECT_EQ(a.space->read().result()->state.current, account.sync->liveRecords());
    }
};

} // namespace

// Three rounds of edits made apart: different fields, the same field, and a deletion against an
// edit. Each round ends with another pass by the computer that synced first, since it can't yet
// know what the other one sent after it.
TEST_F(StatefulSyncTest, TwoComputersOnOneAccountConverge)
{
    const StatefulAccountService::Account& account = service.addAccount(kSyncUser, kSyncPassword);
    auto first = computer();
    auto second = computer();
    first->signIn();
    second->signIn();
    const veltrum::TodoTask milk = syncTask(QStringLiteral("Buy milk"));
    first->save(fileOf({milk}));
    EXPECT_EQ(first->sync(), (veltrum::SyncRunner::Outcome{0, 0}));
    second->join();
    ASSERT_EQ(titlesOf(second->shown()), QStringList{"Buy milk"});

    // Different fields on each computer both survive.
    first->nowMs += 60000;
    first->edit(milk.id, [](veltrum::TodoTask& t) { t.title = QStringLiteral("Buy oat milk"); });
    second->nowMs += 120000;
    second->edit(milk.id, [](veltrum::TodoTask& t) { t.notes = QStringLiteral("the big carton"); });
    first->sync();
    second->sync(); // a conflict, merged and sent back
    // The first computer's last pass came before the second one sent the merged task, so it needs
    // this one to receive the notes.
    first->sync();
    expectConverged(*first, *second, account);
    ASSERT_EQ(first->shown().tasks.size(), 1);
    EXPECT_EQ(first->shown().tasks[0].title, QStringLiteral("Buy oat milk"));
    EXPECT_EQ(first->shown().tasks[0].notes, QStringLiteral("the big carton"));

    // One field on both: the later edit wins, though it reaches the service first.
    first->nowMs = second->nowMs + 30000;
    // Counted from the start, this edit is stamped at 150 seconds (120 + 30) and the other one at
    // 180.
    first->edit(milk.id, [](veltrum::TodoTask& t) { t.title = QStringLiteral("earlier"); });
    second->nowMs = first->nowMs + 30000;
    second->edit(milk.id, [](veltrum::TodoTask& t) { t.title = QStringLiteral("later"); });
    // The second computer syncs first on purpose: "earlier" then arrives last, and a service that
    // kept whatever arrives last would end with the wrong title.
    second->sync();
    first->sync();
    second->sync();
    expectConverged(*first, *second, account);
    EXPECT_EQ(first->shown().tasks[0].title, QStringLiteral("later"));

    // A deletion against an edit: the edited task stays.
    first->nowMs = second->nowMs + 60000;
    // Saving an empty file deletes the task, stamped at 240 seconds. The edit on the other
    // computer follows at 300, so this round covers an edit that is later than the deletion.
    first->save(veltrum::TodoFile{});
    second->nowMs = first->nowMs + 60000;
    second->edit(milk.id, [](veltrum::TodoTask& t) { t.notes = QStringLiteral("two cartons"); });
    first->sync();
    second->sync();
    first->sync();
    expectConverged(*first, *second, account);
    ASSERT_EQ(first->shown().tasks.size(), 1);
    EXPECT_EQ(first->shown().tasks[0].notes, QStringLiteral("two cartons"));
}

TEST_F(StatefulSyncTest, PagesOfTwoRecordsAndAForcedFullSnapshot)
{
    // Two records a page make five records need three pages, so the download must follow has_more
    // instead of stopping after the first reply.
    service.syncPageSize = 2;
    const StatefulAccountService::Account& account = service.addAccount(kSyncUser, kSyncPassword);
    auto first = computer();
    auto second = computer();
    first->signIn();
    second->signIn();
    veltrum::TodoFile five;
    for (const char* title : {"one", "two", "three", "four", "five"})
        five.tasks.append(syncTask(QString::fromLatin1(title)));
    first->save(five);
    first->sync();
    ASSERT_EQ(account.sync->liveRecords().size(), 5);

    // Only the difference is checked, because the first computer's pass has already used this
    // route.
    const int before = fake.count("GET", "/v1/sync");
    second->join();
    EXPECT_EQ(fake.count("GET", "/v1/sync") - before, 3) << "five records at two a page";
    EXPECT_EQ(titlesOf(second->shown()), titlesOf(five));

    // A forced snapshot starts from revision 0 whatever the cursor, and only once.
    const QString cursor = QStringLiteral("/sync?since=") + QString::number(account.sync->revision());
    // A plain request and not a pass, so looking at the replies leaves the second computer's saved
    // cursor and records as they were.
    const auto read = [&] {
        return veltrum::JSON(veltrum::test::runTask(second->client->request(
            cursor, QStringLiteral("GET"), std::nullopt, std::nullopt, true, account.id)));
    };
    account.sync->forceFullSnapshot();
    const veltrum::JSON forced = read();
    EXPECT_EQ(forced[QStringLiteral("full")]->boolean(), true);
    // A forced snapshot is paged like any other read: two of the five records, with more to
    // follow.
    EXPECT_EQ(forced[QStringLiteral("changes")]->array()->size(), 2);
    EXPECT_EQ(forced[QStringLiteral("has_more")]->boolean(), true);
    const veltrum::JSON ordinary = read();
    EXPECT_EQ(ordinary[QStringLiteral("full")]->boolean(), false);
    EXPECT_TRUE(ordinary[QStringLiteral("changes")]->array()->isEmpty());

    // In the middle of ordinary passes it changes nothing that both sides agree on.
    first->edit(five.tasks[0].id, [](veltrum::TodoTask& t) { t.title = QStringLiteral("uno"); });
    first->sync();
    // The second computer has just one change to fetch but gets the whole account instead. Records
    // that it already holds must come through that unharmed.
    account.sync->forceFullSnapshot();
    second->sync();
    expectConverged(*first, *second, account);
    // After the snapshot the saved cursor must be at the newest revision again, not at 0 or at a
    // page in between, or the next pass would start from the wrong place.
    EXPECT_EQ(second->space->read().result()->state.since, QString::number(account.sync->revision()));
}

TEST_F(StatefulSyncTest, AReplyLostAfterTheServiceAppliedItConvergesOnTheResend)
{
    const StatefulAccountService::Account& account = service.addAccount(kSyncUser, kSyncPassword);
    auto first = computer();
    auto second = computer();
    first->signIn();
    second->signIn();
    const veltrum::TodoTask milk = syncTask(QStringLiteral("Buy milk"));
    first->save(fileOf({milk}));
    first->sync();
    second->join();

    first->nowMs += 60000;
    first->edit(milk.id, [](veltrum::TodoTask& t) { t.title = QStringLiteral("Buy oat milk"); });
    // Taken before the edit is sent, so that the check below can tell one application from two: a
    // repeated one would give revision + 2.
    const qint64 revision = account.sync->revision();
    // The network layer sends a request again by itself when its connection closes before any reply: the
    // resend meets a service that applied the edit already, and the pass must still converge.
    service.loseReplies("POST", "/v1/sync");
    const int posts = fake.count("POST", "/v1/sync");
    // The resend happens below the pass, so the pass must not report a failure for the lost reply.
    EXPECT_EQ(syncFailure(*first), "");
    EXPECT_EQ(fake.count("POST", "/v1/sync"), posts + 2) << "the lost request and its resend";
    second->sync();
    expectConverged(*first, *second, account);
    EXPECT_EQ(account.sync->revision(), revision + 1) << "the edit was applied once";
    EXPECT_EQ(second->shown().tasks[0].title, QStringLiteral("Buy oat milk"));
    EXPECT_TRUE(first->space->read().result()->state.merged.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// The guest copy: its limit and its claim into an account

TEST_F(StatefulSyncTest, AGuestPastItsLimitIsRefusedAndNothingIsApplied)
{
    auto guest = computer();
    const GuestProfile profile = veltrum::test::runTask(guest->client->provisionGuest(false, false));
    // A guest has no account to sign in to, so the two steps that signIn() does after the password
    // are done here with the guest's id.
    guest->requester = guest->client->guestSyncRequester(profile.id);
    guest->openSpace(profile.id);
    // A reference to the service's own record, so that the limit set through it applies to the
    // passes that follow.
    StatefulAccountService::Guest& stored = *service.guest(profile.id);
    stored.sync->setRecordLimit(2);

    guest->save(fileOf({syncTask(QStringLiteral("one")), syncTask(QStringLiteral("two")), syncTask(QStringLiteral("three"))}));
    EXPECT_EQ(syncFailure(*guest), "guest_limit");
    // Still revision 0, although two of the three records would have fitted: the batch is taken
    // whole or not at all.
    EXPECT_EQ(stored.sync->revision(), 0);
    EXPECT_TRUE(stored.sync->liveRecords().isEmpty());

    // Nothing is saved again before this pass. The refused edits must still be waiting in the
    // space, and three records at a limit of three are allowed, so only going past it is refused.
    stored.sync->setRecordLimit(3);
    EXPECT_EQ(syncFailure(*guest), "");
    EXPECT_EQ(stored.sync->liveRecords().size(), 3);
}

// The claim is carried out at the service, but the client sees only a failed connection. It must
// find out what happened by asking for the receipt, without claiming again, and the move must
// neither happen twice nor overwrite a record that uses the same id.
TEST_F(StatefulSyncTest, AClaimWhoseReplyWasLostIsFoundByItsReceiptAndMovesTheRecordsOnce)
{
    StatefulAccountService::Account& account = service.addAccount(kSyncUser, kSyncPassword);
    // One task object is saved into both copies, so they hold it under the same id, and that is
    // the collision the claim has to resolve.
    const veltrum::TodoTask shared = syncTask(QStringLiteral("in both copies"));

    // The account holds a record under the id the guest copy also uses.
    auto member = computer();
    member->signIn();
    member->save(fileOf({shared}));
    member->sync();

    // The same computer saved a guest copy before signing in.
    const GuestProfile guestProfile = veltrum::test::runTask(member->client->provisionGuest(false, false));
    auto guestSpace = computer();
    // This second computer lends only its clock and database. Its requests go through the member's
    // client, which holds the guest's token.
    guestSpace->requester = member->client->guestSyncRequester(guestProfile.id);
    guestSpace->openSpace(guestProfile.id);
    guestSpace->save(fileOf({shared, syncTask(QStringLiteral("guest only"))}));
    guestSpace->sync();
    StatefulAccountService::Guest& guest = *service.guest(guestProfile.id);
    ASSERT_EQ(guest.sync->liveRecords().size(), 2);

    // The transition names the guest copy's revision, so it is built after that copy was synced.
    // The same object serves the claim, the receipt and the acknowledgement, which ties the three
    // to one operation id.
    const veltrum::GuestCloudTransition transition(veltrum::Uuid::generate().upper().toLower(), guestProfile.id,
                                                   account.id, QString::number(guest.sync->revision()),
                                                   veltrum::GuestCloudTransition::Phase::preparing, {});
    service.loseReplies("POST", "/v1/guest/claims", 10); // every attempt of the network layer
    // "offline" is all the client can know here. It doesn't mean that the claim failed, since the
    // service committed it and only the replies were lost.
    EXPECT_EQ(codeOf(failureOf(member->client->claimGuest(transition))), "offline");
    // Takes back the losses that the attempts did not use up, so that they can't hit a later
    // request.
    service.loseReplies("POST", "/v1/guest/claims", 0);
    EXPECT_GT(fake.count("POST", "/v1/guest/claims"), 1) << "the network layer's own resends, all lost";

    const GuestClaimReceipt receipt = veltrum::test::runTask(member->client->guestClaimReceipt(transition));
    EXPECT_EQ(receipt.status, "committed");
    EXPECT_EQ(service.claims().size(), 1u) << "one claim, however often it was sent";
    EXPECT_TRUE(guest.migrated);
    EXPECT_TRUE(guest.sync->liveRecords().isEmpty());

    // Both records are the account's now; the colliding one under a new id that the receipt names.
    const QString shared_id = shared.id.upper();
    // Only the colliding record is listed. The other one keeps its id and so needs no entry; the
    // map's keys are ids in capitals.
    ASSERT_EQ(receipt.idMap.keys(), QStringList{shared_id});
    const QString rekeyed = receipt.idMap.value(shared_id);
    EXPECT_NE(rekeyed, shared_id);
    // One record from before and two from the guest. Had the colliding one replaced the account's
    // own, there would be 2.
    EXPECT_EQ(account.sync->liveRecords().size(), 3);
    EXPECT_TRUE(account.sync->liveRecords().contains(rekeyed));
    EXPECT_EQ(receipt.targetRevision, QString::number(account.sync->revision()));

    run(member->client->acknowledgeGuestClaim(transition));
    EXPECT_EQ(service.claims().begin()->second.status, "acknowledged");
    EXPECT_EQ(fake.lastRequest("/v1/guest/claims/" + transition.operationID.toUtf8() + "/ack")->body, "{}");
}

// A guest can hand over its copy while registering, by naming its id and the revision it last saw.
// If the revision doesn't match, the registration is refused as a whole, so the guest can try
// again with nothing lost.
TEST_F(StatefulSyncTest, ARegistrationWithTheGuestsProofTakesOverItsCopy)
{
    // The local variable hides the fixture's method of the same name, so the method has to be
    // called through this.
    auto computer = this->computer();
    const GuestProfile guestProfile = veltrum::test::runTask(computer->client->provisionGuest(false, false));
    computer->requester = computer->client->guestSyncRequester(guestProfile.id);
    computer->openSpace(guestProfile.id);
    computer->save(fileOf({syncTask(QStringLiteral("kept as a guest"))}));
    computer->sync();
    StatefulAccountService::Guest& guest = *service.guest(guestProfile.id);
    const QString head = QString::number(guest.sync->revision());

    // Goes through the whole registration, with a new challenge and ticket on each call. The
    // ticket is dereferenced unchecked, which holds only while the address has no account, so the
    // successful call must come last.
    const auto registerWith = [&](const QString& sourceRevision) {
        const AccountChallenge challenge = veltrum::test::runTask(computer->client->challenge(kSyncUser));
        const std::optional<QString> ticket = veltrum::test::runTask(
            computer->client->verify(challenge, service.lastChallenge(kSyncUser)->code, veltrum::Uuid::generate()));
        return codeOf(failureOf(computer->client->registerAccount(
            *ticket, kSyncPassword, GuestUpgradeProof{guestProfile.id.toUpper(), sourceRevision})));
    };
    // The sync above took the guest's copy past revision 0, so this proof describes a state that
    // is out of date.
    EXPECT_EQ(registerWith(QStringLiteral("0")), "guest_source_changed");
    EXPECT_FALSE(service.accountByEmail(kSyncUser)) << "a refused registration makes no account";
    EXPECT_FALSE(guest.migrated);

    EXPECT_EQ(registerWith(head), "");
    // The registration signed the client in, so its profile load has to end before the test does.
    // The refused attempt signed nobody in and needs no wait.
    computer->settle();
    const StatefulAccountService::Account* created = service.accountByEmail(kSyncUser);
    ASSERT_TRUE(created);
    EXPECT_TRUE(guest.migrated);
    EXPECT_EQ(created->sync->liveRecords().size(), 1);
    EXPECT_TRUE(guest.sync->liveRecords().isEmpty());
    // The guest's token travels in a header of its own, next to the ticket and the proof, and must
    // still be among the saved credentials after the registration.
    EXPECT_EQ(fake.lastRequest("/v1/auth/registrations")->header("X-Pelmora-Guest-Authorization"),
              "Bearer " + computer->client->saved().guest->token->toUtf8());
}
