/*
 * Checks the theme's colours from hex text to painted pixels: how text is parsed, which values the
 * theme holds, and how a change of appearance reaches the application palette, widgets that paint
 * themselves and stock labels. The appearance comes from three places: the application's
 * preference, the desktop's scheme when that preference is to follow the system, and an override
 * for a single window. The helpers change one of them and then deliver posted events, so a test
 * can read the result at once. Appearance is shared by the process, so the fixture sets a light
 * desktop and the system preference before and after its tests.
 */
#include "ui/Theme.h"
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Paints itself in one theme colour, resolved while painting.
class Swatch : public QWidget {
public:
    explicit Swatch(const ThemeColor& color, QWidget* parent = nullptr) : QWidget(parent), m_color(color)
    {
        // Large enough for the pixel at (2, 2) that paintedColor reads.
        resize(8, 8);
    }

protected:
    // The colour is resolved for this widget at each paint and not kept, so a repaint is enough to
    // follow a switch or a window override.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color.resolve(this)); }

private:
    ThemeColor m_color;
};

// Palette changes reach existing widgets through posted events.
void applySettled(AppearancePreference preference)
{
    apply(preference);
    QCoreApplication::sendPostedEvents();
}

// An empty scheme removes the override, and the window follows the application again.
void overrideWindow(QWidget* window, std::optional<ColorScheme> scheme)
{
    Appearance::shared().setWindowOverride(window, scheme);
    QCoreApplication::sendPostedEvents();
}

// Shows in the application palette while the preference is system; an explicit light or dark
// preference wins over it.
void setSystemScheme(ColorScheme scheme)
{
    Appearance::shared().setSystemScheme(scheme);
    QCoreApplication::sendPostedEvents();
}

QRgb paintedColor(QWidget* widget)
{
    // Grabbing paints the widget afresh, so it need not be on screen.
    return widget->grab().toImage().pixel(2, 2);
}

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Theme::install();
        Appearance::shared().setSystemScheme(ColorScheme::light);
        applySettled(AppearancePreference::system);
    }
    void TearDown() override
    {
        Appearance::shared().setSystemScheme(ColorScheme::light);
        applySettled(AppearancePreference::system);
    }
};

} // namespace

// One leading # may be left out, and exactly six characters must remain. They are read as a signed
// hex number, so a sign uses up one of the six: +ABCDE gives 0x0ABCDE and -00000 gives 0, while
// -00001 is negative and falls back to the grey 0x6B7280. Spaces, a second #, a 0x prefix and
// full-width digits also lead to the grey.
TEST(ColorFromHex, ReadsSixDigitsAndFallsBackToGreyOtherwise)
{
    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {
        {"#F2B705", 0xF2B705}, {"F2B705", 0xF2B705},   {"#f2b705", 0xF2B705},  {"#aBcDeF", 0xABCDEF},
        {"#000000", 0x000000}, {"#FFFFFF", 0xFFFFFF},  {"+ABCDE", 0x0ABCDE},   {"#+ABCDE", 0x0ABCDE},
        {"-00000", 0x000000},  {"-00001", 0x6B7280},   {"#FFF", 0x6B7280},     {"#12345", 0x6B7280},
        {"12345", 0x6B7280},   {"##123456", 0x6B7280}, {"#1234567", 0x6B7280}, {"", 0x6B7280},
        {"#", 0x6B7280},       {"#12345G", 0x6B7280},  {" 123456", 0x6B7280},  {"123456 ", 0x6B7280},
        {"++ABCD", 0x6B7280},  {"+-0000", 0x6B7280},   {"0x1234", 0x6B7280},   {"#１２３４５６", 0x6B7280},
    };
    for (const Case& c : cases) {
        const QColor color = colorFromHex(QString::fromUtf8(c.text));
        // The table holds plain RGB; the added top byte demands that the colour is opaque.
        EXPECT_EQ(color.rgba(), 0xFF000000 | c.expected) << c.text;
        EXPECT_EQ(color.spec(), QColor::Rgb) << c.text;
    }
}

TEST(Theme, HasTheSixteenColoursInBothAppearances)
{
    struct Case {
        const char* name;
        const ThemeColor& color;
        QRgb light;
        QRgb dark;
    };
    const Case cases[] = {
        {"accent", Theme::accent(), 0xF2B705, 0xF2B705},       {"onAccent", Theme::onAccent(), 0x15171C, 0x15171C},
        {"accentInk", Theme::accentInk(), 0x856503, 0xF6CF65}, {"sidebar", Theme::sidebar(), 0xFDF3D7, 0x2B2618},
        {"panel", Theme::panel(), 0xFEF9E9, 0x272319},         {"window", Theme::window(), 0xFEFCF5, 0x211F19},
        {"border", Theme::border(), 0xFAE29B, 0x5F4F25},       {"track", Theme::track(), 0xFBEBB9, 0x4A3E1F},
        {"field", Theme::field(), 0xFFFFFF, 0x302D24},         {"ink", Theme::ink(), 0x15171C, 0xF7F2E6},
        {"ink2", Theme::ink2(), 0x3A3F4A, 0xDCD6C8},           {"muted", Theme::muted(), 0x5B6270, 0xB5B0A3},
        {"ring", Theme::ring(), 0x7A8290, 0x999687},           {"high", Theme::high(), 0xC2410C, 0xF79B75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.resolve(ColorScheme::light).rgba(), 0xFF000000 | c.light) << c.name;
        EXPECT_EQ(c.color.resolve(ColorScheme::dark).rgba(), 0xFF000000 | c.dark) << c.name;
        // Accent and onAccent are the same in both appearances, so their names are left out of
        // this check.
        if (c.light != c.dark) {
            EXPECT_EQ(c.color.name(), QStringLiteral("local.pelmora.") + QLatin1String(c.name)) << c.name;
        }
    }
    // The two translucent ones: the accent at 22 % and 12 %.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QColor selection = Theme::selection().resolve(scheme);
        const QColor hover = Theme::hover().resolve(scheme);
        // rgb() leaves out the alpha, which is why these two compare equal to the opaque accent
        // and the alpha is checked separately.
        EXPECT_EQ(selection.rgb(), 0xFFF2B705u);
        EXPECT_EQ(hover.rgb(), 0xFFF2B705u);
        // The tolerance is tighter than 8-bit alpha allows: 0.22 would become 56 / 255 = 0.2196,
        // which is off by 0.0004. QColor keeps 16 bits per channel and stays within it.
        EXPECT_NEAR(selection.alphaF(), 0.22, 1e-4);
        EXPECT_NEAR(hover.alphaF(), 0.12, 1e-4);
    }
    // Built once: every call answers the same object.
    EXPECT_EQ(&Theme::sidebar(), &Theme::sidebar());
}

// Unlike colorFromHex, this drops the first character whatever it is and accepts other lengths. So
// x123456 gives 0x123456, #ABC gives 0x000ABC, and #1FF8800 keeps the low six digits, 0xFF8800.
// Text without a valid number still ends in the grey.
TEST(Theme, AdaptiveReadsEverythingAfterTheFirstCharacter)
{
    const ThemeColor color =
        Theme::adaptive(QStringLiteral("simplePaper"), QStringLiteral("#FBE9B4"), QStringLiteral("#302817"));
    EXPECT_EQ(color.name(), QStringLiteral("local.pelmora.simplePaper"));
    EXPECT_EQ(color.resolve(ColorScheme::light).rgb(), 0xFFFBE9B4u);
    EXPECT_EQ(color.resolve(ColorScheme::dark).rgb(), 0xFF302817u);

    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {{"#12345G", 0x6B7280}, {"#", 0x6B7280},    {"", 0x6B7280},
                          {"x123456", 0x123456}, {"#ABC", 0x000ABC}, {"#1FF8800", 0xFF8800}};
    for (const Case& c : cases) {
        const ThemeColor odd =
            Theme::adaptive(QStringLiteral("odd"), QString::fromUtf8(c.text), QStringLiteral("#000000"));
        EXPECT_EQ(odd.resolve(ColorScheme::light).rgb(), 0xFF000000 | c.expected) << c.text;
    }
}

TEST_F(ThemeTest, ApplicationPaletteFollowsEverySwitch)
{
    // Created before the switches, so it shows that an existing widget receives the new palette.
    QLabel label(QStringLiteral("stock"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), 0xFFFEFCF5u);

    applySettled(AppearancePreference::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), 0xFF211F19u);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), 0xFFF7F2E6u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).rgb(), 0xFFF2B705u);

    // Following the system again: the desktop's scheme decides.
    applySettled(AppearancePreference::system);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), 0xFFFEFCF5u);
    // The preference is still system here, so the change of the desktop's scheme alone turns the
    // palette dark.
    setSystemScheme(ColorScheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), 0xFF211F19u);
    // The desktop remains dark; the explicit preference wins over it.
    applySettled(AppearancePreference::light);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), 0xFF15171Cu);
}

TEST_F(ThemeTest, ColoursResolveWhenPaintedWithoutRebuildingTheView)
{
    Swatch swatch(Theme::sidebar());
    EXPECT_EQ(paintedColor(&swatch), 0xFFFDF3D7u);
    applySettled(AppearancePreference::dark);
    EXPECT_EQ(paintedColor(&swatch), 0xFF2B2618u);
    Swatch accent(Theme::accent());
    EXPECT_EQ(paintedColor(&accent), 0xFFF2B705u);
}

TEST_F(ThemeTest, WindowOverridePaintsApartFromTheApplication)
{
    QWidget overridden;
    auto* inside = new Swatch(Theme::sidebar(), &overridden);
    auto* label = new QLabel(QStringLiteral("stock"), &overridden);
    // A window of its own, but with a parent inside the overridden one, which is how it gets that
    // window's scheme. It must be declared after its ancestor: locals are destroyed in reverse
    // order, so the popup detaches itself before the ancestor deletes its children.
    QWidget popup(inside, Qt::Popup);
    auto* inPopup = new Swatch(Theme::panel(), &popup);
    Swatch elsewhere(Theme::sidebar());

    overrideWindow(&overridden, ColorScheme::dark);
    EXPECT_EQ(Appearance::shared().schemeFor(inside), ColorScheme::dark);
    EXPECT_EQ(paintedColor(inside), 0xFF2B2618u);
    EXPECT_EQ(paintedColor(inPopup), 0xFF272319u) << "a popup of the window is drawn like it";
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFFF7F2E6u) << "stock widgets follow it";
    // Outside the overridden window, so it keeps the application's light colour.
    EXPECT_EQ(paintedColor(&elsewhere), 0xFFFDF3D7u);

    // The application turning dark leaves a window forced to light alone, and the other way round.
    overrideWindow(&overridden, ColorScheme::light);
    applySettled(AppearancePreference::dark);
    EXPECT_EQ(paintedColor(inside), 0xFFFDF3D7u);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFF15171Cu);
    EXPECT_EQ(paintedColor(&elsewhere), 0xFF2B2618u);

    // Without the override the window follows the application again, stock widgets included.
    overrideWindow(&overridden, std::nullopt);
    EXPECT_EQ(paintedColor(inside), 0xFF2B2618u);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFFF7F2E6u);
}

TEST_F(ThemeTest, BoundStockWidgetColourFollowsItsWindow)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("muted"), &window);
    // Binds one palette role to a theme colour. The label's other roles keep following the
    // application or its window, as the checks of the Window role show.
    Theme::setColor(label, QPalette::WindowText, Theme::muted());
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFF5B6270u);
    EXPECT_EQ(label->palette().color(QPalette::Window).rgb(), 0xFFFEFCF5u);

    applySettled(AppearancePreference::dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFFB5B0A3u);
    EXPECT_EQ(label->palette().color(QPalette::Window).rgb(), 0xFF211F19u) << "other roles still inherited";

    // The application goes back to light, so the dark colour that follows can only come from the
    // window's override.
    applySettled(AppearancePreference::light);
    overrideWindow(&window, ColorScheme::dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFFB5B0A3u);
    overrideWindow(&window, std::nullopt);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFF5B6270u);
    EXPECT_EQ(label->palette().color(QPalette::Window).rgb(), 0xFFFEFCF5u);
}
