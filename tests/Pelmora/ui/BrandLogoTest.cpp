/*
 * Tests the brand mark from loading to pixels. Images are read from a temporary folder, then logos
 * are painted into a transparent square and the result is examined pixel by pixel, both with an
 * image and with the amber check drawn when there is none.
 */
#include "ui/BrandLogo.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelmora;
using pelmora::test::TempDir;

namespace {

// Counts the pixels of roughly the fallback's amber, and where they lie.
struct AmberPixels {
    int count = 0;
    // Stays a null rectangle until the first hit; uniting with a null rectangle gives just the
    // other one, so no special first step is needed.
    QRect bounds;
};

AmberPixels amberIn(const QImage& image)
{
    AmberPixels found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lets through green from 161 to 191, red above 235 and blue below 24. The alpha limit
            // skips faint edge pixels, whose colour is unreliable.
            if (c.alpha() > 100 && c.red() > 235 && qAbs(c.green() - 176) < 16 && c.blue() < 24) {
                ++found.count;
                found.bounds |= QRect(x, y, 1, 1);
            }
        }
    return found;
}

QImage drawn(const BrandLogo& logo, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before alpha can show what
    // was painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    logo.paint(painter, QPointF(side / 2.0, side / 2.0));
    painter.end();
    return image;
}

} // namespace

TEST(BrandLogo, LoadsTheMarkOnlyFromARealImage)
{
    TempDir folder;
    EXPECT_FALSE(BrandLogo::loadImage(folder.path()).has_value()) << "no file";

    folder.write(QStringLiteral("BrandMark.png"), QByteArrayLiteral("this is not a picture"));
    EXPECT_FALSE(BrandLogo::loadImage(folder.path()).has_value()) << "not an image";

    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    // Overwrites the unreadable file under the same name, so now only the content differs.
    ASSERT_TRUE(wide.save(folder.file(QStringLiteral("BrandMark.png")), "PNG"));
    const std::optional<QImage> loaded = BrandLogo::loadImage(folder.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(200, 100));

    // The application's own mark is there and square.
    ASSERT_TRUE(BrandLogo::sharedImage().has_value());
    EXPECT_EQ(BrandLogo::sharedImage()->width(), BrandLogo::sharedImage()->height());
}

TEST(BrandLogo, NonSquareImageIsFittedWithoutDistortion)
{
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    const BrandLogo logo(wide, 28);
    // The wider side sets the scale: 28 / 200 = 0.14, so the height is 100 * 0.14 = 14, and (28 -
    // 14) / 2 = 7 px stay free above and below.
    EXPECT_EQ(logo.drawnRect(QPointF(0, 0)), QRectF(0, 7, 28, 14));

    const QImage image = drawn(logo, 28);
    EXPECT_EQ(image.pixelColor(14, 14), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(14, 3).alpha(), 0) << "above the fitted image stays clear";
    EXPECT_EQ(image.pixelColor(14, 24).alpha(), 0) << "below the fitted image stays clear";
}

TEST(BrandLogo, WithoutAnImageDrawsTheAmberCheckInset)
{
    const BrandLogo logo(std::nullopt, 28);
    EXPECT_EQ(logo.drawnRect(QPointF(0, 0)), QRectF(5, 5, 18, 18));

    const AmberPixels amber = amberIn(drawn(logo, 28));
    // A thin stroke at this size: a handful of solid pixels, all inside the inset.
    EXPECT_GT(amber.count, 8);
    EXPECT_TRUE(QRect(5, 5, 18, 18).contains(amber.bounds)) << "the check keeps 5 px of inset at size 28";

    // The same proportion at the cover's size.
    const BrandLogo large(std::nullopt, 112);
    // 112 is four times 28, so the inset grows from 5 to 20 and the side from 18 to 72.
    EXPECT_EQ(large.drawnRect(QPointF(0, 0)), QRectF(20, 20, 72, 72));
}
