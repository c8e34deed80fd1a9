/*
 * Checks how the engine picks the local changes to send and how it folds a service's answer back
 * into the local state. The tests fill a SyncState by hand: base holds what the service last
 * confirmed, current holds what exists here, and the difference between the two is what
 * pendingChanges lists. That list goes, with a reply built by the helpers, to applyResponse, which
 * returns a new state; applyFullSnapshot also returns one, while incoming alters the state it is
 * given. Merges are settled field by field through the edit times inside the records, so the
 * seconds passed to the helpers decide the expected values.
 */
#include "sync/SyncApply.h"

#include "SyncTestPrint.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrum;
using namespace Qt::Literals::StringLiterals;

namespace {

// Given as both the count and the byte limit, so that neither cuts the list short in tests about
// something else.
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

// Pads the second to two digits, so at(5) ends in 10:00:05Z and later times also sort later as
// text. Pass 0 to 59 to get a valid time.
QString at(int second)
{
    return u"2026-03-01T10:00:%1Z"_s.arg(second, 2, 10, QLatin1Char('0'));
}

// The two seconds become the edit times of title and notes. Giving one side a later title and the
// other later notes makes a merge that has to take one field from each. The seconds are part of
// the data, so an expected record must name the right seconds as well as the right texts.
RecordData task(const QString& id, const QString& title, int titleSecond = 0, const QString& notes = u"n"_s,
                int notesSecond = 0)
{
    return RecordData{
        {u"id"_s, JSON(id)},
        {u"title"_s, JSON(title)},
        {u"notes"_s, JSON(notes)},
        {u"subtasks"_s, JSON(JSON::Array{})},
        {u"tags"_s, JSON(JSON::Array{})},
        {u"edited"_s, JSON(RecordData{{u"title"_s, JSON(at(titleSecond))}, {u"notes"_s, JSON(at(notesSecond))}})},
    };
}

// A record the service confirmed at `revision` and that is unchanged here.
void synced(SyncState& state, const QString& id, const RecordData& data, const QString& revision = u"r1"_s)
{
    // Both maps get the same data, so the record is not pending until a test alters or removes its
    // current entry.
    state.base.insert(id, BaseEntry{RecordKind::task, revision, data});
    state.current.insert(id, SyncEntry{RecordKind::task, data});
}

// Keeps the order of the list, so comparisons through it check the order as well as the selection.
QStringList idsOf(const QList<SyncChange>& changes)
{
    QStringList ids;
    for (const SyncChange& change : changes)
        ids.append(change.id);
    return ids;
}

// The revision is what the state takes over as its since cursor, r9 unless a test gives another.
// The reply is not marked full; a test that needs that sets it afterwards.
SyncResponse reply(QList<SyncResult> results, QList<ServerRecord> changes = {}, const QString& revision = u"r9"_s)
{
    SyncResponse response;
    response.revision = revision;
    response.results = std::move(results);
    response.changes = std::move(changes);
    response.server_time = at(30);
    return response;
}

// Leaves revision, reason and current unset, so a test that adds nothing also covers a reply that
// lacks them.
SyncResult result(const QString& id, const QString& status)
{
    SyncResult r;
    r.id = id;
    r.status = status;
    return r;
}

SyncResult::Current serviceVersion(const QString& revision, std::optional<RecordData> data)
{
    // No data means that the service deleted the record. Braced initialisers run from left to
    // right, so the deletion flag is read before data is moved from.
    return SyncResult::Current{revision, !data.has_value(), std::move(data)};
}

} // namespace

// Three of the six records are pending: B was edited, C was removed here and D has no base. A is
// unchanged, E is absent on both sides, and F differs by nothing but a null member.
TEST(SyncPendingTest, ListsCreatedEditedDeletedAndMergedRecordsInIdOrder)
{
    SyncState state;
    synced(state, u"A"_s, task(u"A"_s, u"same"_s));
    synced(state, u"B"_s, task(u"B"_s, u"old"_s));
    state.current[u"B"_s].data = task(u"B"_s, u"new"_s, 3);
    synced(state, u"C"_s, task(u"C"_s, u"doomed"_s), u"r4"_s);
    state.current.remove(u"C"_s);
    state.current.insert(u"D"_s, SyncEntry{RecordKind::task, task(u"D"_s, u"fresh"_s)});
    state.base.insert(u"E"_s, BaseEntry{RecordKind::task, u"r5"_s, std::nullopt}); // deleted on both sides
    synced(state, u"F"_s, task(u"F"_s, u"x"_s));
    RecordData nullNotes = task(u"F"_s, u"x"_s);
    nullNotes.insert(u"dueTime"_s, JSON()); // null equals missing: not an edit
    state.current[u"F"_s].data = nullNotes;
    // Marks B as the outcome of a merge; the mark has to travel with its change and with no other.
    state.merged = {u"B"_s};

    const QList<SyncChange> changes = SyncEngine::pendingChanges(state, unlimited, unlimited);
    ASSERT_EQ(idsOf(changes), (QStringList{u"B"_s, u"C"_s, u"D"_s}));

    // The base revision tells which confirmed version the edit started from.
    EXPECT_EQ(changes[0].base, u"r1"_s);
    EXPECT_EQ(changes[0].merged, std::optional(true));
    EXPECT_EQ(changes[0].data, state.current[u"B"_s].data);
    EXPECT_FALSE(changes[0].deleted.has_value());

    // A deletion still names the revision it was based on, but carries no data.
    EXPECT_EQ(changes[1].base, u"r4"_s);
    EXPECT_EQ(changes[1].deleted, std::optional(true));
    EXPECT_FALSE(changes[1].data.has_value());
    EXPECT_FALSE(changes[1].merged.has_value());

    // A record without a base entry is sent with revision 0.
    EXPECT_EQ(changes[2].base, u"0"_s);
    EXPECT_EQ(changes[2].kind, RecordKind::task);
}

TEST(SyncPendingTest, StopsAtTheChangeCountLimit)
{
    SyncState state;
    for (int i = 0; i < 501; ++i) {
        // Padding to four digits makes text order equal number order. Without it ID10 would sort
        // before ID2 and the last id of the full list would not be ID0499.
        const QString id = u"ID%1"_s.arg(i, 4, 10, QLatin1Char('0'));
        state.current.insert(id, SyncEntry{RecordKind::task, task(id, u"t"_s)});
    }
    // 501 records are waiting, one more than the limit, so ID0000 to ID0499 go out and ID0500
    // stays behind.
    const QList<SyncChange> full =
        SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes);
    ASSERT_EQ(full.size(), 500);
    EXPECT_EQ(full.last().id, u"ID0499"_s);

    // Now exactly 500 are left, and the limit must not cut off the last of them.
    state.current.remove(u"ID0500"_s);
    EXPECT_EQ(SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes).size(), 500);
    EXPECT_EQ(SyncEngine::pendingChanges(state, 2, unlimited).size(), 2);
    // A count limit of zero gives an empty list; the exception for a first change concerns the
    // byte budget alone.
    EXPECT_TRUE(SyncEngine::pendingChanges(state, 0, unlimited).isEmpty());
}

TEST(SyncPendingTest, StopsAtTheByteBudgetButAlwaysSendsTheFirstChange)
{
    // The length of the notes sets the size: one more x makes the encoded change one byte longer,
    // as this letter needs no escaping.
    auto sized = [](const QString& id, qsizetype notes) {
        return SyncEntry{RecordKind::task, task(id, u"t"_s, 0, QString(notes, QLatin1Char('x')))};
    };
    // Measures a change by running it through pendingChanges alone, so the size includes the id,
    // kind and base that surround the record.
    auto encoded = [](const SyncEntry& entry, const QString& id) {
        SyncState one;
        one.current.insert(id, entry);
        return qint64(SyncEngine::pendingChanges(one, unlimited, unlimited).first().toJSON().data().size());
    };

    const SyncEntry first = sized(u"A"_s, 1000000);
    const qint64 firstSize = encoded(first, u"A"_s);
    // With small numbers: for a budget of 100 and a first change of 60, the room is 40. If B takes
    // 15 with empty notes, 25 letters fill it up, as 60 + 15 + 25 = 100.
    const qint64 room = SyncEngine::maxRequestBytes - firstSize;
    const qint64 smallSize = encoded(sized(u"B"_s, 0), u"B"_s);
    const SyncEntry fits = sized(u"B"_s, room - smallSize);
    // Guards the arithmetic above: if the padding missed the budget, the checks below would no
    // longer test its edge.
    ASSERT_EQ(firstSize + encoded(fits, u"B"_s), SyncEngine::maxRequestBytes);

    SyncState state;
    state.current.insert(u"A"_s, first);
    state.current.insert(u"B"_s, fits);
    EXPECT_EQ(idsOf(SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes)),
              (QStringList{u"A"_s, u"B"_s}))
        << "exactly the budget";

    state.current.insert(u"B"_s, sized(u"B"_s, room - smallSize + 1));
    state.current.insert(u"C"_s, sized(u"C"_s, 0));
    EXPECT_EQ(idsOf(SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes)),
              QStringList{u"A"_s})
        << "one byte over: the list ends there, although C would fit";

    // Without this exception a record of that size would give an empty list in every pass and hold
    // back all records sorted after it.
    state.current.insert(u"A"_s, sized(u"A"_s, 2000000));
    EXPECT_EQ(idsOf(SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes)),
              QStringList{u"A"_s})
        << "a first change over the whole budget still goes out alone";
}

TEST(SyncApplyTest, AnAppliedChangeBecomesTheBaseAndLeavesLaterEditsPending)
{
    SyncState state;
    synced(state, u"A"_s, task(u"A"_s, u"old"_s));
    state.current[u"A"_s].data = task(u"A"_s, u"sent"_s, 2);
    state.merged = {u"A"_s};
    // Keeps the data as it was sent. The edit on the next line changes the state only, as if the
    // user typed while the request was out.
    const QList<SyncChange> sent = SyncEngine::pendingChanges(state, unlimited, unlimited);
    state.current[u"A"_s].data = task(u"A"_s, u"typed after sending"_s, 3);

    SyncResult applied = result(u"A"_s, u"applied"_s);
    applied.revision = u"r2"_s;
    SyncEngine::AppliedResponse out = SyncEngine::applyResponse(state, sent, reply({applied}));
    // The base takes the sent title, not the newer one. Taking the current data would make the
    // later edit look confirmed, and it would never be sent.
    EXPECT_EQ(out.state.base[u"A"_s], (BaseEntry{RecordKind::task, u"r2"_s, task(u"A"_s, u"sent"_s, 2)}));
    EXPECT_EQ(out.state.current[u"A"_s].data, task(u"A"_s, u"typed after sending"_s, 3));
    EXPECT_TRUE(out.state.merged.isEmpty());
    EXPECT_EQ(out.state.since, u"r9"_s);
    // Base says "sent" and current says "typed after sending", so A is pending again.
    EXPECT_EQ(idsOf(SyncEngine::pendingChanges(out.state, unlimited, unlimited)), QStringList{u"A"_s});

    // Starts again from the state before the reply. An applied result without a revision leaves
    // revision 0 in the base.
    out = SyncEngine::applyResponse(state, sent, reply({result(u"A"_s, u"applied"_s)}));
    EXPECT_EQ(out.state.base[u"A"_s].revision, u"0"_s);
}

TEST(SyncApplyTest, AConflictMergesTheServicesVersion)
{
    SyncState state;
    synced(state, u"A"_s, task(u"A"_s, u"old"_s));
    state.current[u"A"_s].data = task(u"A"_s, u"mine"_s, 5);
    const QList<SyncChange> sent = SyncEngine::pendingChanges(state, unlimited, unlimited);

    SyncResult conflict = result(u"A"_s, u"conflict"_s);
    // The service has the old title from second 0 and new notes from second 4, while this side
    // changed the title at second 5.
    conflict.current = serviceVersion(u"r3"_s, task(u"A"_s, u"old"_s, 0, u"theirs"_s, 4));
    const SyncEngine::AppliedResponse out = SyncEngine::applyResponse(state, sent, reply({conflict}));
    EXPECT_EQ(out.state.base[u"A"_s].revision, u"r3"_s);
    // Each side changed a different field, so both edits survive, each with its own time.
    EXPECT_EQ(out.state.current[u"A"_s].data, task(u"A"_s, u"mine"_s, 5, u"theirs"_s, 4));
    // The merged record differs from the service's version, so it has to be sent once more, now
    // based on r3.
    EXPECT_EQ(out.state.merged, QStringList{u"A"_s});
    const QList<SyncChange> next = SyncEngine::pendingChanges(out.state, unlimited, unlimited);
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].base, u"r3"_s);
    EXPECT_EQ(next[0].merged, std::optional(true));

    // Without the service's version, and for other statuses or ids that were not sent: nothing changes.
    SyncResult other = result(u"A"_s, u"queued"_s);
    other.current = conflict.current;
    SyncResult unsent = result(u"Z"_s, u"rejected"_s);
    const SyncEngine::AppliedResponse unchanged =
        SyncEngine::applyResponse(state, sent, reply({result(u"A"_s, u"conflict"_s), other, unsent}));
    // The maps are compared one by one because the reply brings its own revision.
    EXPECT_EQ(unchanged.state.base, state.base);
    EXPECT_EQ(unchanged.state.current, state.current);
    // Z was refused according to the reply but is not in the sent list, so there is no change to
    // report.
    EXPECT_TRUE(unchanged.rejected.isEmpty());
}

TEST(SyncApplyTest, ARejectedChangeIsListedAndTheServicesVersionKept)
{
    const RecordData old = task(u"A"_s, u"old"_s);
    const RecordData edit = task(u"A"_s, u"too long"_s, 5);
    const RecordData theirs = task(u"A"_s, u"theirs"_s, 6);
    struct Case {
        const char* name;
        bool hasBase;
        bool deleteHere;
        std::optional<SyncResult::Current> current;
        // None means no entry at all. That differs from an entry without data, which stands for a
        // deletion the service confirmed.
        std::optional<BaseEntry> expectedBase;
        std::optional<RecordData> expectedCurrent;
    };
    // A version in the reply becomes both base and current. Without one the record returns to its
    // base, or disappears if it has none.
    const std::vector<Case> cases = {
        {"with the service's version", true, false, serviceVersion(u"r3"_s, theirs),
         BaseEntry{RecordKind::task, u"r3"_s, theirs}, theirs},
        {"with the service's deletion", true, false, serviceVersion(u"r3"_s, std::nullopt),
         BaseEntry{RecordKind::task, u"r3"_s, std::nullopt}, std::nullopt},
        // Keeps the record the service still holds: back to its last confirmed version.
        {"an edit, without the service's version", true, false, std::nullopt, BaseEntry{RecordKind::task, u"r1"_s, old},
         old},
        {"a deletion, without the service's version", true, true, std::nullopt,
         BaseEntry{RecordKind::task, u"r1"_s, old}, old},
        {"a record new here, without the service's version", false, false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncState state;
        if (c.hasBase)
            synced(state, u"A"_s, old);
        // Replaces the entry made by synced, so this is an edit when there is a base and a new
        // record when there is none.
        state.current.insert(u"A"_s, SyncEntry{RecordKind::task, edit});
        if (c.deleteHere)
            state.current.remove(u"A"_s);
        // Set beforehand to show that a refusal clears the mark.
        state.merged = {u"A"_s};
        const QList<SyncChange> sent = SyncEngine::pendingChanges(state, unlimited, unlimited);
        ASSERT_EQ(sent.size(), 1);

        SyncResult rejected = result(u"A"_s, u"rejected"_s);
        rejected.current = c.current;
        const SyncEngine::AppliedResponse out = SyncEngine::applyResponse(state, sent, reply({rejected}));

        ASSERT_EQ(out.rejected.size(), 1);
        // The result has no reason, so its status is reported instead. The refused data is handed
        // back as it was sent, which is none for a deletion.
        EXPECT_EQ(out.rejected[0], (RejectedChange{u"A"_s, RecordKind::task, u"rejected"_s, sent[0].data}));
        // Asks contains first, since a missing key would otherwise read as a default entry and
        // could not be told from a stored one.
        EXPECT_EQ(out.state.base.contains(u"A"_s) ? std::optional(out.state.base[u"A"_s]) : std::nullopt,
                  c.expectedBase);
        EXPECT_EQ(out.state.current.contains(u"A"_s) ? std::optional(out.state.current[u"A"_s].data) : std::nullopt,
                  c.expectedCurrent);
        EXPECT_TRUE(out.state.merged.isEmpty());
        EXPECT_TRUE(SyncEngine::pendingChanges(out.state, unlimited, unlimited).isEmpty())
            << "a refused change is not sent again";
    }

    // A reason given by the service is reported in place of the status.
    SyncState state;
    synced(state, u"A"_s, old);
    state.current[u"A"_s].data = edit;
    SyncResult withReason = result(u"A"_s, u"rejected"_s);
    withReason.reason = u"too_large"_s;
    EXPECT_EQ(
        SyncEngine::applyResponse(state, SyncEngine::pendingChanges(state, unlimited, unlimited), reply({withReason}))
            .rejected[0]
            .reason,
        u"too_large"_s);
}

TEST(SyncApplyTest, ServiceChangesAreTakenInUnlessTheReplyIsFull)
{
    SyncState state;
    synced(state, u"A"_s, task(u"A"_s, u"a"_s));
    state.since = u"r1"_s;
    const ServerRecord changed{u"A"_s, RecordKind::task, u"r5"_s, false, task(u"A"_s, u"b"_s, 7)};

    SyncResponse page = reply({}, {changed}, u"r5"_s);
    // A page fetched without sending anything has no results at all, which must not stop its
    // changes from being taken in.
    page.results.reset();
    SyncEngine::AppliedResponse out = SyncEngine::applyResponse(state, {}, page);
    EXPECT_EQ(out.state.current[u"A"_s].data, task(u"A"_s, u"b"_s, 7));
    EXPECT_EQ(out.state.since, u"r5"_s);

    // A full reply is left to applyFullSnapshot, which needs the records of all pages. Not even
    // the cursor may move here.
    page.full = true;
    out = SyncEngine::applyResponse(state, {}, page);
    EXPECT_EQ(out.state, state);
}

TEST(SyncIncomingTest, ReplacesUnchangedRecordsAndMergesEditedOnes)
{
    SyncState state;
    synced(state, u"A"_s, task(u"A"_s, u"a"_s));
    synced(state, u"B"_s, task(u"B"_s, u"b"_s));
    state.current[u"B"_s].data = task(u"B"_s, u"b here"_s, 5);
    synced(state, u"C"_s, task(u"C"_s, u"c"_s));
    state.current[u"C"_s].data = task(u"C"_s, u"c both"_s, 5);

    // The deletion flag counts and the data sent along with it does not: the base entry ends up
    // without data.
    SyncEngine::incoming(state, ServerRecord{u"A"_s, RecordKind::task, u"r2"_s, true, task(u"A"_s, u"ignored"_s)});
    EXPECT_FALSE(state.current.contains(u"A"_s)) << "a service deletion of an untouched record";
    EXPECT_EQ(state.base[u"A"_s], (BaseEntry{RecordKind::task, u"r2"_s, std::nullopt}));

    // Only the notes are new on the service, while the title was edited here, so the merge keeps
    // both.
    const ServerRecord notes{u"B"_s, RecordKind::task, u"r3"_s, false, task(u"B"_s, u"b"_s, 0, u"there"_s, 6)};
    SyncEngine::incoming(state, notes);
    // The same record may arrive twice, for instance with a conflict and again among the changes.
    SyncEngine::incoming(state, notes);
    EXPECT_EQ(state.current[u"B"_s].data, task(u"B"_s, u"b here"_s, 5, u"there"_s, 6));
    EXPECT_EQ(state.merged, QStringList{u"B"_s}) << "once, however often it arrives";

    // Both sides hold the same title with the same time, so nothing is left to send for C.
    SyncEngine::incoming(state, ServerRecord{u"C"_s, RecordKind::task, u"r4"_s, false, task(u"C"_s, u"c both"_s, 5)});
    EXPECT_EQ(state.merged, QStringList{u"B"_s}) << "the merge equals the service's data";
    EXPECT_TRUE(SyncEngine::pendingChanges(state, unlimited, unlimited).size() == 1);
}

TEST(SyncIncomingTest, AMergeMovesItsIdToTheEndOfTheMergedList)
{
    SyncState state;
    // All four records have a title edited here at second 5, so a service version with new notes
    // leads to a real merge.
    for (const QString& id : {u"X"_s, u"A"_s, u"Y"_s, u"B"_s}) {
        synced(state, id, task(id, u"t"_s));
        state.current[id].data = task(id, u"here"_s, 5);
    }
    state.merged = {u"X"_s, u"A"_s, u"Y"_s};
    // The list goes from X, A, Y to X, Y, A after the first record, to X, A after the second, and
    // to X, A, B after the third.
    const SyncResponse page =
        reply({}, {{u"A"_s, RecordKind::task, u"r2"_s, false, task(u"A"_s, u"t"_s, 0, u"there"_s, 6)},
                   {u"Y"_s, RecordKind::task, u"r3"_s, false, task(u"Y"_s, u"here"_s, 5)},
                   {u"B"_s, RecordKind::task, u"r4"_s, false, task(u"B"_s, u"t"_s, 0, u"there"_s, 6)}});
    EXPECT_EQ(SyncEngine::applyResponse(state, {}, page).state.merged, (QStringList{u"X"_s, u"A"_s, u"B"_s}))
        << "Y now equals the service's version; A and B were merged in reply order";
}

TEST(SyncFullSnapshotTest, ReplacesTheStateAndKeepsUnsentWork)
{
    // A is untouched, B edited, C deleted here, L known only here, and G is missing from the
    // download.
    SyncState state;
    state.since = u"r3"_s;
    synced(state, u"A"_s, task(u"A"_s, u"a"_s));
    synced(state, u"B"_s, task(u"B"_s, u"b"_s));
    state.current[u"B"_s].data = task(u"B"_s, u"b here"_s, 5);
    synced(state, u"C"_s, task(u"C"_s, u"c"_s));
    state.current.remove(u"C"_s);
    state.current.insert(u"L"_s, SyncEntry{RecordKind::task, task(u"L"_s, u"only here"_s)});
    synced(state, u"G"_s, task(u"G"_s, u"gone on the service"_s));
    state.merged = {u"A"_s};

    // A comes twice, C is still at the revision of its base, and D is the deletion of a record
    // unknown here.
    const QList<ServerRecord> records{
        {u"A"_s, RecordKind::task, u"r7"_s, false, task(u"A"_s, u"first"_s)},
        {u"B"_s, RecordKind::task, u"r8"_s, false, task(u"B"_s, u"b"_s, 0, u"there"_s, 6)},
        {u"C"_s, RecordKind::task, u"r1"_s, false, task(u"C"_s, u"c"_s)},
        {u"D"_s, RecordKind::task, u"r9"_s, true, task(u"D"_s, u"deleted"_s)},
        {u"A"_s, RecordKind::task, u"r9"_s, false, task(u"A"_s, u"later"_s)},
    };
    const SyncState next = SyncEngine::applyFullSnapshot(state, records, u"r9"_s);

    EXPECT_EQ(next.since, u"r9"_s);
    EXPECT_EQ(next.base[u"A"_s], (BaseEntry{RecordKind::task, u"r9"_s, task(u"A"_s, u"later"_s)}))
        << "the later of two records with one id";
    EXPECT_EQ(next.current[u"A"_s].data, task(u"A"_s, u"later"_s));
    EXPECT_EQ(next.current[u"B"_s].data, task(u"B"_s, u"b here"_s, 5, u"there"_s, 6));
    EXPECT_FALSE(next.current.contains(u"C"_s)) << "the local deletion stands";
    // The base entry must stay: without it the deletion of C would no longer be pending and would
    // never reach the service.
    EXPECT_TRUE(next.base.contains(u"C"_s));
    EXPECT_FALSE(next.base.contains(u"D"_s));
    EXPECT_FALSE(next.current.contains(u"D"_s));
    EXPECT_FALSE(next.base.contains(u"L"_s));
    EXPECT_EQ(next.current[u"L"_s].data, task(u"L"_s, u"only here"_s));
    EXPECT_FALSE(next.current.contains(u"G"_s)) << "unchanged here and absent from the download";
    // The old mark on A is gone because A now equals the download. L is not marked, as the
    // download had nothing to merge it with.
    EXPECT_EQ(next.merged, (QStringList{u"B"_s, u"C"_s})) << "results that differ from the download";
    EXPECT_EQ(idsOf(SyncEngine::pendingChanges(next, unlimited, unlimited)), (QStringList{u"B"_s, u"C"_s, u"L"_s}));
}
