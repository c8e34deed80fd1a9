/*
 * Checks that the icon table draws usable images and that symbol names written in the program's
 * sources exist in it. The drawing tests render icons, then inspect pixels, sizes, cache entries
 * and warnings. The source check reads the code as text, collects literals that look like symbol
 * names and looks each one up, so a misspelt name fails here and not as an empty spot in a window.
 * The icon cache is shared between tests, so the test that counts its entries empties it first.
 */
#include "ui/Icons.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// How many pixels the shape covers, and whether every clearly covered one has the colour.
struct Coverage {
    int covered = 0;
    int offColour = 0;
};

// Fully transparent pixels are background and count for nothing. Any other pixel counts as
// covered, but its colour is judged only from an alpha of 128 up, with a difference of up to 3
// allowed per channel. A red of 0x85 (133) thus accepts 130 to 136.
Coverage coverageOf(const QImage& image, const QColor& colour)
{
    Coverage result;
    // This format stores colours without premultiplied alpha, so a half-transparent pixel can be
    // compared directly with the requested colour.
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb p = straight.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            ++result.covered;
            // Faint edge pixels lose precision to premultiplication; judge the solid ones.
            if (qAlpha(p) >= 128 && (qAbs(qRed(p) - colour.red()) > 3 || qAbs(qGreen(p) - colour.green()) > 3 ||
                                     qAbs(qBlue(p) - colour.blue()) > 3))
                ++result.offColour;
        }
    }
    return result;
}

// Symbol-shaped literals ("sun.max", "tray") on lines that call Icons or name a symbol.
QStringList symbolLiterals(const QString& source)
{
    // The search goes line by line and ignores case, so a variable named headerSymbol counts as a
    // mention. A literal placed on a different line from its mention is not found.
    static const QRegularExpression mention(QStringLiteral("Icons::|symbol"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Accepts lower-case words and digits joined by dots, between plain quotes. Text with spaces,
    // capitals, hyphens or percent signs does not match, which keeps most messages out.
    static const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)*)\""));
    QStringList found;
    for (const QString& line : source.split(u'\n')) {
        if (!mention.match(line).hasMatch())
            continue;
        for (auto it = literal.globalMatch(line); it.hasNext();)
            found.append(it.next().captured(1));
    }
    return found;
}

} // namespace

TEST(Icons, EveryTableEntryRendersInItsColour)
{
    const QStringList names = Icons::symbolNames();
    EXPECT_GE(names.size(), 50);
    // A set drops duplicates, so a smaller size than the list means a repeated name.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "no name twice";
    // One dark and one light colour, so an icon with a fixed colour of its own cannot pass for
    // both.
    for (const QColor& colour : {QColor(0x85, 0x65, 0x03), QColor(0xF7, 0xF2, 0xE6)}) {
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            const QImage image = Icons::image(name, 16, colour);
            // Stops the test at a missing image, since the pixel checks below would only add
            // misleading failures.
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(16, 16));
            const Coverage coverage = coverageOf(image, colour);
            EXPECT_GE(coverage.covered, 12) << "an empty or nearly empty drawing";
            EXPECT_LT(coverage.covered, 16 * 16) << "the background must stay transparent";
            EXPECT_EQ(coverage.offColour, 0);
        }
    }
}

TEST(Icons, RendersAtThePixelRatioAndCaches)
{
    // Earlier tests may have filled the cache; the counts below only hold from an empty one.
    Icons::clearCache();
    const QImage sharp = Icons::image(QStringLiteral("tray"), 16, Qt::black, 2.0);
    // 16 logical pixels at a ratio of 2.0 make 32 real ones.
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(Icons::cacheSize(), 1);
    const QImage again = Icons::image(QStringLiteral("tray"), 16, Qt::black, 2.0);
    // Copies of a QImage that share their data have the same cache key, while a fresh rendering
    // would get a new one.
    EXPECT_EQ(again.cacheKey(), sharp.cacheKey()) << "the second lookup is the cached image";
    const QImage otherColour = Icons::image(QStringLiteral("tray"), 16, Qt::red, 2.0);
    EXPECT_NE(otherColour.cacheKey(), sharp.cacheKey());
    EXPECT_EQ(Icons::cacheSize(), 2);

    QWidget widget;
    // The size is compared in logical pixels, so the check holds whatever the pixel ratio of the
    // screen is.
    EXPECT_EQ(Icons::pixmap(QStringLiteral("tray"), 20, Qt::black, &widget).deviceIndependentSize(), QSizeF(20, 20));
    EXPECT_TRUE(Icons::image(QStringLiteral("tray"), 0, Qt::black).isNull());
}

namespace {
// A Qt message handler is a plain function without a context argument, so the collected texts have
// to live outside the test.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}
} // namespace

TEST(Icons, UnknownNameGivesAnEmptyImageAndWarnsOnce)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const QImage first = Icons::image(QStringLiteral("no.such.symbol"), 16, Qt::black);
    // A different size, so the single warning expected below shows that it is given once per name
    // and not once per size.
    const QImage second = Icons::image(QStringLiteral("no.such.symbol"), 24, Qt::black);
    // Put back before the checks, so that messages from here on are no longer collected.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(Icons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Icons::fileName(QStringLiteral("no.such.symbol")).isEmpty());
}

TEST(Icons, LicenceTravelsWithTheIcons)
{
    QFile licence(Icons::folder() + QStringLiteral("/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QByteArray text = licence.readAll();
    EXPECT_TRUE(text.contains("MIT License"));
    EXPECT_TRUE(text.contains("Permission is hereby granted, free of charge"));
    EXPECT_EQ(Icons::fileName(QStringLiteral("checkmark.circle.fill")), QStringLiteral("filled/circle-check.svg"));
}

TEST(IconsSourceCheck, FindsSymbolLiteralsOnSymbolLines)
{
    // The first three lines each give one name. The fourth has a literal of the right shape but no
    // mention, and the fifth has a mention but no literal of that shape, so both give nothing.
    const QString sample = QStringLiteral("paint(Icons::image(QStringLiteral(\"sun.max\"), 16, ink));\n"
                                          "const QString symbol = u\"tray\"_s; // header symbol\n"
                                          "{ListSelection::today, \"no.such.symbol\"}, // symbol of the row\n"
                                          "setObjectName(QStringLiteral(\"not.an.icon.line\"));\n"
                                          "qWarning(\"Icons: no symbol named \\\"%s\\\"\");\n");
    EXPECT_EQ(symbolLiterals(sample),
              (QStringList{QStringLiteral("sun.max"), QStringLiteral("tray"), QStringLiteral("no.such.symbol")}));
}

TEST(IconsSourceCheck, EverySymbolNamedInTheSourcesIsInTheTable)
{
    // The source folder comes in as a string macro at build time and is joined to the rest by
    // literal concatenation.
    const QString root = QStringLiteral(PELMORA_SOURCE_DIR "/Pelmora");
    int files = 0;
    QStringList unknown;
    for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++files;
        for (const QString& name : symbolLiterals(QString::fromUtf8(file.readAll()))) {
            // Unknown names are collected with their relative file path and reported together at
            // the end, so one run shows all of them.
            if (!Icons::contains(name))
                unknown.append(file.fileName().mid(root.size() + 1) + QStringLiteral(": ") + name);
        }
    }
    // A wrong folder would yield no files and therefore no unknown names; this keeps such an empty
    // scan from passing.
    EXPECT_GT(files, 10);
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u'\n').toStdString();
}
