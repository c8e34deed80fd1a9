/*
 * Checks how names become comparison keys: outer white space goes, text is composed, and a
 * case-folding table replaces characters, sometimes by several or by none. The first test passes a
 * tiny table decoded from JSON, so that a result can be traced to one entry, while the last calls
 * nameKey without rules and so gets the shipped table. In between, the error kinds of the decoder
 * are pinned down, and so is the cache, which must hold on to a failure.
 */
#include "TestEnvironment.h"

#include "storage/DatabaseResources.h"
#include "storage/DatabaseText.h"
#include "support/Json.h"

#include <gtest/gtest.h>

using namespace veltrum;
using pelmora::test::ScopedEnv;

namespace {

// A small table: capital A, sharp s, and one letter outside the Basic Multilingual Plane.
const QByteArray smallRules = R"({"caseFold": {"A": "a", "ß": "ss", "𐐀": "𐐨", "x": ""}, "comment": 1})";

TEST(DatabaseText, NameKeyComposesTrimsAndFoldsThroughTheTable)
{
    const DatabaseText::Rules rules = DatabaseText::Rules::decode(smallRules);
    // "  Aß  " loses its blanks, then A gives a and ß gives ss, so the key is "ass". The empty
    // target of x deletes it: "axa" becomes "aa". U+10400 takes two UTF-16 units, so folding unit
    // by unit would miss its entry.
    const struct {
        QString name;
        QString key;
    } cases[] = {
        {QStringLiteral("  Aß  "), QStringLiteral("ass")},
        {QStringLiteral("e\u0301"), QStringLiteral("\u00e9")},
        {QStringLiteral("\u00e9"), QStringLiteral("\u00e9")},
        {QStringLiteral("\U00010400b"), QStringLiteral("\U00010428b")},
        // Only the table folds: no built-in lower-casing.
        {QStringLiteral("BÄ"), QStringLiteral("BÄ")},
        {QStringLiteral("axa"), QStringLiteral("aa")},
        // Inner white space stays; zero-width space is not White_Space.
        {QStringLiteral("\u3000a \u2028b\u0085"), QStringLiteral("a \u2028b")},
        {QStringLiteral("\u200ba"), QStringLiteral("\u200ba")},
        {QStringLiteral(" \t\n\u00a0\u1680\u2000\u200a\u2029\u202f\u205f\u3000\u000b\u000c\r"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DatabaseText::nameKey(c.name, rules), c.key);
    }
}

TEST(DatabaseText, WhitespaceIsTheWhiteSpaceProperty)
{
    // These 25 code points are the whole Unicode property, no-break spaces included.
    const char32_t whitespace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                   0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                   0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : whitespace)
        EXPECT_TRUE(DatabaseText::isWhitespace(c)) << std::hex << unsigned(c);
    // Near misses: U+0008 sits just below the tab, and U+200B and U+FEFF are invisible without
    // having the property.
    for (char32_t c : {char32_t(0x08), char32_t(0x1C), char32_t(0x180E), char32_t(0x200B), char32_t(0xFEFF)})
        EXPECT_FALSE(DatabaseText::isWhitespace(c)) << std::hex << unsigned(c);
}

TEST(DatabaseText, RulesFileMustMapTextsToTexts)
{
    // No caseFold is a missing key; an array in place of an object, or a number as target, is a
    // type mismatch; text that breaks off is a syntax error.
    const struct {
        const char* json;
        JSONError::Kind kind;
    } cases[] = {
        {R"({"fold": {"A": "a"}})", JSONError::Kind::missingKey},
        {R"({"caseFold": ["A", "a"]})", JSONError::Kind::typeMismatch},
        {R"({"caseFold": {"A": 1}})", JSONError::Kind::typeMismatch},
        {R"([{"caseFold": {}}])", JSONError::Kind::typeMismatch},
        {R"({"caseFold": {)", JSONError::Kind::syntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            DatabaseText::Rules::decode(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(DatabaseText, AFailedLoadIsKeptAndNeverRetried)
{
    int loads = 0;
    // The loader counts its runs. Three calls must throw the same kind and path while the count
    // stays at 1.
    DatabaseText::RulesCache cache([&] {
        ++loads;
        return DatabaseText::Rules::decode(R"({"fold": {}})");
    });
    for (int i = 0; i < 3; ++i) {
        try {
            cache.rules();
            ADD_FAILURE() << "loaded";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.kind(), JSONError::Kind::missingKey);
            EXPECT_EQ(error.path(), QStringLiteral("caseFold"));
        }
    }
    EXPECT_EQ(loads, 1);
}

TEST(DatabaseText, ShippedRulesFoldCaseFully)
{
    ScopedEnv env;
    // An override set in the caller's environment could put another table in place of the shipped
    // one.
    env.unset(DatabaseResources::overrideVariable);
    const struct {
        QString a;
        QString b;
    } same[] = {
        {QStringLiteral("Straße"), QStringLiteral("STRASSE")},
        {QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("σίσυφος")},
        {QStringLiteral("Ǆ"), QStringLiteral("ǆ")},
        {QStringLiteral("ﬀ"), QStringLiteral("FF")},
        {QStringLiteral(" Inbox\u00a0"), QStringLiteral("inbox")},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.a.toStdString());
        EXPECT_EQ(DatabaseText::nameKey(c.a), DatabaseText::nameKey(c.b));
    }
    EXPECT_EQ(DatabaseText::nameKey(QStringLiteral("Straße")), QStringLiteral("strasse"));
    // Default folding, not the Turkic one: dotted capital I keeps its dot as a combining mark.
    EXPECT_EQ(DatabaseText::nameKey(QStringLiteral("İ")), QStringLiteral("i\u0307"));
    // Folding removes case, not accents, so these stay two names.
    EXPECT_NE(DatabaseText::nameKey(QStringLiteral("e")), DatabaseText::nameKey(QStringLiteral("é")));
}

} // namespace
