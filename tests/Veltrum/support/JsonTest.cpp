/*
 * Fixes the contract of the JSON value type, its strict parser, its compact and pretty writers and
 * the low-level string writer. Most tests push a table of texts or values through parse and data
 * and compare the result, often parsing the output again to show that nothing was lost. Two
 * properties run through the tests: a number can carry an exact 64-bit integer beside its double,
 * and equality is looser than identity. Failures arrive as a JSONError whose kind tells a syntax
 * error from a number that can't be written.
 */
#include "support/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using veltrum::JSON;
using veltrum::JSONError;

namespace {

// The array is built from a C string and so ends at the first NUL. Input that contains a NUL has
// to go to JSON::parse with an explicit length instead.
JSON parse(const char* text)
{
    return JSON::parse(QByteArray(text));
}

// Converts to std::string so that a failed comparison prints readable text.
std::string compact(const JSON& value)
{
    return value.data().toStdString();
}

// Builds an object from pairs in whatever order a test lists them. The elements of an initializer
// list are const, so each value is copied into the object.
JSON::Object object(std::initializer_list<std::pair<const char*, JSON>> members)
{
    JSON::Object o;
    for (const auto& [key, value] : members)
        o.insert(QString::fromUtf8(key), value);
    return o;
}

} // namespace

TEST(JSON, NullMemberStaysAMember)
{
    const JSON value = parse(R"({"a":null})");
    ASSERT_TRUE(value.object());
    // Asserted first because the next line dereferences the result. A member holding null is
    // present, while the missing "b" gives an empty result, and the two must stay distinguishable.
    ASSERT_TRUE(value[QStringLiteral("a")]);
    EXPECT_TRUE(value[QStringLiteral("a")]->isNull());
    EXPECT_FALSE(value[QStringLiteral("b")]);
    EXPECT_EQ(compact(value), R"({"a":null})");
    EXPECT_NE(value, JSON(JSON::Object{}));
}

TEST(JSON, ReadsEachTokenAsItsOwnCase)
{
    EXPECT_EQ(parse("true").type(), JSON::Type::boolean);
    // Booleans and numbers never compare equal here, even where C++ would convert true to 1.
    EXPECT_NE(parse("true"), JSON(1));
    EXPECT_NE(parse("1"), JSON(true));
    EXPECT_EQ(parse(R"("1")").type(), JSON::Type::string);
    EXPECT_EQ(parse("null").type(), JSON::Type::null);

    const JSON list = parse(R"([1, "x", null, [], {}])");
    ASSERT_TRUE(list.array());
    const QList<JSON::Type> types = {JSON::Type::number, JSON::Type::string, JSON::Type::null, JSON::Type::array,
                                     JSON::Type::object};
    // Has to stop the test on a mismatch, since the loop indexes the array by the length of the
    // expected list.
    ASSERT_EQ(list.array()->size(), types.size());
    for (qsizetype i = 0; i < types.size(); ++i)
        EXPECT_EQ(list.array()->at(i).type(), types[i]) << i;
    EXPECT_TRUE(list.array()->at(3).array()->isEmpty());
    EXPECT_TRUE(list.array()->at(4).object()->isEmpty());
}

TEST(JSON, SubscriptOfANonObjectGivesNothing)
{
    // The key "0" isn't taken as an index: an array gives nothing for it, just as a string or null
    // does.
    EXPECT_FALSE(parse("[1]")[QStringLiteral("0")]);
    EXPECT_FALSE(parse(R"("a")")[QStringLiteral("a")]);
    EXPECT_FALSE(JSON()[QStringLiteral("a")]);
}

TEST(JSON, NumbersAreWrittenAsIntegersBelow2To53AndShortestOtherwise)
{
    struct Case {
        const char* input;
        double value;
        const char* written;
    };
    // Spelling isn't kept: 1.0 and 1e0 both come out as 1. Too small a number underflows to 0 and
    // is accepted, unlike 1e400, which the parser refuses. 4.9e-324 is the smallest positive
    // double, and 5e-324 is the shortest text that reads back to it.
    const Case cases[] = {
        {"1", 1.0, "1"},
        {"1.0", 1.0, "1"},
        {"1e0", 1.0, "1"},
        {"-0", -0.0, "0"},
        {"-0.0", -0.0, "0"},
        {"2.5", 2.5, "2.5"},
        {"0.1", 0.1, "0.1"},
        {"-1.25e-7", -1.25e-7, "-1.25e-07"},
        {"9007199254740991.0", 9007199254740991.0, "9007199254740991"},
        {"1e300", 1e300, "1e+300"},
        {"1e-400", 0.0, "0"},
        {"4.9e-324", 4.9e-324, "5e-324"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const JSON value = parse(c.input);
        // Can't see the sign of a zero, because -0.0 equals 0.0. The signbit check at the end of
        // the test covers that.
        ASSERT_EQ(value.number(), c.value);
        EXPECT_EQ(compact(value), c.written);
        EXPECT_EQ(JSON::parse(value.data()).number(), c.value);
    }
    // Held as doubles (not integers) these are at or beyond 2^53: written as doubles, read back the same.
    for (double d : {9007199254740992.0, -9007199254740992.0, 1.8446744073709552e19, 0.30000000000000004}) {
        const JSON value(d);
        EXPECT_EQ(JSON::parse(value.data()).number(), d) << value.data().toStdString();
    }
    // 2^53 - 1 is the largest double still written as a plain integer, even when the value was
    // built from a double.
    EXPECT_EQ(compact(JSON(9007199254740991.0)), "9007199254740991");
    // The sign survives parsing although the writer gives "0", so it is lost only once the value
    // is written.
    EXPECT_TRUE(std::signbit(*parse("-0").number()));
}

TEST(JSON, KeepsSixtyFourBitIntegersExact)
{
    // 2^53 + 1 has no double of its own: a path through double would turn 9007199254740993 into
    // 9007199254740992. The two limits show that the full range survives, including the minimum,
    // whose magnitude is one more than the maximum.
    const qint64 values[] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 9007199254740993LL,
                             -9007199254740993LL, 0};
    for (qint64 v : values) {
        SCOPED_TRACE(v);
        const JSON value(v);
        EXPECT_EQ(value.integer(), v);
        const QByteArray text = value.data();
        EXPECT_EQ(text, QByteArray::number(v));
        EXPECT_EQ(JSON::parse(text).integer(), v);
        // Goes through the pretty writer as well, so both writers must use the exact integer and
        // not the double beside it.
        EXPECT_EQ(JSON::parse(JSON::parse(text).pretty()).integer(), v);
    }
    // The exact integer is invisible to equality: 2^53 + 1 and 2^53 are the same double.
    EXPECT_EQ(JSON(qint64(9007199254740993LL)), JSON(9007199254740992.0));
}

TEST(JSON, IntegerReadsOnlyIntegralNumbersInRange)
{
    struct Case {
        const char* input;
        std::optional<qint64> integer;
    };
    // What counts is the value, not the spelling: -3E2 reads as -300, while 1e-1 has a fraction
    // and gives nothing. The range ends are exact: 9223372036854775807 fits and one more doesn't,
    // though both round to the same double, so a range test made on the double alone couldn't tell
    // them apart. Strings, booleans and null aren't converted.
    const Case cases[] = {
        {"1", 1},
        {"1.0", 1},
        {"1e0", 1},
        {"-3E2", -300},
        {"1.5", std::nullopt},
        {"1e-1", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"1e19", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.input).integer(), c.integer) << c.input;
}

TEST(JSON, WritersEscapeSlashAndControlCharacters)
{
    EXPECT_EQ(compact(JSON(QStringLiteral("a/b"))), R"("a\/b")");
    EXPECT_EQ(compact(JSON(QString::fromUtf8("\"\\\b\f\n\r\t\x01\x1f é 😀"))),
              "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f é 😀\"");
    // Made from a QChar because a NUL inside a C string literal would end the text before it
    // began.
    const QString nul(QChar(0));
    EXPECT_EQ(compact(JSON(nul)), R"("\u0000")");
    // Every escape reads back to the text it came from.
    for (const QString& s : {QStringLiteral("a/b"), QString::fromUtf8("\"\\\b\f\n\r\t\x01\x7f é 😀"), nul})
        EXPECT_EQ(JSON::parse(JSON(s).data()).string(), s);
}

TEST(JSON, StringTextAppendsAtTheEndOfWhatIsWritten)
{
    struct Case {
        QString text;
        QByteArray written;
    };
    const Case cases[] = {
        {QString(), R"("")"},
        {QStringLiteral(" ~plain ASCII 09AZaz"), R"(" ~plain ASCII 09AZaz")"},
        {QString(QChar(0x7F)), QByteArray("\"\x7f\"")},
        {QString(QChar(0x1F)), R"("\u001f")"},
        {QStringLiteral("ends with /"), R"("ends with \/")"},
        {QStringLiteral("a\"b"), R"("a\"b")"},
        {QString::fromUtf8("caf\u00e9"), QByteArray("\"caf\xc3\xa9\"")},
    };
    for (const Case& c : cases) {
        // Starts with a byte already in place, so a writer that overwrote the array or started at
        // offset 0 would be caught.
        QByteArray out("[");
        veltrum::JSONText::appendString(out, c.text);
        EXPECT_EQ(out, "[" + c.written) << qPrintable(c.text);
        // The value writer and the appending function must give the same bytes for the same text.
        EXPECT_EQ(JSON(c.text).data(), c.written) << qPrintable(c.text);
    }
}

// Plain ASCII is copied in blocks of units and the rest converted as it comes: a unit that needs escaping or
// UTF-8 must be caught wherever it stands in a block or in the tail after the last whole block, and what
// follows it must go on in step. Surrogates, pairs and strays, are written as the UTF-8 conversion writes
// them, and a text of escapes only needs more room than three bytes a unit.
TEST(JSON, StringTextEscapesAUnitAtAnyPlace)
{
    struct Special {
        QString text;
        QByteArray written;
    };
    const auto unit = [](char16_t c) { return QString(QChar(c)); };
    // The units sit on the borders where the output changes length: 0x7F takes one byte and 0x80
    // two, 0x7FF takes two and 0x800 three. For stray surrogates the expected bytes come from
    // toUtf8 itself, so the writer has to agree with Qt. The last row holds 40 control characters
    // of six bytes each, 240 bytes where three per unit would allow 120.
    const Special specials[] = {
        {unit(u'"'), R"(\")"},
        {unit(u'\\'), R"(\\)"},
        {unit(u'/'), R"(\/)"},
        {unit(0x1F), R"(\u001f)"},
        {unit(0x00), R"(\u0000)"},
        {unit(0x7F), "\x7f"},
        {unit(0x80), "\xc2\x80"},
        {unit(0xE9), "\xc3\xa9"},
        {unit(0x7FF), "\xdf\xbf"},
        {unit(0x800), "\xe0\xa0\x80"},
        {unit(0x7FFF), "\xe7\xbf\xbf"},
        {unit(0x8000), "\xe8\x80\x80"},
        {unit(0xFFFD), "\xef\xbf\xbd"},
        {QString::fromUtf16(u"\U0001F600"), "\xf0\x9f\x98\x80"},
        {unit(0xD83D), unit(0xD83D).toUtf8()},
        {unit(0xDE00), unit(0xDE00).toUtf8()},
        {QString(40, QChar(0x01)), QByteArray(R"(\u0001)").repeated(40)},
    };
    // Forty ASCII units that need no escape, so that the special text alone can change how the
    // bytes are written.
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 ~!?");
    for (const Special& special : specials) {
        for (qsizetype place = 0; place < plain.size(); ++place) {
            // Replaces one unit rather than inserting, so a single-unit special keeps the length
            // at 40 while it moves from the first place to the last. What follows must still come
            // out unchanged.
            const QString text = plain.left(place) + special.text + plain.mid(place + 1);
            QByteArray out("[");
            veltrum::JSONText::appendString(out, text);
            EXPECT_EQ(out,
                      "[\"" + plain.left(place).toLatin1() + special.written + plain.mid(place + 1).toLatin1() + "\"")
                << "text " << qPrintable(special.text.toUtf8().toHex()) << " at " << place;
        }
    }
}

// Writers that make room for a text ahead rely on three bytes a unit and the quotes being enough for any
// text without escapes or surrogates; one more byte short must be refused, not overrun.
TEST(JSON, StringTextFitsInThreeBytesAUnitWithoutEscapes)
{
    const QString texts[] = {QString(),
                             QStringLiteral("plain"),
                             QString::fromUtf16(u"\u4e2d\u6587\u5b57"),
                             QString::fromUtf16(u"caf\u00e9 \u00fc\u00df"),
                             QString::fromUtf16(u"a\u07ff\u0800\uffff"),
                             QString::fromUtf16(u"\U0001F600 \U00010348")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray expected = '"' + text.toUtf8() + '"';
        // Three bytes per unit cover the worst case without escapes, and two more hold the quotes.
        // Three Chinese characters need 9 + 2 = 11 bytes, which is exactly the room given; a
        // surrogate pair needs only 4 of its 6.
        const qsizetype room = 3 * text.size() + 2;
        QByteArray out(room, Qt::Uninitialized);
        // Returns the position after the last byte written, or null when the text doesn't fit. The
        // buffer starts uninitialized, so only the part up to that position may be compared.
        char* end = veltrum::JSONText::writeString(out.data(), out.data() + room, text);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(QByteArray(out.constData(), end - out.constData()), expected);
        // Exactly the bytes needed, and one fewer.
        EXPECT_NE(veltrum::JSONText::writeString(out.data(), out.data() + expected.size(), text), nullptr);
        // Even the empty text needs two bytes for its quotes, so with room for one it must be
        // refused.
        EXPECT_EQ(veltrum::JSONText::writeString(out.data(), out.data() + expected.size() - 1, text), nullptr);
    }
    // Escapes break the estimate: eight control characters need 8 * 6 + 2 = 50 bytes and get 26,
    // so the answer must be null.
    const QString controls(8, QChar(0x01));
    QByteArray out(3 * controls.size() + 2, Qt::Uninitialized);
    EXPECT_EQ(veltrum::JSONText::writeString(out.data(), out.data() + out.size(), controls), nullptr);
}

TEST(JSON, PrettyTextIndentsTwoSpacesWithSortedKeys)
{
    // Members are listed out of order on purpose, since both writers must sort by key at each
    // level: "x" comes before "y" inside "beta" too.
    const JSON value(object({{"zeta", JSON(JSON::Array{JSON(1), JSON(QStringLiteral("a/b"))})},
                             {"alpha", JSON(JSON::Object{})},
                             {"mid", JSON(JSON::Array{})},
                             {"beta", JSON(object({{"y", JSON()}, {"x", JSON(false)}}))}}));
    // Empty arrays and objects stay on one line, and no line break follows the last brace. Code
    // that needs a final newline has to add it.
    EXPECT_EQ(value.pretty().toStdString(), "{\n"
                                            "  \"alpha\": {},\n"
                                            "  \"beta\": {\n"
                                            "    \"x\": false,\n"
                                            "    \"y\": null\n"
                                            "  },\n"
                                            "  \"mid\": [],\n"
                                            "  \"zeta\": [\n"
                                            "    1,\n"
                                            "    \"a\\/b\"\n"
                                            "  ]\n"
                                            "}");
    EXPECT_EQ(compact(value), R"({"alpha":{},"beta":{"x":false,"y":null},"mid":[],"zeta":[1,"a\/b"]})");
    EXPECT_EQ(JSON::parse(value.pretty()), value);
}

TEST(JSON, NonFiniteNumbersAreNotWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One bad number at the root, one below two objects and an array, and one directly in an
    // array. In the second value the sound member "ok" must not appear in the path.
    const JSON values[] = {
        JSON(nan),
        JSON(object({{"ok", JSON(1)}, {"a", JSON(object({{"b", JSON(JSON::Array{JSON(1), JSON(inf)})}}))}})),
        JSON(JSON::Array{JSON(-inf)}),
    };
    // Names are joined by dots, indexes stand in brackets, and a bad number at the root has an
    // empty path.
    const char* paths[] = {"", "a.b[1]", "[0]"};
    for (int i = 0; i < 3; ++i) {
        for (bool pretty : {false, true}) {
            try {
                // Only the exception matters, so the text is dropped. Both writers must refuse and
                // report the same path, whichever form was asked for.
                pretty ? values[i].pretty() : values[i].data();
                ADD_FAILURE() << "written: " << i;
            } catch (const JSONError& e) {
                EXPECT_EQ(e.kind(), JSONError::Kind::nonFiniteNumber);
                EXPECT_EQ(e.path().toStdString(), paths[i]);
            }
        }
    }
}

TEST(JSON, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString precomposed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    // Identical is stricter: the same value written the same way.
    struct Case {
        JSON a, b;
        bool equal;
        bool identical;
    };
    // Equality follows the numeric value and canonical Unicode equivalence, for keys as well as
    // strings. Identity also separates 0 from -0, the integer 1 from the double 1.0, and composed
    // from decomposed text, yet takes NaN as identical to NaN. The order of members matters to
    // neither, while the order of array elements does. The row with null under "a" and under "b"
    // has equal sizes, so a lookup that read a missing key as null would wrongly pass it.
    const Case cases[] = {
        {JSON(0.0), JSON(-0.0), true, false},
        {JSON(nan), JSON(nan), false, true},
        {JSON(1), JSON(1.0), true, false},
        {JSON(1), JSON(true), false, false},
        {JSON(QStringLiteral("1")), JSON(1), false, false},
        {JSON(precomposed), JSON(decomposed), true, false},
        {JSON(QStringLiteral("a")), JSON(QStringLiteral("A")), false, false},
        {JSON(QStringLiteral("a")), JSON(QStringLiteral("a")), true, true},
        {JSON(), JSON(), true, true},
        {JSON(), JSON(false), false, false},
        {JSON(JSON::Array{JSON(1), JSON(2)}), JSON(JSON::Array{JSON(2), JSON(1)}), false, false},
        {JSON(JSON::Array{JSON(1)}), JSON(JSON::Array{JSON(1), JSON()}), false, false},
        {parse(R"({"a":1,"b":[true]})"), parse(R"({"b":[true],"a":1.0})"), true, false},
        {parse(R"({"a":1,"b":[true]})"), parse(R"({"b":[true],"a":1})"), true, true},
        {parse(R"({"a":null})"), parse(R"({})"), false, false},
        {parse(R"({"a":null})"), parse(R"({"b":null})"), false, false},
        {JSON(object({{"k", JSON(precomposed)}})), JSON(object({{"k", JSON(decomposed)}})), true, false},
        {JSON(JSON::Object{{precomposed, JSON(1)}}), JSON(JSON::Object{{decomposed, JSON(1)}}), true, false},
        {JSON(JSON::Object{{precomposed, JSON(1)}}), JSON(JSON::Object{{decomposed, JSON(2)}}), false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
        // Both relations are tried with the sides swapped, because a comparison that walks only
        // the left object's members could miss a difference on the right.
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << i;
        EXPECT_EQ(JSON::identical(cases[i].a, cases[i].b), cases[i].identical) << i;
        EXPECT_EQ(JSON::identical(cases[i].b, cases[i].a), cases[i].identical) << i;
    }
}

TEST(JSON, ParserRefusesWhatIsNotStrictJSON)
{
    // Each text must fail as a whole: a valid value followed by anything but white space is
    // refused too. Raw bytes must be well-formed UTF-8, escaped surrogates must form a high-low
    // pair, and keys may not repeat. The last entry nests 513 arrays, one more than the limit.
    const QByteArray bad[] = {
        "",
        " ",
        "[1,]",
        R"({"a":1,})",
        "[1 2]",
        R"({"a" 1})",
        R"({a:1})",
        "{'a':1}",
        "[1] [2]",
        "1 x",
        "// c\n1",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "0x10",
        "NaN",
        "Infinity",
        "1e400",
        "-1e400",
        "tru",
        "nul",
        "True",
        R"("abc)",
        "\"a\tb\"",
        "\"a\nb\"",
        R"("\x41")",
        R"("\u12")",
        R"("\ud800")",
        R"("\ud800x")",
        R"("\ud800\u0041")",
        R"("\udc00\ud800")",
        "\"\xff\"",
        "\"\xc0\xaf\"",         // overlong "/"
        "\"\xed\xa0\x80\"",     // encoded surrogate
        "\"\xf4\x90\x80\x80\"", // beyond U+10FFFF
        "\"\xe2\x82\"",         // truncated sequence
        R"({"a":1,"a":2})",     // duplicate key
        QByteArray("[1]\0", 4), // trailing NUL
        "\xef\xbb\xbf",         // only a byte order mark
        QByteArray(513, '[') + QByteArray(513, ']'),
    };
    for (const QByteArray& text : bad) {
        try {
            JSON::parse(text);
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const JSONError& e) {
            // Duplicate keys, excess depth and numbers too large for a double are reported with
            // the same kind as broken grammar, so callers can't tell them apart by kind.
            EXPECT_EQ(e.kind(), JSONError::Kind::syntax) << text.toStdString();
        }
    }
}

TEST(JSON, ParserAcceptsTheEdgesOfTheGrammar)
{
    EXPECT_EQ(parse(" \t\r\n1 \n"), JSON(1));
    // One byte order mark is skipped when a value follows it; alone it is refused like an empty
    // text.
    EXPECT_EQ(parse("\xef\xbb\xbf{}"), JSON(JSON::Object{}));
    // The two surrogate escapes join into one emoji, and the escaped slash reads back as a plain
    // one.
    EXPECT_EQ(parse(R"("\u00e9\ud83d\ude00\/")").string(), QString::fromUtf8("é😀/"));
    EXPECT_EQ(parse("\"\xf0\x9f\x98\x80\"").string(), QString::fromUtf8("😀"));
    // An empty key is legal, and a null QString finds it because Qt compares null and empty
    // strings as equal.
    EXPECT_EQ(parse(R"({"":0})")[QString()], JSON(0));
    // 512 open arrays are the deepest nesting accepted; one more is in the list of refused texts.
    const QByteArray deepest = QByteArray(512, '[') + QByteArray(512, ']');
    EXPECT_EQ(JSON::parse(deepest).type(), JSON::Type::array);
}

TEST(JSON, SyntaxErrorsNameTheByteOffset)
{
    try {
        // Offsets count from 0: the bracket stands at byte 5, the second comma at 9, and the brace
        // that can't start an element at 10.
        parse(R"({"a":[1,2,}])");
        FAIL();
    } catch (const JSONError& e) {
        EXPECT_TRUE(e.detail().contains(QStringLiteral("byte 10"))) << e.detail().toStdString();
        EXPECT_FALSE(e.description().isEmpty());
    }
}
