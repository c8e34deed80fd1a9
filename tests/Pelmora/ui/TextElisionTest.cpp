/*
 * Checks that long texts are shortened to a number of lines with an ellipsis in the middle or at
 * the end. Each result is measured again with lineCount(), using the same font and width as the
 * cut, since another font would break the lines elsewhere. Texts that already fit must come back
 * unchanged, and a cut must fall between whole characters as a reader sees them.
 */
#include "ui/TextElision.h"

#include <QFont>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

const QChar ellipsis(0x2026);

QFont font13()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    return font;
}

// The text must contain an ellipsis, which the caller asserts first. If a cut fell between "e" and
// its accent, the accent would attach to the ellipsis, and the position after it would no longer
// be a boundary.
bool splitsACluster(const QString& text)
{
    // Every position next to the ellipsis must be a grapheme boundary of the shortened text.
    const qsizetype at = text.indexOf(ellipsis);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const bool before = finder.isAtBoundary();
    finder.setPosition(at + 1);
    return !(before && finder.isAtBoundary());
}

} // namespace

TEST(TextElision, ShortensLongTextsToTheirLinesAndKeepsShortOnes)
{
    const QFont font = font13();
    const QString sentence = QStringLiteral("Deleted task “Call the plumber about the dripping kitchen tap before the "
                                            "weekend, and ask about the bathroom too”.");
    struct Case {
        const char* name;
        QString text;
        qreal width;
        Qt::TextElideMode mode;
        bool shortened;
    };
    // The same sentence fits two lines at 460 pixels but not at 200, so the width alone decides.
    // The last two texts have no spaces, so they can only be broken inside the run.
    const Case cases[] = {
        {"short text stays", QStringLiteral("Deleted task “Milk”."), 300, Qt::ElideMiddle, false},
        {"two lines that fit stay", sentence, 460, Qt::ElideMiddle, false},
        {"middle cut", sentence, 200, Qt::ElideMiddle, true},
        {"end cut", sentence, 200, Qt::ElideRight, true},
        {"one long word wraps anywhere", QString(300, QLatin1Char('x')), 200, Qt::ElideMiddle, true},
        {"text without spaces (Chinese)", QString(120, QChar(0x4EFB)), 200, Qt::ElideMiddle, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = TextElision::elided(c.text, font, c.width, 2, c.mode);
        EXPECT_LE(TextElision::lineCount(shown, font, c.width), 2);
        if (!c.shortened) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        ASSERT_TRUE(shown.contains(ellipsis));
        EXPECT_LT(shown.size(), c.text.size());
        // As much as fits: the cut text fills both lines.
        EXPECT_EQ(TextElision::lineCount(shown, font, c.width), 2);
        if (c.mode == Qt::ElideMiddle) {
            // A middle cut keeps both ends of the text, so the first and last characters must
            // survive.
            EXPECT_EQ(shown.front(), c.text.front());
            EXPECT_EQ(shown.back(), c.text.back());
            EXPECT_FALSE(shown.endsWith(ellipsis));
        } else {
            EXPECT_TRUE(shown.endsWith(ellipsis));
        }
    }
}

TEST(TextElision, NeverCutsThroughACharacter)
{
    const QFont font = font13();
    // A family emoji (one cluster of seven code units) and letters with combining accents.
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 ");
    // Several widths move the cut to different places in the repeating pattern, so that it meets
    // both the emoji and the accents.
    for (qreal width : {120.0, 150.0, 181.0, 230.0}) {
        const QString shown = TextElision::elided(text, font, width, 2, Qt::ElideMiddle);
        ASSERT_TRUE(shown.contains(ellipsis)) << width;
        EXPECT_FALSE(splitsACluster(shown)) << width;
    }
}
