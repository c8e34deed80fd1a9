/*
 * Checks that names are cut to the storage limit, which counts Unicode scalars, without splitting
 * a character from its marks. One test calls the clamp directly with a table of texts. The other
 * sets the validator on a line edit and covers text inserted in one piece as well as single keys.
 */
#include "tags/TagNameLimit.h"
#include "storage/StorageLimits.h"
#include "support/Text.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Text::graphemeCount;
using veltrum::Text::scalarCount;

namespace {

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(TagNameLimit, ClampsToTheStorageLimitAtAGraphemeBoundary)
{
    // The table spells out its counts for a limit of 128, so they must be worked out again if the
    // constant changes.
    const qsizetype limit = veltrum::StorageLimits::nameScalars;
    const QString accent = QStringLiteral("e\u0301");             // 2 scalars, 1 grapheme
    const QString twoMarks = QStringLiteral("e\u0301\u0302");     // 3 scalars, 1 grapheme
    const QString astral = QString::fromUtf8("\xF0\x9F\x8D\x8E"); // 1 scalar, 2 UTF-16 units
    // Fifty letters with two marks are 150 scalars. 42 whole clusters take 126, and a 43rd would
    // need 129, so the result stops two short of the limit.
    const struct {
        const char* name;
        QString text;
        qsizetype scalars;
        qsizetype graphemes;
    } cases[] = {
        {"fits as it is", repeated(QStringLiteral("a"), 128), 128, 128},
        {"plain letters cut at the limit", repeated(QStringLiteral("a"), 200), 128, 128},
        {"accents stay with their letter", repeated(accent, 70), 128, 64},
        {"a cluster that would straddle the limit goes whole", repeated(twoMarks, 50), 126, 42},
        {"scalars, not UTF-16 units, count", repeated(astral, 128), 128, 128},
        {"astral characters beyond the limit", repeated(astral, 130), 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = TagNameLimit::clamped(c.text);
        EXPECT_TRUE(c.text.startsWith(result));
        EXPECT_EQ(scalarCount(result), c.scalars);
        EXPECT_EQ(graphemeCount(result), c.graphemes);
        EXPECT_LE(scalarCount(result), limit);
    }
}

TEST(TagNameLimit, AFieldKeepsWhatIsPastedWithinTheLimit)
{
    QLineEdit field;
    field.setValidator(new TagNameValidator(&field));
    field.show();
    field.setFocus();
    // Inserts 150 scalars in one step, as pasting does. The part that fits must be kept, not the
    // whole insertion rejected.
    field.insert(repeated(QStringLiteral("e\u0301\u0302"), 50));
    EXPECT_EQ(scalarCount(field.text()), 126);
    EXPECT_EQ(field.cursorPosition(), field.text().size());
    EXPECT_TRUE(field.hasAcceptableInput()) << "Return still submits";

    // Typing on keeps only what still fits; a field below the limit takes what is typed.
    QTest::keyClicks(&field, QStringLiteral("xyz"));
    EXPECT_EQ(scalarCount(field.text()), 128);
    field.clear();
    QTest::keyClicks(&field, QStringLiteral("Home"));
    EXPECT_EQ(field.text(), QStringLiteral("Home"));
}
