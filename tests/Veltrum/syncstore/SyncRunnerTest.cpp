/*
 * Tests whole sync passes with a real account store and a scripted requester in place of the
 * network. syncOnce takes a prepared request from the store, posts it, fetches further pages with
 * GET while the reply says there are more, stores the result, and repeats while changes are
 * pending, up to a limit. Tests seed a state, run pass, then check the recorded calls and the
 * stored state. Replies come from SyncServiceModel, which behaves like a small service, or from a
 * lambda with fixed answers. The last two tests cover downloadAccount, which builds a state
 * without a store.
 */
#include "syncstore/SyncRunner.h"
#include "../sync/SyncTestPrint.h"
#include "ScriptedRequester.h"
#include "SyncServiceModel.h"
#include "TestEnvironment.h"
#include "model/TodoTask.h"
#include "storage/DatabaseError.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"
#include "syncstore/AccountSpaceStore.h"

#include <QCoroTask>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace veltrum;
using namespace veltrum::test;
using pelmora::test::TempDir;

namespace {

const QString ORIGIN = QStringLiteral("https://sync.example.com");
const QString STAMP = QStringLiteral("2026-02-01T08:00:00Z");
const QString SERVER_TIME = QStringLiteral("2026-03-01T12:00:00Z");
constexpr double SERVER_MS = 1772366400000.0; // SERVER_TIME
// The device clock runs 90500.25 ms ahead of the service. A quarter of a millisecond is exact in a
// double of this size, so the offsets can be compared with EXPECT_EQ.
constexpr double DEVICE_MS = SERVER_MS + 90500.25;

// Padding to 12 digits makes the ids sort by number, which the tests rely on when they compare
// lists of keys.
QString recordId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The creation and stamp times are fixed, so two calls with the same arguments give equal data.
// The snapshot test needs this, because its base and current entries for record 1 must not differ.
RecordData taskData(const QString& id, const QString& title)
{
    TodoTask task;
    task.id = *Uuid::parse(id);
    task.title = title;
    task.createdAt = Instant::fromSecondsSince1970(1767225600);
    return SyncEngine::stamp(RecordKind::task, std::nullopt, *task.toJSON().object(), STAMP);
}

// `count` tasks created here and never sent.
SavedSpace pendingTasks(int count, int first = 1)
{
    // base stays empty, so none of these records counts as confirmed and the whole set is pending.
    // Numbers run from first to first + count - 1: pendingTasks(60, 1000) gives 1000 to 1059.
    SyncState state;
    for (int n = first; n < first + count; ++n)
        state.current.insert(recordId(n),
                             SyncEntry{RecordKind::task, taskData(recordId(n), QStringLiteral("Task %1").arg(n))});
    return SavedSpace(state);
}

qsizetype pendingCount(const SyncState& state)
{
    // Both limits are set to the largest value, so the count is not cut off at the size of one
    // request.
    constexpr qint64 all = std::numeric_limits<qint64>::max();
    return SyncEngine::pendingChanges(state, all, all).size();
}

QByteArray reply(const SyncResponse& response)
{
    return response.toJSON().data();
}

SyncResponse response(const QString& revision, QList<ServerRecord> changes = {}, bool hasMore = false,
                      bool full = false)
{
    // results is left unset, as in a reply that says nothing about the sent changes. Tests that
    // confirm or reject changes fill it in themselves. The default arguments describe a single,
    // final page that is not a snapshot.
    SyncResponse r;
    r.revision = revision;
    r.changes = std::move(changes);
    r.server_time = SERVER_TIME;
    r.has_more = hasMore;
    r.full = full;
    return r;
}

ServerRecord serverTask(int n, const QString& revision, const QString& title)
{
    return ServerRecord{recordId(n), RecordKind::task, revision, false, taskData(recordId(n), title)};
}

// Readings of the device clock that move one second per reading, so the first and second reading differ.
SyncRunner::Now steppingNow(double startMs)
{
    // The counter is shared because the returned function may be copied, and the copies must go on
    // counting together. fetch_add returns the old value, so the readings are startMs, startMs +
    // 1000 and so on.
    auto readings = std::make_shared<std::atomic<int>>(0);
    return [readings, startMs] { return startMs + 1000.0 * readings->fetch_add(1); };
}

// Runs passes against a store in a temporary folder. The store's calls are asynchronous, so the
// helpers wait for them to finish and the tests can be written as plain steps.
class SyncRunnerTest : public ::testing::Test {
protected:
    void seed(const SavedSpace& saved)
    {
        store->mutate([saved](const std::optional<SavedSpace>&) { return std::optional<SavedSpace>(saved); })
            .waitForFinished();
    }
    std::optional<SavedSpace> stored() { return store->read().result(); }

    SyncRunner::Outcome pass(
        std::shared_ptr<SyncRequester> requester, SyncRunner::Now now = [] { return DEVICE_MS; })
    {
        // Waits until the coroutine has ended. An exception thrown inside it comes out of this
        // call, which the failure tests rely on. The default clock stands still at DEVICE_MS.
        return runTask(SyncRunner::syncOnce(std::move(requester), store, std::move(now)));
    }

    // Must be declared before store, because members are initialized in this order and store takes
    // its path from here.
    TempDir dir;
    std::shared_ptr<AccountSpaceStore> store =
        std::make_shared<AccountSpaceStore>(QStringLiteral("acct-1"), ORIGIN, dir.path(), Clock::system());
    // The service below answers out of this model, so a test can look here after a pass to see
    // what has arrived. It has to be declared first for that.
    SyncServiceModel model;
    std::shared_ptr<ScriptedRequester> service = std::make_shared<ScriptedRequester>(serviceAnswer(model));
};

} // namespace

TEST_F(SyncRunnerTest, SpaceWithoutSavedStateSendsNothingAndWritesNothing)
{
    // Outcome holds the number of rejected changes, followed by the number still pending when the
    // pass ended.
    EXPECT_EQ(pass(service), (SyncRunner::Outcome{0, 0}));
    EXPECT_TRUE(service->calls().isEmpty());
    EXPECT_FALSE(stored());
}

TEST_F(SyncRunnerTest, NothingPendingMakesOnePostWithNoChangesAndRenewsTheClock)
{
    // A stored state that is empty is not the same as no state: it still leads to one request,
    // which picks up what the service has.
    seed(SavedSpace(SyncState()));

    EXPECT_EQ(pass(service, steppingNow(DEVICE_MS)), (SyncRunner::Outcome{0, 0}));

    ASSERT_EQ(service->calls().size(), 1);
    const ScriptedRequester::Call& call = service->calls()[0];
    EXPECT_EQ(call.method, QStringLiteral("POST"));
    EXPECT_EQ(call.path, QStringLiteral("/sync"));
    const SyncRequestBody body = readRequestBody(*call.body);
    EXPECT_EQ(body.schema, SyncRunner::schema);
    EXPECT_EQ(body.since, QStringLiteral("0"));
    EXPECT_TRUE(body.changes.isEmpty());

    const SavedSpace saved = *stored();
    // The offset comes from the first clock reading and is 90500.25 ms. Taken from the second
    // reading it would be 91500.25.
    EXPECT_EQ(saved.clock, (SyncClock{DEVICE_MS - SERVER_MS, SERVER_TIME}));
    EXPECT_EQ(saved.lastSyncedAt, SyncEngine::formatTime(DEVICE_MS + 1000)); // the second reading
}

TEST_F(SyncRunnerTest, ClockFollowsTheFirstReplysServerTime)
{
    struct Case {
        const char* name;
        QString serverTime;
        double offsetMs;
    };
    // 13:00:00.5+01:00 is 12:00:00.5 UTC, half a second after SERVER_TIME, so the offset drops
    // from 90500.25 to 90000.25. A time that cannot be parsed gives offset 0.
    const Case cases[] = {
        {"parsed", SERVER_TIME, DEVICE_MS - SERVER_MS},
        {"with a fraction and an offset", QStringLiteral("2026-03-01T13:00:00.5+01:00"), DEVICE_MS - SERVER_MS - 500},
        {"unreadable", QStringLiteral("yesterday"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        // A new store for each case keeps a clock saved by the previous case from passing for this
        // one's. It replaces the fixture's member because seed, pass and stored work on that.
        store = std::make_shared<AccountSpaceStore>(QStringLiteral("acct-1"), ORIGIN, caseDir.path(), Clock::system());
        seed(SavedSpace(SyncState()));
        auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call&) {
            SyncResponse first = response(QStringLiteral("3"));
            first.server_time = c.serverTime;
            return reply(first);
        });

        pass(requester);

        const SavedSpace saved = *stored();
        EXPECT_EQ(saved.clock.offsetMs, c.offsetMs);
        EXPECT_EQ(saved.clock.lastServerTime, c.serverTime); // kept as sent, also when unreadable
        EXPECT_EQ(saved.lastSyncedAt, SyncEngine::formatTime(DEVICE_MS));
    }
}

TEST_F(SyncRunnerTest, PagesAreFetchedFromEachRevisionAndAppliedInOrder)
{
    SyncServiceModel paged(2);
    SyncState elsewhere;
    for (int n = 1; n <= 5; ++n)
        elsewhere.current.insert(recordId(n), SyncEntry{RecordKind::task, taskData(recordId(n), QStringLiteral("T"))});
    // The five records go straight into the model, as if sent by another device, and take
    // revisions 1 to 5. With pages of two, the first reply ends at revision 2, the next page at 4
    // and the last at 5.
    paged.post(QStringLiteral("0"), SyncEngine::pendingChanges(elsewhere, 100, 1 << 20));
    auto requester = std::make_shared<ScriptedRequester>(serviceAnswer(paged));
    seed(SavedSpace(SyncState()));

    EXPECT_EQ(pass(requester), (SyncRunner::Outcome{0, 0}));

    QStringList paths;
    for (const ScriptedRequester::Call& call : requester->calls())
        paths.append(call.method + QLatin1Char(' ') + call.path);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("POST /sync"), QStringLiteral("GET /sync?since=2"),
                                  QStringLiteral("GET /sync?since=4")}));
    const SavedSpace saved = *stored();
    EXPECT_EQ(saved.state.since, QStringLiteral("5"));
    EXPECT_EQ(saved.state.current, paged.liveRecords());
    // Downloaded records land in base as well as in current; without that they would look like
    // local changes and be sent back.
    EXPECT_EQ(saved.state.base.size(), 5);
}

TEST_F(SyncRunnerTest, FullSnapshotOverPagesRebuildsTheStateAndKeepsLocalOnlyRecords)
{
    // Record 1 is known and unchanged here but missing from the snapshot; record 9 exists only here.
    SyncState state;
    state.since = QStringLiteral("4");
    // Base and current hold equal data for record 1, so it is not pending and a snapshot without
    // it may remove it. Record 9 gets no base entry, which marks it as created here.
    state.base.insert(recordId(1),
                      BaseEntry{RecordKind::task, QStringLiteral("4"), taskData(recordId(1), QStringLiteral("Old"))});
    state.current.insert(recordId(1), SyncEntry{RecordKind::task, taskData(recordId(1), QStringLiteral("Old"))});
    state.current.insert(recordId(9), SyncEntry{RecordKind::task, taskData(recordId(9), QStringLiteral("Mine"))});
    seed(SavedSpace(state));

    int posts = 0;
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call& call) {
        if (call.method == QLatin1String("POST")) {
            if (++posts == 1) // the service answers the first request with a snapshot and no results
                return reply(response(QStringLiteral("10"), {serverTask(2, QStringLiteral("10"), QStringLiteral("A"))},
                                      true, true));
            const QList<SyncChange> sent = readRequestBody(*call.body).changes;
            SyncResponse r = response(QStringLiteral("31"));
            // value(0) gives a default entry when the list is empty, so a pass that sends nothing
            // fails in the checks below and does not crash here.
            r.results = QList<SyncResult>{SyncResult{sent.value(0).id, QStringLiteral("applied"), QStringLiteral("31"),
                                                     std::nullopt, std::nullopt}};
            return reply(r);
        }
        // The page requests must keep full=true and move their cursor from 10 to 20. An unexpected
        // path reaches the throw below and ends the pass with an error.
        if (call.path == QLatin1String("/sync?since=10&full=true"))
            return reply(
                response(QStringLiteral("20"), {serverTask(3, QStringLiteral("20"), QStringLiteral("B"))}, true, true));
        if (call.path == QLatin1String("/sync?since=20&full=true"))
            return reply(response(QStringLiteral("30"), {serverTask(4, QStringLiteral("30"), QStringLiteral("C"))},
                                  false, true));
        throw std::runtime_error("unexpected " + call.path.toStdString());
    });

    EXPECT_EQ(pass(requester), (SyncRunner::Outcome{0, 0}));

    // One POST, two GETs for the remaining pages, then another POST. The first reply had no result
    // for record 9, so it was still pending and a second exchange was needed.
    ASSERT_EQ(requester->calls().size(), 4);
    EXPECT_EQ(requester->calls()[1].path, QStringLiteral("/sync?since=10&full=true"));
    EXPECT_EQ(requester->calls()[2].path, QStringLiteral("/sync?since=20&full=true"));
    // The second exchange sent what the snapshot left pending: the record that only exists here.
    const QList<SyncChange> second = readRequestBody(*requester->calls()[3].body).changes;
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].id, recordId(9));
    // A record without a base entry is sent with base 0.
    EXPECT_EQ(second[0].base, QStringLiteral("0"));

    const SavedSpace saved = *stored();
    EXPECT_EQ(saved.state.since, QStringLiteral("31"));
    EXPECT_EQ(saved.state.current.keys(), (QStringList{recordId(2), recordId(3), recordId(4), recordId(9)}));
    EXPECT_EQ(saved.state.base.keys(), (QStringList{recordId(2), recordId(3), recordId(4), recordId(9)}));
    EXPECT_EQ(pendingCount(saved.state), 0);
}

TEST_F(SyncRunnerTest, PendingChangesGoOutInExchangesOfAtMostFiveHundred)
{
    seed(pendingTasks(1200));

    EXPECT_EQ(pass(service), (SyncRunner::Outcome{0, 0}));

    QList<qsizetype> sizes;
    for (const ScriptedRequester::Call& call : service->calls())
        sizes.append(readRequestBody(*call.body).changes.size());
    // 1200 changes at 500 per request make 500, 500 and 200. One pass goes on until nothing is
    // pending; the caller does not have to start it again.
    EXPECT_EQ(sizes, (QList<qsizetype>{500, 500, 200}));
    EXPECT_EQ(model.liveRecords().size(), 1200);
    const SavedSpace saved = *stored();
    EXPECT_EQ(pendingCount(saved.state), 0);
    EXPECT_EQ(saved.state.since, QString::number(model.revision()));
}

TEST_F(SyncRunnerTest, PassStopsAfterTenExchangesAndReportsWhatRemains)
{
    // A store that keeps its state in one file: ten rewrites of five thousand records in a space
    // database take minutes, and the database's bookkeeping is not what this shows.
    store = std::make_shared<AccountSpaceStore>(dir.file(QStringLiteral("sync.json")));
    seed(pendingTasks(5123));

    // Ten exchanges of 500 send 5000 of the 5123 records, which leaves 123 for a later pass.
    // Reaching the limit is a normal outcome and not an error.
    EXPECT_EQ(pass(service), (SyncRunner::Outcome{0, 123}));

    EXPECT_EQ(service->calls().size(), SyncRunner::maxExchanges);
    EXPECT_EQ(model.liveRecords().size(), 5000);
}

TEST_F(SyncRunnerTest, RejectedResultsCountOnlyForSentChanges)
{
    SavedSpace saved = pendingTasks(2);
    seed(saved);
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call&) {
        SyncResponse r = response(QStringLiteral("7"));
        // One of these four results counts as a rejection. Record 77 was not sent, and Rejected
        // with a capital letter is not the status rejected. Record 2 is then confirmed by its
        // applied result at revision 7.
        r.results = QList<SyncResult>{
            // The service may write ids in lower case; they are compared after upper-casing.
            SyncResult{recordId(1).toLower(), QStringLiteral("rejected"), std::nullopt, QStringLiteral("too_large"),
                       std::nullopt},
            SyncResult{recordId(77), QStringLiteral("rejected"), std::nullopt, std::nullopt, std::nullopt},
            SyncResult{recordId(2), QStringLiteral("Rejected"), std::nullopt, std::nullopt, std::nullopt},
            SyncResult{recordId(2), QStringLiteral("applied"), QStringLiteral("7"), std::nullopt, std::nullopt},
        };
        return reply(r);
    });

    EXPECT_EQ(pass(requester), (SyncRunner::Outcome{1, 0}));

    const SavedSpace after = *stored();
    ASSERT_EQ(after.rejected.size(), 1);
    // The reason comes from the reply and the data from the local record. The data has to be
    // copied here because the record leaves the current state.
    EXPECT_EQ(after.rejected[0], (RejectedChange{recordId(1), RecordKind::task, QStringLiteral("too_large"),
                                                 saved.state.current[recordId(1)].data}));
    EXPECT_FALSE(after.state.current.contains(recordId(1))); // lives on only in the rejected list
    EXPECT_EQ(after.state.base[recordId(2)].revision, QStringLiteral("7"));
    EXPECT_FALSE(after.state.base.contains(recordId(77)));
}

TEST_F(SyncRunnerTest, OnlyTheNewestTwoHundredRejectedChangesAreKept)
{
    // The new records start at 1000 to keep their ids apart from 0 to 149, which the existing
    // rejected list uses.
    SavedSpace saved = pendingTasks(60, 1000);
    for (int n = 0; n < 150; ++n)
        saved.rejected.append(RejectedChange{recordId(n), RecordKind::task, QStringLiteral("old %1").arg(n), {}});
    seed(saved);
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call& call) {
        SyncResponse r = response(QStringLiteral("9"));
        r.results = QList<SyncResult>();
        for (const SyncChange& change : readRequestBody(*call.body).changes)
            r.results->append(
                SyncResult{change.id, QStringLiteral("rejected"), std::nullopt, std::nullopt, std::nullopt});
        return reply(r);
    });

    EXPECT_EQ(pass(requester), (SyncRunner::Outcome{60, 0}));

    const QList<RejectedChange> rejected = stored()->rejected;
    ASSERT_EQ(rejected.size(), 200);
    // 150 old entries and 60 new ones make 210, ten over the cap, so old 0 to old 9 are dropped
    // from the front.
    EXPECT_EQ(rejected.first().reason, QStringLiteral("old 10"));
    EXPECT_EQ(rejected.last().id, recordId(1059));
    // The reply gave no reason for these rejections, so the word rejected is stored in its place.
    EXPECT_EQ(rejected.last().reason, QStringLiteral("rejected"));
}

TEST_F(SyncRunnerTest, LowerCaseIdsFromTheServiceReachTheStateInUpperCase)
{
    seed(SavedSpace(SyncState()));
    // The letters matter, because an id of digits alone reads the same in both cases. A key kept
    // in lower case would become a second entry for a record that is already stored in upper case.
    const QString id = QStringLiteral("abcdef00-0000-4000-8000-000000000001");
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call&) {
        TodoTask task;
        task.id = *Uuid::parse(id);
        task.title = QStringLiteral("From the web");
        return reply(response(QStringLiteral("2"), {ServerRecord{id, RecordKind::task, QStringLiteral("2"), false,
                                                                 *task.toJSON().object()}}));
    });

    pass(requester);

    const SavedSpace saved = *stored();
    EXPECT_EQ(saved.state.current.keys(), QStringList{id.toUpper()});
    EXPECT_EQ(saved.state.base.keys(), QStringList{id.toUpper()});
}

TEST_F(SyncRunnerTest, CursorFromTheServiceIsPercentEncodedInThePagePath)
{
    struct Case {
        QString cursor;
        bool full;
        QString path;
    };
    // Without encoding, 7&full=true would add a parameter to the query and # would cut it short.
    // Dots stay as they are, a space becomes %20, and the accented letter is written as its two
    // UTF-8 bytes, %C3%A9.
    const Case cases[] = {
        {QStringLiteral("42"), false, QStringLiteral("/sync?since=42")},
        {QStringLiteral("42"), true, QStringLiteral("/sync?since=42&full=true")},
        {QStringLiteral("7&full=true"), false, QStringLiteral("/sync?since=7%26full%3Dtrue")},
        {QStringLiteral("../me?x=1#y z"), false, QStringLiteral("/sync?since=..%2Fme%3Fx%3D1%23y%20z")},
        {QStringLiteral("\u00e9+%"), false, QStringLiteral("/sync?since=%C3%A9%2B%25")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncRunner::pagePath(c.cursor, c.full), c.path) << c.cursor.toStdString();

    // The same rule within a pass: the cursor from the POST reply comes back as one encoded value,
    // and the revision of the last page, 6, is the one stored.
    seed(SavedSpace(SyncState()));
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call& call) {
        if (call.method == QLatin1String("POST"))
            return reply(response(QStringLiteral("5&since=0"), {}, true));
        return reply(response(QStringLiteral("6")));
    });
    pass(requester);
    ASSERT_EQ(requester->calls().size(), 2);
    EXPECT_EQ(requester->calls()[1].path, QStringLiteral("/sync?since=5%26since%3D0"));
    EXPECT_EQ(stored()->state.since, QStringLiteral("6"));
}

TEST_F(SyncRunnerTest, EndlessPagesStopWithASyncErrorAndLeaveTheRequestOpen)
{
    seed(pendingTasks(1));
    const SavedSpace before = *stored();
    auto requester = std::make_shared<ScriptedRequester>([](const ScriptedRequester::Call&) {
        return reply(response(QStringLiteral("1"), {}, true)); // a cursor that never reaches the end
    });

    // A try block is used because the test reads the page count from the error, which EXPECT_THROW
    // would not hand over.
    try {
        pass(requester);
        FAIL() << "the pass did not stop";
    } catch (const SyncPageLimitError& error) {
        EXPECT_EQ(error.pages(), SyncRunner::maxPages);
        EXPECT_FALSE(error.description().isEmpty());
    }

    // One POST and then maxPages GETs. The cursor stays at 1 and more pages are announced each
    // time, so the page limit is what ends the loop.
    EXPECT_EQ(requester->calls().size(), 1 + SyncRunner::maxPages);
    // A pass that breaks off stores nothing from the pages it did fetch, so the state and the open
    // request still fit together.
    EXPECT_EQ(*stored(), before);
    // The next pass sends the very same request again.
    const std::optional<AccountSpaceStore::PreparedRequest> open = store->prepareRequest().result();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->body, *requester->calls()[0].body);
}

TEST_F(SyncRunnerTest, FailedExchangeIsResentByteForByteByTheNextPass)
{
    seed(pendingTasks(3));
    struct Offline : std::runtime_error {
        Offline() : std::runtime_error("offline") {}
    };
    // One pass fails before a reply arrives, the other on a reply that lacks needed fields. Either
    // way the device cannot tell whether the service took the changes, so the request has to stay
    // open.
    const struct {
        const char* name;
        ScriptedRequester::Answer answer;
    } failures[] = {
        {"transport", [](const ScriptedRequester::Call&) -> QByteArray { throw Offline(); }},
        {"undecodable reply", [](const ScriptedRequester::Call&) { return QByteArray("{\"revision\":\"1\"}"); }},
    };
    QList<QByteArray> bodies;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        auto requester = std::make_shared<ScriptedRequester>(failure.answer);
        EXPECT_ANY_THROW(pass(requester));
        // A failed request is not tried again within the same pass; that is left to the next one.
        ASSERT_EQ(requester->calls().size(), 1);
        bodies.append(*requester->calls()[0].body);
    }
    try {
        pass(std::make_shared<ScriptedRequester>(failures[0].answer));
    } catch (const Offline&) {
        // The requester's own error type reaches the caller.
    }
    // An edit stored meanwhile does not change the open request.
    store
        ->mutate([](std::optional<SavedSpace> saved) {
            // Deletes record 2 locally while the open request still carries its creation, so the
            // two exchanges below have different things to say about it.
            saved->state.current.remove(recordId(2));
            return saved;
        })
        .waitForFinished();

    EXPECT_EQ(pass(service), (SyncRunner::Outcome{0, 0}));

    ASSERT_EQ(service->calls().size(), 2); // the old request, then the deletion made meanwhile
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(*service->calls()[0].body, bodies[0]);
    // The resent request creates records 1 to 3 on the service and the second exchange deletes
    // record 2, so 1 and 3 remain.
    EXPECT_EQ(model.liveRecords().keys(), (QStringList{recordId(1), recordId(3)}));
}

TEST_F(SyncRunnerTest, FinishingARequestThatIsNoLongerOpenFails)
{
    seed(pendingTasks(1));
    // The request is discarded while its reply is on the way, as a second pass finishing it first would.
    auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call& call) {
        // Waits for the discard to finish before replying, so the request is gone by the time the
        // runner tries to finish it.
        store->discardRejectedRequest(*call.body).waitForFinished();
        return reply(response(QStringLiteral("1")));
    });
    const SavedSpace before = *stored();

    try {
        pass(requester);
        FAIL() << "the pass finished a request that was gone";
    } catch (const DatabaseError& error) {
        // finishRequest refuses a request that has no row, and the runner passes the error on.
        // Storing the reply anyway could overwrite what another pass has already saved.
        EXPECT_EQ(error.kind(), DatabaseError::Kind::verificationFailed);
    }
    EXPECT_EQ(*stored(), before);
}

TEST(SyncRunnerDownload, AccountIsRebuiltFromEveryPage)
{
    SyncServiceModel paged(2);
    SyncState elsewhere;
    for (int n = 1; n <= 3; ++n)
        elsewhere.current.insert(recordId(n), SyncEntry{RecordKind::task, taskData(recordId(n), QStringLiteral("T"))});
    paged.post(QStringLiteral("0"), SyncEngine::pendingChanges(elsewhere, 100, 1 << 20));
    // The three tasks took revisions 1 to 3, so the deletion names 2 as its base and becomes
    // revision 4, the cursor expected at the end.
    SyncChange deletion{recordId(2), RecordKind::task, QStringLiteral("2"), true, std::nullopt, std::nullopt};
    paged.post(QStringLiteral("3"), {deletion}); // deletes record 2
    auto requester = std::make_shared<ScriptedRequester>(serviceAnswer(paged));

    // No store takes part: the state is built in memory and returned. With nothing local to send,
    // the download uses page requests from since=0 and no POST.
    const SavedSpace saved = runTask(SyncRunner::downloadAccount(requester, steppingNow(DEVICE_MS)));

    EXPECT_EQ(requester->calls()[0].path, QStringLiteral("/sync?since=0"));
    EXPECT_EQ(requester->calls().size(), 2);
    EXPECT_EQ(saved.version, 1);
    EXPECT_EQ(saved.state.since, QStringLiteral("4"));
    EXPECT_EQ(saved.state.current, paged.liveRecords());
    // The deleted record 2 leaves no base entry, just as it is absent from the current records.
    EXPECT_EQ(saved.state.base.keys(), (QStringList{recordId(1), recordId(3)}));
    EXPECT_TRUE(saved.state.merged.isEmpty());
    // As in a normal pass, the offset comes from the first clock reading and the sync time from
    // the second, taken 1000 ms later.
    EXPECT_EQ(saved.clock, (SyncClock{DEVICE_MS - SERVER_MS, SERVER_TIME}));
    EXPECT_EQ(saved.lastSyncedAt, SyncEngine::formatTime(DEVICE_MS + 1000));
    EXPECT_TRUE(saved.rejected.isEmpty());
}

TEST(SyncRunnerDownload, EmptyAccountGivesAnEmptyStateAtTheRepliedRevision)
{
    auto requester = std::make_shared<ScriptedRequester>(
        [](const ScriptedRequester::Call&) { return reply(response(QStringLiteral("17"))); });

    const SavedSpace saved = runTask(SyncRunner::downloadAccount(requester, [] { return DEVICE_MS; }));

    // The comparison covers the whole value, so the fields not set here, such as the rejected
    // list, must be at their defaults. The clock stands still in this test, so offset and sync
    // time rest on the same reading.
    SavedSpace expected(SyncState{QStringLiteral("17"), {}, {}, {}});
    expected.clock = SyncClock{DEVICE_MS - SERVER_MS, SERVER_TIME};
    expected.lastSyncedAt = SyncEngine::formatTime(DEVICE_MS);
    EXPECT_EQ(saved, expected);
}
