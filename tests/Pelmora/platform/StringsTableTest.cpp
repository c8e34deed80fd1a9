/*
 * Checks the parser for tables of quoted "key" = "value"; pairs. Parsing takes a whole byte array
 * and returns a table that offers lookup by key as well as the entries in file order with their
 * line numbers. Repeated keys are accepted and listed, while malformed input throws an error
 * carrying the line, which the last test compares case by case.
 */
#include "platform/StringsTable.h"

#include <gtest/gtest.h>

using pelmora::StringsTable;
using pelmora::StringsTableError;

namespace {

// Turns a missing key into a visible marker, so a failed comparison shows that the entry was
// absent rather than empty.
QString value(const StringsTable& table, const QString& key)
{
    return table.value(key).value_or(QStringLiteral("<missing>"));
}

} // namespace

TEST(StringsTable, ReadsEntriesCommentsAndEscapes)
{
    // Covers both cases of hex digits, an escaped quote next to a raw UTF-8 one, and a surrogate
    // pair: D83D and DE00 combine to U+1F600. The last entry has an empty key and ends without a
    // newline.
    const QByteArray text = "\xEF\xBB\xBF" // byte-order mark
                            "/* A block comment\n   over two lines with \"quotes\" = ; */\n"
                            "// A line comment \"x\" = \"y\";\n"
                            "\"Today\" = \"Heute\";\n"
                            "\"Say \\\"hi\\\"\"=\"Sag \\\"hallo\\\"\" ; // trailing comment\n"
                            "\"Back\\\\slash\" = \"Line\\nbreak\\tTab\\rReturn\";\n"
                            "\"Saved on this Mac\"\n   =\n   \"Saved on this computer\";\n"
                            "\"Quotes \\U201Cx\\U201D\" = \"\\U201c\xE2\x80\x9D \\UD83D\\UDE00\";\n"
                            "\"\" = \"empty key\";";
    StringsTable table = StringsTable::parse(text);
    EXPECT_EQ(table.size(), 6);
    EXPECT_EQ(value(table, QStringLiteral("Today")), QStringLiteral("Heute"));
    EXPECT_EQ(value(table, QStringLiteral("Say \"hi\"")), QStringLiteral("Sag \"hallo\""));
    EXPECT_EQ(value(table, QStringLiteral("Back\\slash")), QStringLiteral("Line\nbreak\tTab\rReturn"));
    EXPECT_EQ(value(table, QStringLiteral("Saved on this Mac")), QStringLiteral("Saved on this computer"));
    EXPECT_EQ(value(table, QStringLiteral("Quotes \u201Cx\u201D")),
              QStringLiteral("\u201C\u201D ") + QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(value(table, QString()), QStringLiteral("empty key"));
    // Lookup is case-sensitive: "Today" exists, "today" does not.
    EXPECT_FALSE(table.value(QStringLiteral("today")));
    ASSERT_EQ(table.entries().size(), 6);
    EXPECT_EQ(table.entries().at(0).line, 4);
    EXPECT_EQ(table.entries().at(3).line, 7);
}

TEST(StringsTable, EmptyAndCommentOnlyTablesHaveNoEntries)
{
    EXPECT_EQ(StringsTable::parse("").size(), 0);
    EXPECT_EQ(StringsTable::parse("\xEF\xBB\xBF  /* nothing */ // yet\n").size(), 0);
}

TEST(StringsTable, DuplicateKeysAreReportedAndTheLastWins)
{
    StringsTable table = StringsTable::parse("\"a\" = \"1\";\n\"b\" = \"2\";\n\"a\" = \"3\";\n");
    EXPECT_EQ(table.duplicateKeys(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(value(table, QStringLiteral("a")), QStringLiteral("3"));
    // Entries keep both occurrences of "a", so this counts three although lookup knows two keys.
    EXPECT_EQ(table.entries().size(), 3);
}

TEST(StringsTable, MalformedTablesAreRefusedWithTheirLine)
{
    struct Case {
        const char* name;
        QByteArray text;
        int line;
    };
    const Case cases[] = {
        {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", 3},
        {"missing equals", "\"a\" \"1\";", 1},
        {"unquoted key", "\n\na = \"1\";", 3},
        {"unterminated text", "\"a\" = \"1\";\n\"b\" = \"2;\n", 2},
        {"unterminated comment", "\"a\" = \"1\";\n/* open", 2},
        {"unknown escape", "\"a\" = \"\\x41\";", 1},
        {"short unicode escape", "\"a\" = \"\\U12\";", 1},
        {"lone high surrogate", "\"a\" = \"\\UD83Dx\";", 1},
        {"lone low surrogate", "\"a\" = \"\\UDE00\";", 1},
        {"key without value", "\"a\";", 1},
        {"invalid UTF-8", "\"a\" = \"\xC3\x28\";", 1},
        {"UTF-16 table", QByteArray("\xFF\xFE\"\0a\0\"\0", 8), 1},
        {"single slash", "/ \"a\" = \"1\";", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StringsTable::parse(c.text);
            // Reached only if parsing returned normally, which is a failure for each of these
            // inputs.
            ADD_FAILURE() << "parsed";
        } catch (const StringsTableError& error) {
            EXPECT_EQ(error.line(), c.line) << error.description().toStdString();
        }
    }
}
