/*
 * Checks how the saved state of a sync space and the messages exchanged with the server are read
 * from JSON, written and compared. Most tests decode a full sample, change one member by its
 * dotted path and then expect either an equal value or a JSONError. The rule behind them is that
 * required members refuse missing and null alike, while optional ones read both as absent and are
 * left out when written. Record data is the exception, since there a null member is kept apart
 * from a missing one.
 */
#include "sync/SavedSpace.h"
#include "SyncTestSupport.h"
#include "sync/SyncMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrum;
using namespace veltrum::test;

namespace {

// The sample covers both forms of each optional part: base entry B and rejected record E have no
// data, while A and D do. Revisions and since are strings, and offsetMs is a fraction below zero.
const char* const kSavedSpace = R"({
  "version": 1,
  "state": {
    "since": "42",
    "base": {
      "A": {"kind": "task", "revision": "7", "data": {"title": "a", "edited": {"title": "2024-01-01T00:00:00Z"}}},
      "B": {"kind": "project", "revision": "3"}
    },
    "current": {
      "A": {"kind": "task", "data": {"title": "a2", "notes": null}},
      "C": {"kind": "tag", "data": {}}
    },
    "merged": ["A", "C"]
  },
  "clock": {"offsetMs": -1500.5, "lastServerTime": "2024-01-01T00:00:00.250Z"},
  "lastSyncedAt": "2024-01-01T00:00:01Z",
  "rejected": [
    {"id": "D", "kind": "tag", "reason": "too_large", "data": {"name": "x"}},
    {"id": "E", "kind": "project", "reason": "rejected"}
  ]
})";

SavedSpace decodeSaved(const JSON& json)
{
    return SavedSpace::fromJSON(json);
}

// Goes through the written text instead of passing the JSON value straight back, so a member lost
// or changed by the writer shows up as a difference.
template <typename T> T roundTrip(const T& value)
{
    return T::fromJSON(JSON::parse(value.toJSON().data()));
}

// Reads the object without a check, so the value has to be a JSON object. The expected lists are
// alphabetical, because that is the order in which the keys come back.
QStringList keys(const JSON& json)
{
    return json.object()->keys();
}

} // namespace

TEST(SavedSpace, DecodesEveryMemberOfTheFile)
{
    const SavedSpace saved = decodeSaved(parse(kSavedSpace));
    EXPECT_EQ(saved.version, 1);
    EXPECT_EQ(saved.state.since, q("42"));
    ASSERT_EQ(saved.state.base.size(), 2);
    EXPECT_EQ(saved.state.base[q("A")].kind, RecordKind::task);
    EXPECT_EQ(saved.state.base[q("A")].revision, q("7"));
    EXPECT_TRUE(saved.state.base[q("A")].data);
    // Entry B has no data member, so the optional is empty, which is not the same as holding an
    // empty object.
    EXPECT_FALSE(saved.state.base[q("B")].data);
    ASSERT_EQ(saved.state.current.size(), 2);
    EXPECT_EQ(saved.state.current[q("C")].kind, RecordKind::tag);
    // A member holding null is kept in record data: it differs from a missing one.
    EXPECT_TRUE(saved.state.current[q("A")].data.object().contains(q("notes")));
    EXPECT_EQ(saved.state.merged, (QStringList{q("A"), q("C")}));
    // An exact comparison works here because -1500.5 has an exact binary form.
    EXPECT_EQ(saved.clock.offsetMs, -1500.5);
    EXPECT_EQ(saved.clock.lastServerTime, q("2024-01-01T00:00:00.250Z"));
    EXPECT_EQ(saved.lastSyncedAt, q("2024-01-01T00:00:01Z"));
    ASSERT_EQ(saved.rejected.size(), 2);
    EXPECT_EQ(saved.rejected[0].reason, q("too_large"));
    EXPECT_FALSE(saved.rejected[1].data);
}

TEST(SavedSpace, RoundTripsThroughItsJSON)
{
    const SavedSpace saved = decodeSaved(parse(kSavedSpace));
    EXPECT_EQ(roundTrip(saved), saved);
    // The optional members stay out when absent, never written as null.
    const JSON written = SavedSpace(SyncState{}).toJSON();
    // lastSyncedAt is missing from this list because it is unset, while the empty rejected list is
    // still written: empty and absent are different things.
    EXPECT_EQ(keys(written), (QStringList{q("clock"), q("rejected"), q("state"), q("version")}));
    EXPECT_EQ(keys(*written[q("clock")]), QStringList{q("offsetMs")});
    // An offset of zero is written as 0 without a fraction, and since starts as the string "0",
    // not as a number.
    EXPECT_EQ(written.data(),
              QByteArray(R"({"clock":{"offsetMs":0},"rejected":[],"state":{"base":{},"current":{},"merged":[],)"
                         R"("since":"0"},"version":1})"));
}

TEST(SavedSpace, RefusesAMissingOrNullRequiredMember)
{
    const JSON valid = parse(kSavedSpace);
    // In these paths a number stands for a position in a list, so rejected.0.id is the id of the
    // first rejected record. Members inside an entry are required even though base and current may
    // be empty.
    const char* required[] = {
        "version",
        "state",
        "state.since",
        "state.base",
        "state.base.A.kind",
        "state.base.A.revision",
        "state.current",
        "state.current.A.kind",
        "state.current.A.data",
        "state.merged",
        "clock",
        "clock.offsetMs",
        "rejected",
        "rejected.0.id",
        "rejected.0.kind",
        "rejected.0.reason",
    };
    for (const char* path : required) {
        EXPECT_THROW(decodeSaved(without(valid, q(path))), JSONError) << "missing " << path;
        // Null has to fail as well, or a damaged file would load with an empty value in a required
        // place.
        EXPECT_THROW(decodeSaved(nulled(valid, q(path))), JSONError) << "null " << path;
    }
}

TEST(SavedSpace, ReadsAMissingOrNullOptionalMemberAsAbsent)
{
    const JSON valid = parse(kSavedSpace);
    const char* optional[] = {"state.base.A.data", "clock.lastServerTime", "lastSyncedAt", "rejected.0.data"};
    for (const char* path : optional) {
        const SavedSpace missing = decodeSaved(without(valid, q(path)));
        EXPECT_EQ(decodeSaved(nulled(valid, q(path))), missing) << path;
        // Guards against a path that matches nothing: without a change to the document, the check
        // above would compare two equal values and prove little.
        EXPECT_NE(missing, decodeSaved(valid)) << path;
        EXPECT_EQ(roundTrip(missing), missing) << path;
    }
    EXPECT_FALSE(decodeSaved(nulled(valid, q("lastSyncedAt"))).lastSyncedAt);
}

TEST(SavedSpace, RefusesMembersOfTheWrongForm)
{
    const JSON valid = parse(kSavedSpace);
    // There is no conversion between forms: 1.5 is not cut to a whole version, "1" is not read as
    // a number, and 42 does not become the since text.
    const std::pair<const char*, JSON> cases[] = {
        {"version", JSON(1.5)},
        {"version", JSON(q("1"))},
        {"state.since", JSON(42)},
        {"state.base.A.data", JSON(JSON::Array{})},
        {"state.current.A.data", JSON(q("{}"))},
        {"state.merged", JSON(JSON::Array{JSON(1)})},
        {"clock.offsetMs", JSON(q("0"))},
        {"clock.lastServerTime", JSON(false)},
        {"rejected", JSON(JSON::Object{})},
    };
    for (const auto& [path, value] : cases)
        EXPECT_THROW(decodeSaved(replaced(valid, q(path), value)), JSONError) << path;
}

TEST(SavedSpace, RefusesAnyKindTextButTheThree)
{
    const JSON valid = parse(kSavedSpace);
    // The texts differ from valid ones by letter case, a plural ending or a leading space, so the
    // match has to be exact, without trimming.
    const char* kinds[] = {"Task", "TASK", "tasks", "projects", "", " tag"};
    for (const char* path : {"state.base.A.kind", "state.current.A.kind", "rejected.0.kind"}) {
        for (const char* kind : kinds) {
            try {
                decodeSaved(replaced(valid, q(path), JSON(q(kind))));
                // Reached only when decoding did not throw. The try block is used instead of
                // EXPECT_THROW because the kind and path of the error are checked too.
                ADD_FAILURE() << path << " = " << kind;
            } catch (const JSONError& error) {
                EXPECT_EQ(error.kind(), JSONError::Kind::invalidValue);
                // The error writes list positions in brackets, so rejected.0.kind is expected as
                // rejected[0].kind. The other two paths contain no position and stay as they are.
                EXPECT_EQ(error.path(), q(path).replace(q(".0."), q("[0].")));
            }
        }
    }
}

TEST(SavedSpace, KeepsAnyVersionAndIgnoresUnknownMembers)
{
    // A higher version number is kept as read and does not stop decoding, so code that cares about
    // the version has to check it itself.
    JSON doc = replaced(parse(kSavedSpace), q("version"), JSON(2));
    // This path is not in the sample, so here the helper adds a member instead of changing one.
    doc = replaced(doc, q("state.extra"), JSON(true));
    doc = replaced(doc, q("future"), JSON(q("x")));
    const SavedSpace saved = decodeSaved(doc);
    EXPECT_EQ(saved.version, 2);
    EXPECT_EQ(saved.state, decodeSaved(parse(kSavedSpace)).state);
}

TEST(SavedSpace, InitialValueEqualsTheMinimalDocument)
{
    const SavedSpace decoded = decodeSaved(parse(
        R"({"version":1,"state":{"since":"0","base":{},"current":{},"merged":[]},"clock":{"offsetMs":0},"rejected":[]})"));
    EXPECT_EQ(SavedSpace(SyncState{q("0"), {}, {}, {}}), decoded);
    // The default constructor has to agree with the explicit form above, down to version 1 and a
    // since of "0" instead of an empty text.
    EXPECT_EQ(SavedSpace(), decoded);
}

TEST(SavedSpace, EqualityIsOrderSensitiveForListsOnly)
{
    const SavedSpace saved = decodeSaved(parse(kSavedSpace));

    SavedSpace reordered = saved;
    // The two rejected records stay the same and only their places change, which is enough to make
    // the values differ.
    std::swap(reordered.rejected[0], reordered.rejected[1]);
    EXPECT_NE(reordered, saved);

    reordered = saved;
    // The merged ids compare as a list, not as a set, so A, C and C, A are different states.
    reordered.state.merged = {q("C"), q("A")};
    EXPECT_NE(reordered.state, saved.state);

    // Member order of the text does not matter.
    const SavedSpace shuffled = decodeSaved(parse(R"({
      "rejected": [{"reason": "too_large", "data": {"name": "x"}, "kind": "tag", "id": "D"},
                   {"kind": "project", "id": "E", "reason": "rejected"}],
      "lastSyncedAt": "2024-01-01T00:00:01Z",
      "clock": {"lastServerTime": "2024-01-01T00:00:00.250Z", "offsetMs": -1500.5},
      "state": {"merged": ["A", "C"],
        "current": {"C": {"data": {}, "kind": "tag"}, "A": {"data": {"notes": null, "title": "a2"}, "kind": "task"}},
        "base": {"B": {"revision": "3", "kind": "project"},
                 "A": {"data": {"edited": {"title": "2024-01-01T00:00:00Z"}, "title": "a"}, "revision": "7", "kind": "task"}},
        "since": "42"},
      "version": 1})"));
    EXPECT_EQ(shuffled, saved);

    // Record data keeps null and missing apart.
    SavedSpace withoutNull = saved;
    // Removing a null member changes the record, because the original still has the key. The edit
    // works on a copy, so saved keeps its notes member.
    withoutNull.state.current[q("A")].data.edit().remove(q("notes"));
    EXPECT_NE(withoutNull, saved);
}

TEST(SavedSpace, ComparesTextsByCanonicalEquivalence)
{
    SavedSpace composed;
    // U+00E9 is one code point, while the other side writes the same letter as e followed by the
    // combining accent U+0301. The two differ in length, so a plain comparison of code units would
    // call them unequal.
    composed.state.since = QString::fromUtf16(u"\u00E9");
    composed.lastSyncedAt = QString::fromUtf16(u"\u00E9");
    composed.state.current.insert(QString::fromUtf16(u"\u00C5"), SyncEntry{RecordKind::task, {}});
    SavedSpace decomposed;
    decomposed.state.since = QString::fromUtf16(u"e\u0301");
    decomposed.lastSyncedAt = QString::fromUtf16(u"e\u0301");
    // Map keys follow the same rule: U+00C5 on one side and A with U+030A on the other have to
    // count as the same key.
    decomposed.state.current.insert(QString::fromUtf16(u"A\u030A"), SyncEntry{RecordKind::task, {}});
    EXPECT_EQ(composed, decomposed);
    // An extra entry still makes the values differ, so the looser comparison of texts does not
    // hide a real change.
    decomposed.state.current.insert(q("B"), SyncEntry{RecordKind::task, {}});
    EXPECT_NE(composed, decomposed);
}

TEST(SyncClock, InitialValueAndNonFiniteOffset)
{
    EXPECT_EQ(SyncClock(), (SyncClock{0, std::nullopt}));
    EXPECT_EQ(SyncClock::fromJSON(parse(R"({"offsetMs":0,"lastServerTime":null})")), SyncClock());
    EXPECT_NE((SyncClock{0, q("2024-01-01T00:00:00Z")}), SyncClock());

    const SyncClock broken{std::numeric_limits<double>::quiet_NaN(), std::nullopt};
    // NaN is unequal to itself, and the clock's comparison keeps that behaviour, so a clock with
    // such an offset does not even equal its own copy.
    EXPECT_NE(broken, broken);
    // JSON has no form for NaN or infinity, so writing throws instead of producing text that could
    // not be read back.
    EXPECT_THROW(broken.toJSON().data(), JSONError);
    SavedSpace saved;
    saved.clock.offsetMs = std::numeric_limits<double>::infinity();
    // The clock sits inside the saved space here, which shows that one bad offset stops the whole
    // file from being written.
    EXPECT_THROW(saved.toJSON().data(), JSONError);
}

TEST(BaseEntry, NullDataDecodesAsNoneAndIsLeftOut)
{
    const BaseEntry entry = BaseEntry::fromJSON(parse(R"({"kind":"task","revision":"9","data":null})"));
    EXPECT_FALSE(entry.data);
    EXPECT_EQ(keys(entry.toJSON()), (QStringList{q("kind"), q("revision")}));
    // Absent data and an empty record are different values, so a null must not be read as an empty
    // object.
    EXPECT_NE(entry, (BaseEntry{RecordKind::task, q("9"), RecordData{}}));
}

TEST(SyncChange, WritesOnlyTheMembersItHolds)
{
    SyncChange live{q("A"), RecordKind::task, q("0"), std::nullopt, std::nullopt, object(R"({"title":"x/y"})")};
    // The slash is written as \/, which JSON allows and which reads back as a plain slash. Both
    // flags are unset and therefore left out.
    EXPECT_EQ(live.toJSON().data(), QByteArray(R"({"base":"0","data":{"title":"x\/y"},"id":"A","kind":"task"})"));

    SyncChange deletion{q("B"), RecordKind::project, q("12"), true, std::nullopt, std::nullopt};
    // A deletion is marked by the flag and needs no data member.
    EXPECT_EQ(deletion.toJSON().data(), QByteArray(R"({"base":"12","deleted":true,"id":"B","kind":"project"})"));

    SyncChange merged = live;
    merged.merged = true;
    // A set flag adds exactly one member to those of the live change.
    EXPECT_EQ(keys(merged.toJSON()), (QStringList{q("base"), q("data"), q("id"), q("kind"), q("merged")}));

    for (const SyncChange& change : {live, deletion, merged})
        EXPECT_EQ(roundTrip(change), change);
}

TEST(SyncChange, DecodedFalseDiffersFromAbsent)
{
    const SyncChange decoded = SyncChange::fromJSON(parse(R"({"id":"A","kind":"tag","base":"0","deleted":false})"));
    ASSERT_TRUE(decoded.deleted);
    EXPECT_FALSE(*decoded.deleted);
    // An explicit false is kept as a value, so it differs from a flag that was not sent, even
    // though both mean that nothing was deleted.
    EXPECT_NE(decoded, (SyncChange{q("A"), RecordKind::tag, q("0"), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(SyncChange::fromJSON(parse(R"({"id":"A","kind":"tag","base":"0","deleted":null})")),
              (SyncChange{q("A"), RecordKind::tag, q("0"), std::nullopt, std::nullopt, std::nullopt}));
    // Here base is missing, and it is required even when the change holds no optional member.
    EXPECT_THROW(SyncChange::fromJSON(parse(R"({"id":"A","kind":"tag"})")), JSONError);
}

TEST(SyncResponse, DecodesRepliesAndRefusesIncompleteOnes)
{
    // The three results cover a bare reply, one with a current record and one whose optional
    // members are null. The single change is marked deleted and still carries data.
    const JSON reply = parse(R"({
      "revision": "8",
      "results": [
        {"id": "A", "status": "applied", "revision": "8"},
        {"id": "B", "status": "conflict", "current": {"revision": "6", "deleted": false, "data": {"name": "n"}}},
        {"id": "C", "status": "rejected", "reason": null, "current": null}
      ],
      "changes": [{"id": "D", "kind": "task", "revision": "5", "deleted": true, "data": {"title": "t"}}],
      "server_time": "2024-05-01T10:20:30Z",
      "has_more": true,
      "full": false
    })");
    const SyncResponse response = SyncResponse::fromJSON(reply);
    ASSERT_TRUE(response.results);
    ASSERT_EQ(response.results->size(), 3);
    EXPECT_EQ(response.results->at(0).revision, q("8"));
    ASSERT_TRUE(response.results->at(1).current);
    EXPECT_EQ(response.results->at(1).current->data, object(R"({"name":"n"})"));
    EXPECT_FALSE(response.results->at(2).reason);
    EXPECT_FALSE(response.results->at(2).current);
    // A deletion that also carries data keeps both.
    EXPECT_TRUE(response.changes[0].deleted);
    EXPECT_TRUE(response.changes[0].data);
    EXPECT_EQ(response.server_time, q("2024-05-01T10:20:30Z"));
    EXPECT_TRUE(response.has_more);
    EXPECT_FALSE(response.full);
    EXPECT_EQ(roundTrip(response), response);

    // A reply without results is valid and decodes to an empty optional, which is different from a
    // list with no items.
    EXPECT_FALSE(SyncResponse::fromJSON(without(reply, q("results"))).results);
    EXPECT_FALSE(SyncResponse::fromJSON(nulled(reply, q("results"))).results);
    EXPECT_TRUE(SyncResponse::fromJSON(replaced(reply, q("changes"), JSON(JSON::Array{}))).changes.isEmpty());

    // The nested paths show that one incomplete item fails the whole reply; it is not skipped.
    for (const char* path : {"revision", "changes", "server_time", "has_more", "full", "results.0.id",
                             "results.0.status", "results.1.current.revision", "results.1.current.deleted",
                             "changes.0.id", "changes.0.kind", "changes.0.revision", "changes.0.deleted"}) {
        EXPECT_THROW(SyncResponse::fromJSON(without(reply, q(path))), JSONError) << path;
        EXPECT_THROW(SyncResponse::fromJSON(nulled(reply, q(path))), JSONError) << path;
    }
    EXPECT_THROW(SyncResponse::fromJSON(replaced(reply, q("changes.0.kind"), JSON(q("Task")))), JSONError);
    // The number 0 is not accepted as false.
    EXPECT_THROW(SyncResponse::fromJSON(replaced(reply, q("full"), JSON(0))), JSONError);
}

TEST(SyncResponse, WritesTheWireNames)
{
    // Results are left unset and so are not written, while the empty changes list and the two
    // false flags are. The member names server_time and has_more go out with their underscores.
    SyncResponse response;
    response.revision = q("1");
    response.server_time = q("2024-05-01T10:20:30Z");
    EXPECT_EQ(
        response.toJSON().data(),
        QByteArray(
            R"({"changes":[],"full":false,"has_more":false,"revision":"1","server_time":"2024-05-01T10:20:30Z"})"));
}
