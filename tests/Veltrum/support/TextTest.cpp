/*
 * Pins the Unicode helpers for counting, normalizing, trimming, lower-casing, comparing and
 * cutting text. The same few samples return throughout, chosen because their lengths differ by the
 * unit counted: UTF-16 units, scalars, graphemes or UTF-8 bytes. Texts are spelled with escapes,
 * since composed and decomposed forms look alike in an editor. Tables hold the expected values,
 * and several tests check a second property in the same loop, such as a comparison with its sides
 * swapped.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

using namespace veltrum;

namespace {

// Reads up to the first zero unit. Unpaired surrogates can't be written as escapes in a literal,
// so tests add those through QChar.
QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Four emoji of two units each and three joiners: 11 units, 7 scalars, 4 * 4 + 3 * 3 = 25 bytes,
// but a single grapheme.
const QString family = u(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // 👨‍👩‍👧‍👦
const QString flag = u(u"\U0001F1EF\U0001F1F5");                                         // 🇯🇵
// The same word twice, with ñ as one scalar here and as n plus a combining tilde below, so the
// lengths are 6 and 7.
const QString mananaComposed = u(u"ma\u00F1ana");
const QString mananaDecomposed = u(u"man\u0303ana");

// One text with its expected length in each of the four units; the name only labels a failure.
struct CountCase {
    const char* name;
    QString text;
    qsizetype utf16;
    qsizetype scalars;
    qsizetype graphemes;
    qsizetype utf8;
};

} // namespace

TEST(Text, CountsScalarsGraphemesAndBytes)
{
    // Four regional indicators in a row must pair up as two flags, not merge into one. An unpaired
    // surrogate counts as one scalar, one grapheme and one byte.
    const CountCase cases[] = {
        {"empty", QString(), 0, 0, 0, 0},
        {"ascii", QStringLiteral("abc"), 3, 3, 3, 3},
        {"family emoji", family, 11, 7, 1, 25},
        {"flag", flag, 4, 2, 1, 8},
        {"two flags pair up", flag + flag, 8, 4, 2, 16},
        {"skin tone modifier", u(u"\U0001F44D\U0001F3FD"), 4, 2, 1, 8},
        {"astral letter", u(u"\U0001D400x"), 3, 2, 2, 5},
        {"decomposed mañana", mananaDecomposed, 7, 7, 6, 8},
        {"composed mañana", mananaComposed, 6, 6, 6, 7},
        {"stacked combining marks", u(u"e\u0301\u0323!"), 4, 4, 2, 6},
        {"ideographic space", u(u"\u4E0B\u3000\u5468"), 3, 3, 3, 9},
        {"hangul jamo", u(u"\u1100\u1161\u11A8"), 3, 3, 1, 9},
        {"crlf is one grapheme", QStringLiteral("a\r\nb"), 4, 4, 3, 4},
        {"unpaired surrogate", u(u"a") + QChar(0xD800) + u(u"b"), 3, 3, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.size(), c.utf16);
        EXPECT_EQ(Text::scalarCount(c.text), c.scalars);
        EXPECT_EQ(Text::graphemeCount(c.text), c.graphemes);
        EXPECT_EQ(Text::utf8Count(c.text), c.utf8);
        // The count is what toUtf8 writes, an unpaired surrogate included.
        EXPECT_EQ(Text::utf8Count(c.text), c.text.toUtf8().size());
    }
}

TEST(Text, NfcComposesAndCanonicalEqualityFollowsIt)
{
    EXPECT_EQ(Text::nfc(mananaDecomposed), mananaComposed);
    // Text that is already composed must come back unchanged, so applying the function twice does
    // no harm.
    EXPECT_EQ(Text::nfc(mananaComposed), mananaComposed);
    EXPECT_EQ(Text::nfc(u(u"\u212B")), u(u"\u00C5")); // the angstrom sign is a singleton decomposition
    EXPECT_TRUE(Text::canonicallyEqual(mananaDecomposed, mananaComposed));
    // Combining marks of different classes commute; the same class does not.
    EXPECT_TRUE(Text::canonicallyEqual(u(u"e\u0301\u0323"), u(u"e\u0323\u0301")));
    EXPECT_FALSE(Text::canonicallyEqual(u(u"e\u0301\u0300"), u(u"e\u0300\u0301")));
    EXPECT_FALSE(Text::canonicallyEqual(QStringLiteral("fi"), u(u"\uFB01"))); // compatibility only
    EXPECT_TRUE(Text::nfc(QString()).isEmpty());
}

TEST(Text, WhiteSpaceIsExactlyTheTwentyFiveCharacters)
{
    QList<char32_t> expected = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Adds the eleven characters U+2000 to U+200A to the fourteen listed above, which makes 25.
    for (char32_t c = 0x2000; c <= 0x200A; ++c)
        expected.append(c);
    ASSERT_EQ(expected.size(), 25);
    QList<char32_t> found;
    // Tries the whole code space, so an extra character is caught as surely as a missing one.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (Text::isWhiteSpace(c))
            found.append(c);
    }
    // The range was appended after U+3000, while the scan finds characters in ascending order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Look-alikes that are not White_Space.
    EXPECT_FALSE(Text::isWhiteSpace(0x200B)); // zero width space
    EXPECT_FALSE(Text::isWhiteSpace(0xFEFF));
    EXPECT_FALSE(Text::isWhiteSpace(0x180E));
}

TEST(Text, TrimsAndSplitsOnWhiteSpace)
{
    const QString text = u(u"\u3000 dentist\u00A0tomorrow\n\t9am\u2028\u200B#x \u202F");
    // Only the ends are cut: the no-break space, the line breaks and U+2028 inside the text stay.
    EXPECT_EQ(Text::trimmed(text), u(u"dentist\u00A0tomorrow\n\t9am\u2028\u200B#x"));
    // A run such as the line break and tab before "9am" separates only once and leaves no empty
    // piece. The zero width space isn't white space, so it stays attached to "#x".
    EXPECT_EQ(Text::splitOnWhiteSpace(text), (QStringList{QStringLiteral("dentist"), QStringLiteral("tomorrow"),
                                                          QStringLiteral("9am"), u(u"\u200B#x")}));
    EXPECT_EQ(Text::splitOnWhiteSpace(u(u"\u4E0B\u5468\u3000\u661F\u671F\u4E00")),
              (QStringList{u(u"\u4E0B\u5468"), u(u"\u661F\u671F\u4E00")}));
    // Nothing but white space gives an empty list, not a list holding one empty string.
    EXPECT_TRUE(Text::splitOnWhiteSpace(u(u" \u3000\r\n")).isEmpty());
    EXPECT_TRUE(Text::trimmed(u(u" \u3000\r\n")).isEmpty());
    EXPECT_EQ(Text::trimmed(family), family);
}

TEST(Text, LowerCaseIgnoresTheProcessLocale)
{
    // Root mapping: "I" lowers to "i" even where a Turkish locale would give dotless ı.
    const QByteArray saved = qgetenv("LANG");
    qputenv("LANG", "tr_TR.UTF-8");
    EXPECT_EQ(Text::lowerLocaleFree(QStringLiteral("NEXT WEEK I")), QStringLiteral("next week i"));
    qputenv("LANG", saved);
    // The lower case of U+0130 is two scalars, i and a combining dot, so the result can be longer
    // than the input.
    EXPECT_EQ(Text::lowerLocaleFree(u(u"PR\u00D3XIMA \u0130")), u(u"pr\u00F3xima i\u0307"));
    EXPECT_EQ(Text::lowerLocaleFree(u(u"\u4E0B\u5468")), u(u"\u4E0B\u5468"));
    EXPECT_EQ(Text::lowerLocaleFree(u(u"\U00010400")), u(u"\U00010428"));                 // Deseret, astral
    // Sigma depends on its place: the first one becomes the ordinary small letter and the last one
    // the final form, so characters can't be mapped one at a time without context.
    EXPECT_EQ(Text::lowerLocaleFree(u(u"\u03A3\u0391\u03A3")), u(u"\u03C3\u03B1\u03C2")); // final sigma
}

TEST(Text, CaseInsensitiveComparisonIsCanonical)
{
    struct Case {
        QString a, b;
        int expected;
    };
    // Folding comes before ordering: by raw code units "Banana" would precede "apple", because
    // capital B is 0x42 and small a is 0x61.
    const Case cases[] = {
        {QStringLiteral("Work"), QStringLiteral("wORK"), 0},
        {mananaDecomposed.toUpper(), mananaComposed, 0},
        {QStringLiteral("STRASSE"), u(u"stra\u00DFe"), 0}, // full folding: ß → ss
        {u(u"\u212B"), u(u"a\u030A"), 0},                  // angstrom sign ≡ å
        {QStringLiteral("apple"), QStringLiteral("Banana"), -1},
        {QStringLiteral("b"), QStringLiteral("A"), 1},
        {QString(), QString(), 0},
        {QString(), QStringLiteral("a"), -1},
        // Code point order: an astral character sorts after U+FFFD, unlike UTF-16 unit order.
        {u(u"\U00010000"), u(u"\uFFFD"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(Text::compareCaseInsensitive(c.a, c.b), c.expected);
        // The result is exactly -1, 0 or 1, so swapping the sides must just flip the sign.
        EXPECT_EQ(Text::compareCaseInsensitive(c.b, c.a), -c.expected);
        EXPECT_EQ(Text::equalCaseInsensitive(c.a, c.b), c.expected == 0);
    }
}

TEST(Text, PrefixesNeverSplitAScalarOrGrapheme)
{
    const QString text = QStringLiteral("ab") + family + mananaDecomposed;
    EXPECT_EQ(Text::prefixScalars(text, 0), QString());
    // A scalar prefix may cut through a grapheme: the third scalar is the first person of the
    // family, two units long. Only the surrogate pair has to stay whole.
    EXPECT_EQ(Text::prefixScalars(text, 3), QStringLiteral("ab") + family.first(2));
    EXPECT_EQ(Text::prefixScalars(text, 100), text);
    EXPECT_EQ(Text::prefixScalars(u(u"\U0001D400\U0001D401"), 1), u(u"\U0001D400"));

    EXPECT_EQ(Text::prefixGraphemes(text, 0), QString());
    EXPECT_EQ(Text::prefixGraphemes(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(Text::prefixGraphemes(text, 3), QStringLiteral("ab") + family);
    // The six graphemes are a, b, the family, m, a and the decomposed ñ, whose tilde must come
    // along with its n.
    EXPECT_EQ(Text::prefixGraphemes(text, 6), QStringLiteral("ab") + family + u(u"man\u0303"));
    // A count beyond the end returns the whole text.
    EXPECT_EQ(Text::prefixGraphemes(text, 100), text);
}

TEST(Text, PrefixWithinAScalarLimitKeepsWholeGraphemes)
{
    const QString accent = u(u"e\u0301\u0301"); // one cluster of three scalars
    const QString grin = u(u"\U0001F600");
    const struct {
        const char* name;
        QString text;
        qsizetype limit;
        QString expected;
    } cases[] = {
        {"ascii within the limit", QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {"ascii cut", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"the limit falls inside a cluster of marks", QStringLiteral("aaaa") + accent, 5, QStringLiteral("aaaa")},
        {"a cluster of marks ends exactly at the limit", QStringLiteral("aa") + accent + QStringLiteral("b"), 5,
         QStringLiteral("aa") + accent},
        {"a decomposed letter keeps its mark", mananaDecomposed, 3, QStringLiteral("ma")},
        {"a joined emoji is never split", family + family + family, 20, family + family},
        {"a joined emoji ends exactly at the limit", QStringLiteral("a") + family + QStringLiteral("b"), 8,
         QStringLiteral("a") + family},
        {"a joined emoji longer than the limit leaves nothing", family, 6, QString()},
        {"flags stay paired", flag + flag + flag, 5, flag + flag},
        {"a flag is never half kept", flag, 1, QString()},
        {"surrogate pairs count once", grin + grin + grin + grin + grin, 4, grin + grin + grin + grin},
        {"a limit of zero", QStringLiteral("abc"), 0, QString()},
        {"an empty text", QString(), 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::prefixGraphemesWithinScalars(c.text, c.limit), c.expected);
    }
}

TEST(Text, ValidUtf16RejectsUnpairedSurrogates)
{
    EXPECT_TRUE(Text::isValidUtf16(QString()));
    EXPECT_TRUE(Text::isValidUtf16(family));
    // Fails in turn for a high surrogate at the end, a low one at the start, a high one followed
    // by a letter, and a text whose first half of a pair was sliced off.
    EXPECT_FALSE(Text::isValidUtf16(QString(QChar(0xD83D))));
    EXPECT_FALSE(Text::isValidUtf16(QString(QChar(0xDC00)) + QStringLiteral("a")));
    EXPECT_FALSE(Text::isValidUtf16(family.first(1) + QStringLiteral("x")));
    EXPECT_FALSE(Text::isValidUtf16(family.sliced(1)));
}
