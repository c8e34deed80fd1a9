// Pictures of the kit in both appearances, for looking at: every colour, text style and symbol, and a
// focused button with its ring. Written to the gallery folder (see TestGallery.h) by the tests labelled
// "gallery"; the colour check beside them is an ordinary test.

#include "TestGallery.h"
#include "ui/Appearance.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// One row of the colour table. It refers to the theme's own colour object, so that object has to
// outlive the row.
struct NamedColour {
    const char* name;
    const ThemeColor& colour;
};

// Draws the colours, text styles and symbols by hand and uses real buttons for the focus section,
// since the ring belongs to a widget. Colours are resolved for this widget while painting, so one
// window override changes the whole sheet without rebuilding it.
class KitGallery : public QWidget {
public:
    KitGallery()
    {
        setFixedSize(1000, 900);
        focused = new QPushButton(QStringLiteral("Focused"), this);
        plain = new QPushButton(QStringLiteral("Plain"), this);
        disabled = new QPushButton(QStringLiteral("Disabled"), this);
        disabled->setEnabled(false);
        int x = 40;
        for (QPushButton* button : {focused, plain, disabled}) {
            // The step of 136 leaves 16 pixels between buttons 120 wide: they start at 40, 176 and
            // 312, below the last heading.
            button->setGeometry(x, 836, 120, 32);
            themeButtonFocus(button, 8);
            x += 136;
        }
    }

    // The buttons are children of the gallery, which deletes them; the tests use this one to place
    // the focus.
    QPushButton* focused;
    QPushButton* plain;
    QPushButton* disabled;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Covers the whole sheet first. The corner pixel read by the colour test stays free of
        // other drawing, as the content starts at x = 24.
        p.fillRect(rect(), Theme::window().resolve(this));
        const NamedColour colours[] = {
            {"accent", Theme::accent()},   {"onAccent", Theme::onAccent()}, {"accentInk", Theme::accentInk()},
            {"sidebar", Theme::sidebar()}, {"panel", Theme::panel()},       {"window", Theme::window()},
            {"border", Theme::border()},   {"track", Theme::track()},       {"selection", Theme::selection()},
            {"hover", Theme::hover()},     {"field", Theme::field()},       {"ink", Theme::ink()},
            {"ink2", Theme::ink2()},       {"muted", Theme::muted()},       {"ring", Theme::ring()},
            {"high", Theme::high()},
        };
        heading(p, QStringLiteral("Colours"), 24);
        // The count matches the table above and has to change along with it.
        for (int i = 0; i < 16; ++i) {
            // Eight cells to a row. Index 10, for example, falls in column 2 of row 1: x = 24 + 2
            // * 120 = 264, y = 56 + 80 = 136.
            const QRect cell(24 + (i % 8) * 120, 56 + (i / 8) * 80, 108, 68);
            const QColor colour = colours[i].colour.resolve(this);
            QPainterPath swatch;
            swatch.addRoundedRect(QRectF(cell.left(), cell.top(), cell.width(), 34), 8, 8);
            p.fillPath(swatch, colour);
            p.strokePath(swatch, QPen(Theme::border().resolve(this), 1));
            p.setFont(TextStyles::font(TextStyle::caption));
            p.setPen(Theme::ink().resolve(this));
            p.drawText(cell.left(), cell.top() + 50, QString::fromLatin1(colours[i].name));
            p.setPen(Theme::muted().resolve(this));
            // Translucent colours are written with their alpha in front, so the selection at 22 %
            // reads #38F2B705. Opaque ones keep six digits.
            p.drawText(cell.left(), cell.top() + 64,
                       colour.name(colour.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb).toUpper());
        }

        heading(p, QStringLiteral("Text styles"), 232);
        // The sizes in the labels are plain text and are not read from the fonts, so a changed
        // size has to be entered here too.
        const std::pair<TextStyle, const char*> styles[] = {
            {TextStyle::largeTitle, "largeTitle 26"}, {TextStyle::title, "title 22"},
            {TextStyle::title2, "title2 17"},         {TextStyle::title3, "title3 15"},
            {TextStyle::headline, "headline 13"},     {TextStyle::body, "body 13"},
            {TextStyle::callout, "callout 12"},       {TextStyle::subheadline, "subheadline 11"},
            {TextStyle::footnote, "footnote 10"},     {TextStyle::caption, "caption 10"},
            {TextStyle::caption2, "caption2 10"},
        };
        int y = 270;
        for (const auto& [style, label] : styles) {
            p.setFont(TextStyles::font(style));
            p.setPen(Theme::ink().resolve(this));
            const QFontMetrics metrics(p.font());
            // drawText takes the baseline while y is the top of the line, so the ascent is added.
            // The next line then starts 4 pixels below this one's full height.
            p.drawText(24, y + metrics.ascent(), QString::fromLatin1(label) + QStringLiteral(" — Buy oat milk"));
            y += metrics.height() + 4;
        }

        heading(p, QStringLiteral("Symbols"), 232, 440);
        const QStringList names = Icons::symbolNames();
        p.setFont(TextStyles::font(TextStyle::caption2));
        for (int i = 0; i < names.size(); ++i) {
            // Symbols fill three columns row by row: index 7 lands in column 1, row 2, at (626,
            // 320). The middle column uses the accent ink, so both tints can be judged.
            const int column = i % 3;
            const int row = i / 3;
            const QPoint at(440 + column * 186, 268 + row * 26);
            const ThemeColor& tint = column == 1 ? Theme::accentInk() : Theme::ink();
            // The device pixel ratio is passed on, so the symbol is rendered for the density of
            // the surface it is drawn on.
            p.drawImage(at, Icons::image(names[i], 16, tint.resolve(this), devicePixelRatioF()));
            p.setPen(Theme::muted().resolve(this));
            p.drawText(at + QPoint(24, 12), names[i]);
        }

        heading(p, QStringLiteral("Focus ring"), 808);
    }

private:
    // Takes the top of the heading and puts the baseline 16 pixels below it. It leaves its font
    // and pen set on the painter, so each section sets its own afterwards.
    void heading(QPainter& p, const QString& text, int y, int x = 24)
    {
        p.setFont(TextStyles::font(TextStyle::headline));
        p.setPen(Theme::ink2().resolve(this));
        p.drawText(x, y + 16, text);
    }
};

} // namespace

// The kit's window as drawn carries the theme's window colour of the appearance it is shown in.
TEST(UiKit, DrawsTheWindowColourOfEachAppearance)
{
    Theme::install();
    KitGallery gallery;
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&gallery, scheme);
        // No events need to run in between: grabbing repaints, and the paint resolves the colour
        // under the new override.
        const QRgb background = gallery.grab().toImage().pixel(4, 4);
        EXPECT_EQ(background, Theme::window().resolve(scheme).rgba());
    }
    // Appearance outlives this local window, so the override is taken back before the window goes.
    Appearance::shared().setWindowOverride(&gallery, std::nullopt);
}

TEST(UiKitGallery, RendersKitInLightAndDark)
{
    Theme::install();
    KitGallery gallery;
    KeyboardFocusVisibility* scope = keyboardFocusScope(&gallery);
    gallery.show();
    gallery.activateWindow();
    // Being exposed is not enough here, since the focus needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery));
    gallery.focused->setFocus(Qt::TabFocusReason);
    scope->setVisible(true);
    // Stops before a picture is written in which the ring would be absent.
    ASSERT_TRUE(themeButtonFocus(gallery.focused, 8)->isShown());

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&gallery, scheme);
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("uikit-dark") : QStringLiteral("uikit-light");
        const QString path = test::saveGallery(&gallery, name);
        ASSERT_FALSE(path.isEmpty());
        // A rough lower limit in bytes, which a nearly empty picture would be likely to miss.
        EXPECT_GT(QFileInfo(path).size(), 10000);
    }
    Appearance::shared().setWindowOverride(&gallery, std::nullopt);
}
