/*
 * Checks the fonts behind the text styles. Sizes are set in pixels, and the family comes from the
 * application's font at the time of the call. Weight and slant must come from the style or the
 * caller, whatever the application font has.
 */
#include "ui/TextStyle.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace pelmora;

TEST(TextStyles, SizesAreLogicalPixelsOnTheInterfaceFont)
{
    struct Case {
        TextStyle style;
        int pixels;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {TextStyle::largeTitle, 26, QFont::Normal}, {TextStyle::title, 22, QFont::Normal},
        {TextStyle::title2, 17, QFont::Normal},     {TextStyle::title3, 15, QFont::Normal},
        {TextStyle::headline, 13, QFont::DemiBold}, {TextStyle::body, 13, QFont::Normal},
        {TextStyle::callout, 12, QFont::Normal},    {TextStyle::subheadline, 11, QFont::Normal},
        {TextStyle::footnote, 10, QFont::Normal},   {TextStyle::caption, 10, QFont::Normal},
        {TextStyle::caption2, 10, QFont::Normal},
    };
    for (const Case& c : cases) {
        const QFont font = TextStyles::font(c.style);
        EXPECT_EQ(font.pixelSize(), c.pixels) << int(c.style);
        // Qt reports -1 here when a font's size was set in pixels.
        EXPECT_EQ(font.pointSize(), -1) << "never a point size";
        EXPECT_EQ(font.weight(), c.weight) << int(c.style);
        EXPECT_EQ(font.family(), QApplication::font().family());
    }
}

TEST(TextStyles, SystemFontTakesTheCallersSizeAndWeightOnly)
{
    const QFont previous = QApplication::font();
    // An application font that differs in weight, slant and size, so anything wrongly inherited
    // shows up in the result.
    QFont boldItalic = previous;
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
    boldItalic.setPixelSize(40);
    QApplication::setFont(boldItalic);
    const QFont font = TextStyles::systemFont(31, QFont::Medium);
    // Restored as soon as the font under test is made, since the application font is shared with
    // the other tests.
    QApplication::setFont(previous);
    EXPECT_EQ(font.pixelSize(), 31);
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_FALSE(font.italic());
    EXPECT_EQ(font.family(), previous.family());
}
