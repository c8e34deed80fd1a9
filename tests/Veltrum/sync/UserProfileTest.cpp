/*
 * Checks how a user profile is cleaned, validated, compared and carried as JSON. Most tests are
 * tables: a valid profile or JSON document is changed in one place and the outcome compared with
 * the expected one. Name cleaning and validation are separate steps, and validation accepts only a
 * name that is already clean. Validation failures surface as UserProfileError, while members of
 * the wrong shape surface as JSONError from decoding.
 */
#include "sync/UserProfile.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;

namespace {

const QString kAccount = QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

UserProfile profile()
{
    return UserProfile{kAccount, q("Ada"), q("42"), q("2024-05-01T10:20:30Z"), q("2024-05-01T10:20:30.123Z")};
}

// A UserProfileError other than invalid() records a test failure even where the caller expects
// false, and an exception of another type passes through. A case therefore can't succeed by
// failing for the wrong reason.
bool valid(const UserProfile& p, const QString& accountID = kAccount)
{
    try {
        p.validate(accountID);
        return true;
    } catch (const UserProfileError& error) {
        EXPECT_EQ(error, UserProfileError::invalid());
        return false;
    }
}

QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(UserProfileName, TrimsAndChecksTheName)
{
    // Separates counting by scalar from counting by QString length: 80 of these are 160 UTF-16
    // units and still fit the limit of 80.
    const QString astral = QString::fromUtf16(u"\U0001F600"); // one scalar, two UTF-16 units
    struct Case {
        std::optional<QString> input;
        std::optional<QString> output; // absent with `fails` false: no name
        bool fails;
    };
    // Trimming comes before the checks: two spaces, 80 letters and one space make 83 characters,
    // yet pass as 80. For the same reason a newline at the end is dropped while one between
    // letters is an error. The joiner U+200D and the zero width space U+200B are neither trimmed
    // nor refused, even at the start of a name.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {q(""), std::nullopt, false},
        {q("   "), std::nullopt, false},
        {QString::fromUtf16(u"\u3000\u00A0\n"), std::nullopt, false},
        {q("  Ada\n"), q("Ada"), false},
        {QString::fromUtf16(u"\u2003Ada Lovelace\u205F"), q("Ada Lovelace"), false},
        {repeated(q("a"), 80), repeated(q("a"), 80), false},
        {q("  ") + repeated(q("a"), 80) + q(" "), repeated(q("a"), 80), false},
        {repeated(astral, 80), repeated(astral, 80), false},
        {repeated(q("a"), 81), std::nullopt, true},
        {repeated(astral, 81), std::nullopt, true},
        {q("Ada\tLovelace"), std::nullopt, true},
        {q("Ada\nLovelace"), std::nullopt, true},
        {QString::fromUtf16(u"Ada\u0085Lovelace"), std::nullopt, true},
        {q("Ada") + QChar(u'\0'), std::nullopt, true},
        {QString::fromUtf16(u"Ada\u007F"), std::nullopt, true},
        {QString::fromUtf16(u"Ada\u200DLovelace"), QString::fromUtf16(u"Ada\u200DLovelace"), false},
        {QString::fromUtf16(u"\u200BAda"), QString::fromUtf16(u"\u200BAda"), false},
    };
    for (const Case& c : cases) {
        // The input is optional, so an absent one needs a text of its own in the failure message.
        const std::string label = c.input ? c.input->toStdString() : "absent";
        if (c.fails) {
            EXPECT_THROW(UserProfile::normalizeName(c.input), UserProfileError) << label;
        } else {
            EXPECT_EQ(UserProfile::normalizeName(c.input), c.output) << label;
        }
    }
    EXPECT_EQ(UserProfileError::invalid().description(),
              q("Use a display name of up to 80 characters without control characters."));
}

TEST(UserProfileValidate, ChecksEachRule)
{
    EXPECT_TRUE(valid(profile()));
    // Account ids match regardless of case, whichever side is in upper case; the table below
    // covers the other side.
    EXPECT_TRUE(valid(profile(), kAccount.toUpper()));

    struct Case {
        const char* name;
        std::function<void(UserProfile&)> change;
        bool valid;
    };
    // A revision must be plain ASCII decimal text from 0 to 9223372036854775807, the largest
    // signed 64-bit value, with no sign, space or leading zero. A name may be absent, but a
    // present one must already be in trimmed form: " Ada" is refused here although normalizeName
    // would accept and trim it.
    const Case cases[] = {
        {"other account", [](UserProfile& p) { p.accountId = q("1a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"); }, false},
        {"id in upper case", [](UserProfile& p) { p.accountId = kAccount.toUpper(); }, true},
        {"id not a uuid", [](UserProfile& p) { p.accountId = q("ada"); }, false},
        {"revision 0", [](UserProfile& p) { p.revision = q("0"); }, true},
        {"largest revision", [](UserProfile& p) { p.revision = q("9223372036854775807"); }, true},
        {"revision overflows", [](UserProfile& p) { p.revision = q("9223372036854775808"); }, false},
        {"negative revision", [](UserProfile& p) { p.revision = q("-1"); }, false},
        {"negative zero", [](UserProfile& p) { p.revision = q("-0"); }, false},
        {"plus sign", [](UserProfile& p) { p.revision = q("+5"); }, false},
        {"leading zeros", [](UserProfile& p) { p.revision = q("007"); }, false},
        {"leading space", [](UserProfile& p) { p.revision = q(" 5"); }, false},
        {"empty revision", [](UserProfile& p) { p.revision = QString(); }, false},
        {"arabic digits", [](UserProfile& p) { p.revision = QString::fromUtf16(u"\u0664\u0662"); }, false},
        {"no name", [](UserProfile& p) { p.displayName.reset(); }, true},
        {"name with space before", [](UserProfile& p) { p.displayName = q(" Ada"); }, false},
        {"empty name", [](UserProfile& p) { p.displayName = q(""); }, false},
        {"blank name", [](UserProfile& p) { p.displayName = q("  "); }, false},
        {"long name", [](UserProfile& p) { p.displayName = repeated(q("a"), 81); }, false},
        {"control in name", [](UserProfile& p) { p.displayName = q("A\u0001da"); }, false},
        {"created is a day", [](UserProfile& p) { p.createdAt = q("2024-05-01"); }, false},
        {"updated has an offset", [](UserProfile& p) { p.updatedAt = q("2024-05-01T12:20:30+02:00"); }, true},
        {"updated is empty", [](UserProfile& p) { p.updatedAt = QString(); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid profile, so its one change alone decides the result.
        UserProfile p = profile();
        c.change(p);
        EXPECT_EQ(valid(p), c.valid) << c.name;
    }
}

TEST(UserProfileValidate, InstantReadsBothInternetForms)
{
    EXPECT_TRUE(UserProfile::instant(q("2024-05-01T10:20:30Z")));
    EXPECT_TRUE(UserProfile::instant(q("2024-05-01T10:20:30.123Z")));
    // 12:20:30.5 at two hours ahead of UTC is 10:20:30.5 in UTC, so both texts must give the same
    // instant, fraction included.
    EXPECT_EQ(UserProfile::instant(q("2024-05-01T12:20:30.5+02:00")),
              UserProfile::instant(q("2024-05-01T10:20:30.5Z")));
    EXPECT_FALSE(UserProfile::instant(q("2024-05-01")));
    // Seconds are required even when the zone is given.
    EXPECT_FALSE(UserProfile::instant(q("2024-05-01T10:20Z")));
}

TEST(UserProfileRevision, LongerIsNewerElseTextOrder)
{
    // Length is compared first: "100" is newer than "99" although plain text order would put it
    // earlier. Text order decides only between equal lengths, as with "12" and "13". This matches
    // numeric order because valid revisions have no leading zeros. Equal revisions count as at
    // least, and the empty text is older than "0".
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"10", "9", true},   {"9", "10", false}, {"12", "12", true}, {"12", "13", false},
        {"100", "99", true}, {"0", "0", true},   {"", "0", false},
    };
    for (const auto& [a, b, atLeast] : cases)
        EXPECT_EQ(UserProfile::revisionIsAtLeast(q(a), q(b)), atLeast) << a << " vs " << b;
}

TEST(UserProfileJSON, UsesTheServiceKeys)
{
    // Has no display_name and one unknown member, so decoding it shows that the first is optional
    // and the second is tolerated.
    const JSON json = parse(R"({"account_id":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","revision":"3",
                               "created_at":"2024-05-01T10:20:30Z","updated_at":"2024-05-01T10:20:30Z","extra":1})");
    const UserProfile decoded = UserProfile::fromJSON(json);
    EXPECT_FALSE(decoded.displayName);
    // An absent name is left out when writing, not written as null, yet an explicit null reads
    // back as absent too.
    EXPECT_FALSE(decoded.toJSON().object()->contains(q("display_name")));
    EXPECT_EQ(UserProfile::fromJSON(replaced(json, q("display_name"), JSON())), decoded);
    EXPECT_EQ(UserProfile::fromJSON(JSON::parse(profile().toJSON().data())), profile());
    // The comparison is sensitive to order, so the expected keys are listed alphabetically.
    EXPECT_EQ(profile().toJSON().object()->keys(),
              (QStringList{q("account_id"), q("created_at"), q("display_name"), q("revision"), q("updated_at")}));

    // These four members are required as texts. Missing, null and numeric values all fail, so even
    // a revision can't be sent as the number 3.
    for (const char* key : {"account_id", "revision", "created_at", "updated_at"}) {
        EXPECT_THROW(UserProfile::fromJSON(without(json, q(key))), JSONError) << key;
        EXPECT_THROW(UserProfile::fromJSON(nulled(json, q(key))), JSONError) << key;
        EXPECT_THROW(UserProfile::fromJSON(replaced(json, q(key), JSON(3))), JSONError) << key;
    }
    EXPECT_THROW(UserProfile::fromJSON(replaced(json, q("display_name"), JSON(false))), JSONError);
}

TEST(UserProfileJSON, EqualityOfProfilesAndCachedCopies)
{
    UserProfile composed = profile();
    // The same visible name in two encodings: é as the single code point U+00E9, and below as e
    // followed by the combining accent U+0301. Equality has to treat them as one name.
    composed.displayName = QString::fromUtf16(u"Jos\u00E9");
    UserProfile decomposed = profile();
    decomposed.displayName = QString::fromUtf16(u"Jose\u0301");
    EXPECT_EQ(composed, decomposed);
    decomposed.displayName.reset();
    EXPECT_NE(composed, decomposed);

    const CachedUserProfile cached{kAccount, q("Ada"), q("4"), 1000, 2000};
    CachedUserProfile other = cached;
    EXPECT_EQ(other, cached);
    other.fetchedAtMs = 2001;
    EXPECT_NE(other, cached);
    // Starting again from the original leaves the name as the only difference in the last
    // comparison.
    other = cached;
    other.displayName.reset();
    EXPECT_NE(other, cached);
}
