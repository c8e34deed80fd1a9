/*
 * Checks how the state of a guest cloud and its optional transition are read from JSON, written
 * back and compared. kFull holds every member, and the tests remove, null or replace one member at
 * a time to see whether decoding still works or throws a JSONError. Optional members may be
 * missing or null, required ones may not. The last test covers the two texts that name an identity
 * kind.
 */
#include "sync/GuestCloudState.h"
#include "SyncTestSupport.h"
#include "sync/CloudIdentityKind.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;

namespace {

using Phase = GuestCloudTransition::Phase;

// The sourceRevision is a string although it looks like a number, and idMap maps strings to
// strings.
const char* const kFull = R"({
  "enabled": true, "guestID": "g-1", "expired": false, "retiredReason": "migrated",
  "transition": {
    "operationID": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "guestID": "g-1", "accountID": "acc-9",
    "sourceRevision": "31", "phase": "committed", "idMap": {"OLD-1": "NEW-1", "OLD-2": "NEW-2"}
  }
})";

GuestCloudState decode(const JSON& json)
{
    return GuestCloudState::fromJSON(json);
}

} // namespace

TEST(GuestCloudState, InitialStateWritesOnlyTheTwoFlags)
{
    const GuestCloudState initial;
    // The comparison is on exact bytes, so it also fixes the member order, which is alphabetical,
    // and the absence of spaces.
    EXPECT_EQ(initial.toJSON().data(), QByteArray(R"({"enabled":false,"expired":false})"));
    EXPECT_EQ(decode(parse(R"({"expired":false,"enabled":false})")), initial);
}

TEST(GuestCloudState, RoundTripsAndReadsNullAsAbsent)
{
    const GuestCloudState state = decode(parse(kFull));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.guestID, q("g-1"));
    EXPECT_EQ(state.retiredReason, q("migrated"));
    ASSERT_TRUE(state.transition);
    EXPECT_EQ(state.transition->phase, Phase::committed);
    EXPECT_EQ(state.transition->idMap.value(q("OLD-2")), q("NEW-2"));
    // This goes through the written text and not just the JSON value, so the writer and the parser
    // are both covered.
    EXPECT_EQ(GuestCloudState::fromJSON(JSON::parse(state.toJSON().data())), state);

    for (const char* optional : {"guestID", "retiredReason", "transition"}) {
        const GuestCloudState missing = decode(without(parse(kFull), q(optional)));
        // Null and missing have to give the same state, and that state then writes no member at
        // all, so a null that was read is not written back.
        EXPECT_EQ(decode(nulled(parse(kFull), q(optional))), missing) << optional;
        EXPECT_NE(missing, state) << optional;
        EXPECT_FALSE(missing.toJSON().object()->contains(q(optional))) << optional;
    }
}

TEST(GuestCloudState, RefusesMissingRequiredMembersAndUnknownPhases)
{
    const JSON valid = parse(kFull);
    // A dotted path reaches into the transition, so a transition that is present but incomplete is
    // refused as a whole instead of being read as absent.
    for (const char* path :
         {"enabled", "expired", "transition.operationID", "transition.guestID", "transition.accountID",
          "transition.sourceRevision", "transition.phase", "transition.idMap"}) {
        EXPECT_THROW(decode(without(valid, q(path))), JSONError) << path;
        EXPECT_THROW(decode(nulled(valid, q(path))), JSONError) << path;
    }
    // Phase texts are matched exactly: another letter case, an underscore or an empty text is an
    // error and does not fall back to a default phase.
    for (const char* phase : {"Committed", "target_saved", "targetsaved", "done", ""})
        EXPECT_THROW(decode(replaced(valid, q("transition.phase"), JSON(q(phase)))), JSONError) << phase;
    // A number is not turned into a string inside idMap, nor is the text "true" turned into a flag
    // below.
    EXPECT_THROW(decode(replaced(valid, q("transition.idMap.OLD-1"), JSON(1))), JSONError);
    EXPECT_THROW(decode(replaced(valid, q("enabled"), JSON(q("true")))), JSONError);
    // Every phase text reads back as its phase.
    for (Phase phase : {Phase::preparing, Phase::committed, Phase::targetSaved})
        EXPECT_EQ(
            decode(replaced(valid, q("transition.phase"), JSON(GuestCloudPhaseRaw::rawValue(phase)))).transition->phase,
            phase);
}

TEST(GuestCloudState, ConstructorLowerCasesIdsButDecodingKeepsThem)
{
    // Only guestID and accountID are lower-cased. "op" is lower case already, so its check does
    // not show how operationID is treated.
    const GuestCloudTransition made(q("op"), q("GUEST-ABC"), q("ACCOUNT-XYZ"), q("7"), Phase::preparing, {});
    EXPECT_EQ(made.guestID, q("guest-abc"));
    EXPECT_EQ(made.accountID, q("account-xyz"));
    EXPECT_EQ(made.operationID, q("op"));

    const GuestCloudTransition decoded = GuestCloudTransition::fromJSON(parse(
        R"({"operationID":"op","guestID":"GUEST-ABC","accountID":"ACCOUNT-XYZ","sourceRevision":"7","phase":"preparing","idMap":{}})"));
    EXPECT_EQ(decoded.guestID, q("GUEST-ABC"));
    // Equality compares ids by their exact letter case, so the same ids decoded in upper case make
    // a different transition.
    EXPECT_NE(decoded, made);
}

TEST(GuestCloudState, EqualityLooksAtEveryValueNotMemberOrder)
{
    const GuestCloudState state = decode(parse(kFull));
    GuestCloudState changed = state;
    // The change sits two levels down, which shows that equality reaches into the transition and
    // its map.
    changed.transition->idMap[q("OLD-1")] = q("NEW-X");
    EXPECT_NE(changed, state);

    // Besides the new order, the text carries a member the state does not know. Decoding ignores
    // it, so it cannot affect equality.
    const GuestCloudState reordered = decode(parse(R"({
      "transition": {"idMap": {"OLD-2": "NEW-2", "OLD-1": "NEW-1"}, "phase": "committed", "sourceRevision": "31",
                     "accountID": "acc-9", "guestID": "g-1", "operationID": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
      "retiredReason": "migrated", "expired": false, "guestID": "g-1", "enabled": true, "unknown": [1]
    })"));
    EXPECT_EQ(reordered, state);
}

TEST(CloudIdentityKind, AcceptsExactlyTheTwoTexts)
{
    EXPECT_EQ(CloudIdentityKindRaw::fromRawValue(q("guest")), CloudIdentityKind::guest);
    EXPECT_EQ(CloudIdentityKindRaw::fromRawValue(q("member")), CloudIdentityKind::member);
    // The texts are case-sensitive and matched whole, and any other text gives an empty result
    // instead of throwing.
    for (const char* text : {"Guest", "GUEST", "members", ""})
        EXPECT_FALSE(CloudIdentityKindRaw::fromRawValue(q(text))) << text;
    EXPECT_EQ(CloudIdentityKindRaw::rawValue(CloudIdentityKind::member), q("member"));
    EXPECT_NE(qHash(CloudIdentityKind::guest), qHash(CloudIdentityKind::member));
}
