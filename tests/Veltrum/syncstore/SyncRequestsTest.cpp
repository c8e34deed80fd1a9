/*
 * Tests the life of a sync request against a real SQLite database in a temporary folder.
 * prepareRequest records the pending changes as one row in sync_requests, with a row per change in
 * sync_request_items, and hands back that same request while it stays open. markSent counts the
 * sends; finishRequest or discardRejectedRequest closes the request, the first together with
 * storing the new state. Tests write state through mutate, drive the request by its id or body,
 * and read the tables over a separate connection. The stores run on a hand-moved clock, so stored
 * times can be compared exactly.
 */
#include "syncstore/SyncRequests.h"

#include "AccountSpaceTestSupport.h"
#include "storage/SQLiteSpace.h"
#include "support/Digest.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;
using pelmora::test::errorOf;

namespace {

// The service's time of the requests' rows: 2026-03-01T10:00:00.250Z.
constexpr qint64 nowMs = 1772359200250;

// Adds a clock that the tests move by hand, which gives the millisecond columns of a request row
// exact expected values. The inherited log still runs on the system clock.
class SyncRequestsTest : public AccountSpaceFixture {
protected:
    SyncRequestsTest() : clock(std::make_shared<ManualClock>(Instant::fromMsSince1970(nowMs))) {}

    // Stores made here share one account, folder and clock, so a second call opens the same
    // database; the tests use this to play a restarted process. The store gets a plain pointer to
    // the fixture's log and must not outlive the fixture.
    std::unique_ptr<AccountSpaceStoreCore> clockedStore()
    {
        AccountSpaceStoreCore::Options options;
        options.log = log.get();
        return std::make_unique<AccountSpaceStoreCore>(QStringLiteral("acct-1"), origin, root.path(), clock, options);
    }

    QList<SQLRow> rows(const AccountSpaceStoreCore& s, const char* sql, const QList<SQLValue>& parameters = {})
    {
        // The connection lasts for this one query and is separate from the store's, so it sees
        // what the store has committed and nothing from an open transaction.
        return connect(s)->rows(QString::fromUtf8(sql), parameters);
    }

    std::shared_ptr<ManualClock> clock;
};

// Everything the service has confirmed: nothing pending.
SavedSpace confirmed(SavedSpace state, const QString& since)
{
    state.state.since = since;
    // A base entry with the same data as the current entry leaves no difference to send. The state
    // came in as a copy, so the caller's own stays unchanged and can still be compared later.
    for (auto it = state.state.current.cbegin(); it != state.state.current.cend(); ++it)
        state.state.base.insert(it.key(), BaseEntry{it->kind, since, it->data});
    return state;
}

TEST_F(SyncRequestsTest, ASpaceWithoutSavedStatePreparesNothing)
{
    auto s = clockedStore();
    // Having no stored state differs from having one with nothing pending: here there is neither a
    // request nor a row, while the next test gets both.
    EXPECT_EQ(s->prepareRequest(), std::nullopt);
    EXPECT_TRUE(rows(*s, "SELECT * FROM sync_requests").isEmpty());
}

TEST_F(SyncRequestsTest, NothingPendingStillRecordsARequestThatFetchesTheServicesChanges)
{
    auto s = clockedStore();
    // The two tasks equal their base entries, so the change list stays empty, and 41 becomes the
    // cursor in the request body.
    s->mutate(replaceWith(confirmed(savedWithTasks(2), QStringLiteral("41"))));

    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->changes.isEmpty());
    EXPECT_TRUE(Uuid::parse(request->id));
    EXPECT_EQ(request->id, request->id.toLower());
    // The exact bytes matter because they are hashed, stored and sent again later: keys in
    // alphabetical order, no spaces, and since as a string, not a number.
    EXPECT_EQ(request->body, QByteArray("{\"changes\":[],\"schema\":2,\"since\":\"41\"}"));

    const auto stored = rows(*s, "SELECT * FROM sync_requests");
    ASSERT_EQ(stored.size(), 1);
    const SQLRow& row = stored.first();
    EXPECT_EQ(row.value("id"), SQLValue::text(request->id));
    EXPECT_EQ(row.value("body_json"), SQLValue::text(QString::fromUtf8(request->body)));
    EXPECT_EQ(row.value("body_sha256"), SQLValue::text(SQLite::hash(request->body)));
    // A new row has not been sent yet, so it starts as prepared, with 0 attempts and a null last
    // attempt. markSent changes these three columns.
    EXPECT_EQ(row.value("state"), SQLValue::text(QStringLiteral("prepared")));
    EXPECT_EQ(row.value("created_at_ms"), SQLValue::integer(nowMs));
    EXPECT_EQ(row.value("attempts"), SQLValue::integer(0));
    EXPECT_EQ(row.value("last_attempt_at_ms"), SQLValue::null());
}

TEST_F(SyncRequestsTest, AnOpenRequestIsResentWithTheSameIdAndBytesAfterEditsAndCrashes)
{
    auto s = clockedStore();
    const TodoFile two = fileWithTasks(2);
    const SavedSpace state = saved(two);
    s->mutate(replaceWith(state));
    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->changes.size(), 2);

    // An edit stored meanwhile does not change the request already on its way.
    TodoFile three = two;
    three.tasks.append(fixtureTask(3));
    s->mutate(replaceWith(saved(three, state, two)));
    // Three tasks are pending now, but the open request still holds two. Building it anew would
    // put different bytes under an id that the service may already have seen.
    EXPECT_EQ(s->prepareRequest(), request);

    // Crash between prepare and send: a new store (a new process) finds the prepared row.
    s = clockedStore();
    // The new store starts with nothing in memory, so an equal request must have been read back
    // from the database.
    EXPECT_EQ(s->prepareRequest(), request);

    // Crash between send and finish: still the same request, counted as sent once.
    s->markSent(request->id);
    s = clockedStore();
    EXPECT_EQ(s->prepareRequest(), request);
    const auto row = rows(*s, "SELECT state,attempts FROM sync_requests").first();
    EXPECT_EQ(row.value("state"), SQLValue::text(QStringLiteral("sent")));
    EXPECT_EQ(row.value("attempts"), SQLValue::integer(1));

    // Once finished, the next request carries what is pending by then.
    s->finishRequest(request->id, [](const std::optional<SavedSpace>& stored) { return stored; });
    // The change given to finishRequest returned the stored state untouched, so nothing was
    // confirmed. The first two tasks are still pending and go out again with the third, which
    // makes 3.
    const auto next = s->prepareRequest();
    ASSERT_TRUE(next);
    EXPECT_NE(next->id, request->id);
    EXPECT_EQ(next->changes.size(), 3);
}

TEST_F(SyncRequestsTest, ItemsRecordEachChangesKindIdAndLocalVersion)
{
    auto s = clockedStore();
    const TodoFile before = fileWithTasks(2);
    const SavedSpace first = saved(before);
    s->mutate(replaceWith(first));
    TodoFile after = before;
    after.tasks[0].title = QStringLiteral("Renamed");
    // For task 1 this is the second saved change after its creation, while task 2 is left alone,
    // hence the local versions 2 and 1 below.
    s->mutate(replaceWith(saved(after, first, before)));

    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    // Fixture ids sort by number, so task 1 is at index 0 and task 2 at index 1. The column holds
    // ids in lower case, although the state is keyed in upper case.
    const auto items = rows(*s, "SELECT * FROM sync_request_items ORDER BY record_id");
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(items[i].value("request_id"), SQLValue::text(request->id));
        EXPECT_EQ(items[i].value("kind"), SQLValue::text(QStringLiteral("task")));
        EXPECT_EQ(items[i].value("record_id"), SQLValue::text(taskID(i + 1).lower()));
    }
    EXPECT_EQ(items[0].value("local_version"), SQLValue::integer(2)); // changed twice
    EXPECT_EQ(items[1].value("local_version"), SQLValue::integer(1));
}

TEST_F(SyncRequestsTest, ARequestCarriesAtMostFiveHundredChanges)
{
    auto s = clockedStore();
    // One task more than the limit, so one has to stay behind for a later request.
    s->mutate(replaceWith(savedWithTasks(501)));
    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->changes.size(), SyncEngine::maxChanges);
    // Decoding the body must give the same list, which shows that the limit holds for the bytes to
    // be sent and not just for the list in memory.
    EXPECT_EQ(SyncRequests::decodeChanges(request->body), request->changes);
    EXPECT_EQ(rows(*s, "SELECT * FROM sync_request_items").size(), SyncEngine::maxChanges);
}

TEST_F(SyncRequestsTest, MarkSentCountsEverySendAndIgnoresUnknownIds)
{
    auto s = clockedStore();
    s->mutate(replaceWith(savedWithTasks(1)));
    const auto request = s->prepareRequest();
    s->markSent(request->id);
    // Moving the clock 2 seconds between the sends makes the second one visible: the last attempt
    // must read nowMs + 2000.
    clock->advance(2.0);
    s->markSent(request->id);
    // No row has this id. The call must neither throw nor touch the open request, whose count is
    // still 2 below.
    EXPECT_NO_THROW(s->markSent(QStringLiteral("00000000-0000-4000-8000-000000000000")));

    const auto row = rows(*s, "SELECT * FROM sync_requests").first();
    EXPECT_EQ(row.value("state"), SQLValue::text(QStringLiteral("sent")));
    EXPECT_EQ(row.value("attempts"), SQLValue::integer(2));
    EXPECT_EQ(row.value("last_attempt_at_ms"), SQLValue::integer(nowMs + 2000));
}

TEST_F(SyncRequestsTest, FinishingStoresTheRepliedStateAndRemovesTheRequestWithItsItems)
{
    auto s = clockedStore();
    const SavedSpace state = savedWithTasks(2);
    s->mutate(replaceWith(state));
    const auto request = s->prepareRequest();
    s->markSent(request->id);

    // Keeps what finishRequest passes to the change, to show that the change starts from the state
    // in the database and not from one the caller held.
    std::optional<SavedSpace> seen;
    const SavedSpace replied = confirmed(state, QStringLiteral("7"));
    const auto result = s->finishRequest(request->id, [&](const std::optional<SavedSpace>& stored) {
        seen = stored;
        return std::optional<SavedSpace>(replied);
    });
    EXPECT_EQ(seen, state);
    EXPECT_EQ(result, replied);
    // Storing the reply and removing the request belong together. If the state were stored with
    // the request still open, the next pass would send changes that are already confirmed.
    EXPECT_EQ(s->read(), replied);
    EXPECT_TRUE(rows(*s, "SELECT * FROM sync_requests").isEmpty());
    EXPECT_TRUE(rows(*s, "SELECT * FROM sync_request_items").isEmpty());

    // Finished twice: refused, and nothing changes.
    EXPECT_EQ(errorOf<DatabaseError>([&] { s->finishRequest(request->id, replaceWith(state)); }),
              DatabaseError::verificationFailed());
    EXPECT_EQ(s->read(), replied);
}

// An error type of the tests' own, so that the last check below can tell it from errors raised by
// the store.
struct Boom : Error {
    QString description() const override { return QStringLiteral("boom"); }
};

TEST_F(SyncRequestsTest, AFailedFinishRollsEverythingBackAndLeavesTheRequestOpen)
{
    auto s = clockedStore();
    const SavedSpace state = savedWithTasks(1);
    s->mutate(replaceWith(state));
    const auto request = s->prepareRequest();

    // Two states the store must refuse to write: one with a NaN clock offset, and one with the
    // cursor r3 where digits are needed. Here the change itself succeeds and the failure comes
    // afterwards.
    SavedSpace broken = confirmed(state, QStringLiteral("3"));
    broken.clock.offsetMs = std::numeric_limits<double>::quiet_NaN();
    SavedSpace notDigits = confirmed(state, QStringLiteral("3"));
    notDigits.state.since = QStringLiteral("r3");

    const std::pair<const char*, AccountSpaceStoreCore::Change> failing[] = {
        {"the change throws", [](const std::optional<SavedSpace>&) -> std::optional<SavedSpace> { throw Boom(); }},
        {"a clock offset that is not finite", replaceWith(broken)},
        {"a cursor the space cannot store", replaceWith(notDigits)},
    };
    // The cases share one request, which works because a failed finish leaves it open. A case that
    // closed it would fail the prepareRequest check.
    for (const auto& [name, change] : failing) {
        EXPECT_THROW(s->finishRequest(request->id, change), Error) << name;
        EXPECT_EQ(s->read(), state) << name;
        EXPECT_EQ(s->prepareRequest(), request) << name;
    }
    // The loop accepts any Error. This check shows that an exception from the change reaches the
    // caller with its own type.
    EXPECT_THROW(s->finishRequest(request->id, failing[0].second), Boom);
}

TEST_F(SyncRequestsTest, DiscardingNeedsTheExactBodyBytes)
{
    auto s = clockedStore();
    s->mutate(replaceWith(savedWithTasks(1)));
    const auto request = s->prepareRequest();
    s->markSent(request->id);

    QByteArray almost = request->body;
    // Changes one byte and keeps the length. The body ends with the since value and a brace, so
    // the byte before the last is a closing quote, which becomes 0. The other branch makes the
    // byte differ even if it were 0 already.
    almost[almost.size() - 2] = almost[almost.size() - 2] == '0' ? '1' : '0';
    s->discardRejectedRequest(almost);
    EXPECT_EQ(rows(*s, "SELECT * FROM sync_requests").size(), 1);

    s->discardRejectedRequest(request->body);
    EXPECT_TRUE(rows(*s, "SELECT * FROM sync_requests").isEmpty());
    // With its row gone the request can no longer be finished, and the error is the same as for
    // finishing twice.
    EXPECT_EQ(errorOf<DatabaseError>([&] { s->finishRequest(request->id, replaceWith(savedWithTasks(1))); }),
              DatabaseError::verificationFailed());
}

TEST_F(SyncRequestsTest, ARequestThatCannotBeSentAsRecordedIsReplacedByAFreshOne)
{
    auto s = clockedStore();
    s->mutate(replaceWith(savedWithTasks(2)));
    const auto request = s->prepareRequest();
    ASSERT_TRUE(request);
    s->markSent(request->id);

    // A body that matches its digest but is no request body.
    const QByteArray undecodable = R"({"schema":2,"since":"0","changes":[{"id":7}]})";
    // One way to break the stored row, with the log event it must cause. The first two make body
    // and digest disagree; upper-casing the digest is enough, so it is compared letter for letter.
    // The third stores a matching digest, so the failure comes from decoding.
    struct Damage {
        const char* name;
        QString sql;
        const char* event;
    };
    const Damage damages[] = {
        {"altered body", QStringLiteral("UPDATE sync_requests SET body_json=replace(body_json,'Task','Tusk')"),
         "request.digest_mismatch"},
        {"altered digest", QStringLiteral("UPDATE sync_requests SET body_sha256=upper(body_sha256)"),
         "request.digest_mismatch"},
        {"undecodable body",
         QStringLiteral("UPDATE sync_requests SET body_json='%1', body_sha256='%2'")
             .arg(QString::fromUtf8(undecodable), sha256Hex(undecodable)),
         "request.undecodable"},
    };
    QString previous = request->id;
    // Each round damages the request that the round before produced. The UPDATE statements need no
    // WHERE clause because the table holds a single row, and previous remembers the id that is
    // about to be replaced.
    for (const auto& [name, damage, event] : damages) {
        connect(*s)->rows(damage);
        const auto fresh = s->prepareRequest();
        ASSERT_TRUE(fresh) << name;
        EXPECT_NE(fresh->id, previous) << name;
        // The changes were still pending, so the new request carries them again.
        EXPECT_EQ(fresh->changes, request->changes) << name;
        // The body is the same although the id is new, so the id is not part of the body.
        EXPECT_EQ(fresh->body, request->body) << name;
        EXPECT_EQ(s->prepareRequest(), fresh) << name;

        // The first request was already marked sent, but its replacement starts again as prepared.
        // The damaged row is removed and not kept beside the new one.
        const auto open = rows(*s, "SELECT id,state FROM sync_requests");
        ASSERT_EQ(open.size(), 1) << name;
        EXPECT_EQ(open.first().value("state"), SQLValue::text(QStringLiteral("prepared"))) << name;
        EXPECT_TRUE(
            rows(*s, "SELECT * FROM sync_request_items WHERE request_id=?", {SQLValue::text(previous)}).isEmpty());

        LogFilter filter;
        // The log entry carries the id of the request that was dropped, not of its replacement, so
        // the search uses previous.
        filter.correlation = previous;
        const auto logged = log->query(filter, 0, 10).result();
        ASSERT_EQ(logged.size(), 1) << name;
        EXPECT_EQ(logged.first().module, QStringLiteral("sync"));
        EXPECT_EQ(logged.first().event.toStdString(), event);
        EXPECT_EQ(logged.first().level, QStringLiteral("warn"));
        previous = fresh->id;
    }
}

TEST_F(SyncRequestsTest, TheRepliedClockSnapshotAndRejectedListAreKeptExactly)
{
    auto s = clockedStore();
    const SavedSpace state = savedWithTasks(3);
    s->mutate(replaceWith(state));
    const auto request = s->prepareRequest();

    // A full snapshot that no longer holds task 1 and brings one new task from the service.
    QList<ServerRecord> records;
    // Tasks 2 and 3 come back with the data they have locally, and task 9 is the one the service
    // adds.
    for (int n : {2, 3, 9}) {
        const QString key = taskID(n).upper();
        JSON::Object data = n == 9 ? *JSON::from(fixtureTask(9, QStringLiteral("From the service"))).object()
                                   : state.state.current.value(key).data.object();
        records.append(ServerRecord{key, RecordKind::task, QStringLiteral("5"), false, data});
    }
    SavedSpace replied = state;
    // Starting from an empty SyncState leaves no local-only record to carry over, so task 1 is
    // missing from the result.
    replied.state = SyncEngine::applyFullSnapshot(SyncState{}, records, QStringLiteral("5"));
    // The device reads 10:00:00.250 when the service says 09:59:58, so the offset is 2.25 seconds,
    // the 2250 checked below.
    replied.clock = SyncEngine::observeServer(QStringLiteral("2026-03-01T09:59:58Z"), double(nowMs));
    replied.lastSyncedAt = SyncEngine::formatTime(double(nowMs));
    // The reasons are numbered, so checking the first and the last entry after reading back shows
    // that the order is kept and neither end is cut.
    for (int i = 0; i < 200; ++i)
        replied.rejected.append(RejectedChange{taskID(1000 + i).upper(), RecordKind::task,
                                               QStringLiteral("limit %1").arg(i), std::nullopt});

    s->finishRequest(request->id, replaceWith(replied));
    const auto back = s->read();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, replied);
    EXPECT_EQ(back->state.current.size(), 3);
    EXPECT_FALSE(back->state.current.contains(taskID(1).upper()));
    EXPECT_EQ(back->clock.offsetMs, 2250.0);
    EXPECT_EQ(back->rejected.first().reason, QStringLiteral("limit 0"));
    EXPECT_EQ(back->rejected.last().reason, QStringLiteral("limit 199"));

    // An unparsable service time is kept as sent, with offset 0.
    const auto next = s->prepareRequest();
    SavedSpace odd = replied;
    odd.clock = SyncEngine::observeServer(QStringLiteral("yesterday"), double(nowMs));
    s->finishRequest(next->id, replaceWith(odd));
    EXPECT_EQ(s->read()->clock, (SyncClock{0, QStringLiteral("yesterday")}));
}

} // namespace
