/*
 * Checks how printf-style placeholders in a text are filled, both from a list of FormatArgument
 * values and through the variadic L10n::format. A placeholder takes the next argument in order, or
 * the one its n$ position names, and one with no argument to take stays in the text as written.
 * The last test compares the placeholder lists of two texts, which tells whether a translation
 * uses the same arguments as its key.
 */
#include "platform/FormatString.h"
#include "platform/L10n.h"

#include <gtest/gtest.h>

using pelmora::FormatArgument;
namespace FormatString = pelmora::FormatString;

TEST(FormatString, FillsEachFormOfPlaceholder)
{
    struct Case {
        QString text;
        QList<FormatArgument> arguments;
        QString expected;
    };
    const QString name = QStringLiteral("Work");
    // The width counts the sign: -5 under %03d gives -05, not -005. A minus flag pads on the
    // right, so 5 under %-3d is followed by two spaces.
    const Case cases[] = {
        {QStringLiteral("No project \u201C%@\u201D."), {name}, QStringLiteral("No project \u201CWork\u201D.")},
        {QStringLiteral("%d / %ld / %lld / %i / %u"),
         {1, qint64(-2), qint64(1234567890123), 4, 5u},
         QStringLiteral("1 / -2 / 1234567890123 / 4 / 5")},
        {QStringLiteral("%02d:%02d"), {7, 30}, QStringLiteral("07:30")},
        {QStringLiteral("%04d|%3d|%-3d|%03d"), {42, 5, 5, -5}, QStringLiteral("0042|  5|5  |-05")},
        {QStringLiteral("%@ of %@"), {12, QStringLiteral("x")}, QStringLiteral("12 of x")},
        {QStringLiteral("100%% of %lld%%"), {3}, QStringLiteral("100% of 3%")},
        {QStringLiteral("%2$@ \u306E %1$@"), {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("B \u306E A")},
        {QStringLiteral("%2$lld of %1$lld, %1$lld again"), {5, 9}, QStringLiteral("9 of 5, 5 again")},
        // Integers are plain ASCII digits without grouping.
        {QStringLiteral("%lld tasks"), {1234567}, QStringLiteral("1234567 tasks")},
        // Inserted text is never scanned for placeholders again.
        {QStringLiteral("%@ and %@"),
         {QStringLiteral("%@ 100%"), QStringLiteral("b")},
         QStringLiteral("%@ 100% and b")},
        // Not placeholders of ours: left as written.
        {QStringLiteral("%s %f %x % %"), {1, 2, 3}, QStringLiteral("%s %f %x % %")},
        {QStringLiteral("50%"), {}, QStringLiteral("50%")},
        {QStringLiteral("{count} left"), {3}, QStringLiteral("{count} left")},
    };
    for (const Case& c : cases) {
        // The cases share one EXPECT_EQ, so the trace tells which text failed.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FormatString::format(c.text, c.arguments), c.expected);
    }
}

TEST(FormatString, NeverReadsPastTheArguments)
{
    EXPECT_EQ(FormatString::format(QStringLiteral("%@ and %@"), {QStringLiteral("one")}), QStringLiteral("one and %@"));
    EXPECT_EQ(FormatString::format(QStringLiteral("%lld tasks"), {}), QStringLiteral("%lld tasks"));
    // Position 3 of two arguments stays as written, yet %1$@ after it is still filled: one missing
    // argument does not end the formatting.
    EXPECT_EQ(FormatString::format(QStringLiteral("%3$@ %1$@"), {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("%3$@ a"));
    // Positions count from 1, so 0 is as much out of range as 100.
    EXPECT_EQ(FormatString::format(QStringLiteral("%0$@ %100$@"), {QStringLiteral("a")}),
              QStringLiteral("%0$@ %100$@"));
}

TEST(FormatString, TheVariadicFormTakesTextsAndIntegers)
{
    // Qt containers give their size as qsizetype, so a count must be accepted without a cast.
    qsizetype count = 3;
    EXPECT_EQ(pelmora::L10n::format(QStringLiteral("Exported %lld tasks to %@."), count, QStringLiteral("f.json")),
              QStringLiteral("Exported 3 tasks to f.json."));
    EXPECT_EQ(pelmora::L10n::format(QStringLiteral("%@"), u"text"), QStringLiteral("text"));
}

TEST(FormatString, PlaceholdersCompareTranslationsWithTheirKeys)
{
    using FormatString::placeholders;
    const QString key = QStringLiteral("Imported %lld tasks from %@.");
    EXPECT_EQ(placeholders(key), placeholders(QStringLiteral("Importadas %lld tareas de %@.")));
    // The numbered form matches although the order in the text is swapped, because %lld is still
    // argument 1 and %@ argument 2. Without the numbers, as in the next check, %@ would take the
    // count.
    EXPECT_EQ(placeholders(key), placeholders(QStringLiteral("%2$@ \u304B\u3089 %1$lld \u4EF6")));
    EXPECT_NE(placeholders(key), placeholders(QStringLiteral("%@ \u304B\u3089 %lld \u4EF6")));
    EXPECT_NE(placeholders(key), placeholders(QStringLiteral("Importadas %lld tareas.")));
    // The length modifier is part of the comparison, so %d does not match %lld.
    EXPECT_NE(placeholders(key), placeholders(QStringLiteral("Importadas %d tareas de %@.")));
    EXPECT_EQ(placeholders(QStringLiteral("100%% done")), QStringList{});
    // Named placeholders are listed here although format leaves them as written, so a renamed one
    // shows up as a difference.
    EXPECT_EQ(placeholders(QStringLiteral("{count} to sync")), QStringList{QStringLiteral("{count}")});
    EXPECT_NE(placeholders(QStringLiteral("{count} to sync")), placeholders(QStringLiteral("{n} to sync")));
    // An entry is the argument position, a colon and the conversion with its flags and width. The
    // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(placeholders(QStringLiteral("%02d:%02d")),
              (QStringList{QStringLiteral("1:02d"), QStringLiteral("2:02d")}));
}
