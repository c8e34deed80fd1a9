/*
 * Tests how styled buttons look and react in a real window. The fixture shows one accent button
 * and two identical icon buttons in the light appearance, and the tests then press, hover and
 * restyle them. Most checks compare the look a button reports with colours resolved from the
 * theme, and some also grab a pixel to see that the look is really painted. The second icon button
 * serves as an untouched reference for the first.
 */
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"
#include "ui/Theme.h"
#include "ui/AccentButtonStyle.h"
#include "ui/DrawerIconStyle.h"
#include "ui/StyledButton.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// A window with an accent button and two icon buttons side by side, laid out at their natural sizes.
class ButtonWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Theme::install();
        // Fixes the appearance so that colours do not depend on the desktop. It is
        // application-wide, so TearDown has to lift it again.
        apply(AppearancePreference::light);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(20);
        accent = new StyledButton(AccentButtonStyle::shared(), QStringLiteral("Go"), &window);
        accent->setObjectName(QStringLiteral("accent"));
        first = new StyledButton(DrawerIconStyle::shared(), &window);
        second = new StyledButton(DrawerIconStyle::shared(), &window);
        for (StyledButton* icon : {first, second}) {
            icon->setSymbol(QStringLiteral("trash"), 14);
            icon->setFixedSize(32, 34);
        }
        // Top alignment keeps a button at its own height instead of stretching it over the row,
        // which the height check relies on.
        layout->addWidget(accent, 0, Qt::AlignTop);
        layout->addWidget(first, 0, Qt::AlignTop);
        layout->addWidget(second, 0, Qt::AlignTop);
        layout->addStretch();
        window.resize(320, 100);
        window.show();
        // Mouse events and grabs need a window that is really on screen, so a failure here ends
        // the setup.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The pointer starts away from every button.
        QTest::mouseMove(&window, QPoint(310, 90));
    }
    void TearDown() override { apply(AppearancePreference::system); }

    // A point of the fill that no label covers: the middle of the top edge, inside the rounded corners.
    static QRgb fillPixel(QWidget* button) { return button->grab().toImage().pixel(button->width() / 2, 2); }

    // Parent of all three buttons and destroyed with the fixture, so the raw pointers below are
    // never deleted by hand.
    QWidget window;
    StyledButton* accent = nullptr;
    StyledButton* first = nullptr;
    StyledButton* second = nullptr;
};

} // namespace

TEST_F(ButtonWindow, AccentFillDimsWhilePressedAndRecoversOnRelease)
{
    QSignalSpy clicks(accent, &QAbstractButton::clicked);
    const QColor accentColour = Theme::accent().resolve(accent);
    EXPECT_EQ(accent->look().fill, accentColour);
    EXPECT_DOUBLE_EQ(accent->look().fillOpacity, 1.0);
    EXPECT_EQ(accent->look().label, Theme::onAccent().resolve(accent));
    EXPECT_EQ(accent->look().font.weight(), QFont::DemiBold);
    const QRgb idle = fillPixel(accent);
    // Equality including alpha shows that the idle fill is fully opaque and that the sampled point
    // is free of label and corner.
    EXPECT_EQ(idle, accentColour.rgba());

    QTest::mousePress(accent, Qt::LeftButton, {}, accent->rect().center());
    EXPECT_TRUE(accent->isDown());
    EXPECT_DOUBLE_EQ(accent->look().fillOpacity, AccentButtonStyle::pressedOpacity);
    EXPECT_NE(fillPixel(accent), idle) << "the pressed fill is drawn dimmer";

    QTest::mouseRelease(accent, Qt::LeftButton, {}, accent->rect().center());
    EXPECT_FALSE(accent->isDown());
    EXPECT_DOUBLE_EQ(accent->look().fillOpacity, 1.0);
    EXPECT_EQ(fillPixel(accent), idle);
    // Press and release both fell inside the button, so together they make exactly one click.
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonWindow, ShortAccentLabelIsStill34HighAndItsInsetReactsToClicks)
{
    EXPECT_EQ(accent->height(), AccentButtonStyle::minimumHeight);
    const int textWidth = QFontMetrics(accent->look().font).horizontalAdvance(accent->text());
    // The width is the text plus 28 px of inset, with no minimum width that would hide a wrong
    // inset on a label this short.
    EXPECT_EQ(accent->width(), textWidth + 28);

    // Three pixels from the left edge lies the inset beside the label, not the label.
    QSignalSpy clicks(accent, &QAbstractButton::clicked);
    QTest::mouseClick(accent, Qt::LeftButton, {}, QPoint(3, accent->height() - 3));
    EXPECT_EQ(clicks.count(), 1);

    // A label of a larger font makes the button taller, never shorter.
    QFont large = accent->font();
    large.setPixelSize(40);
    accent->setFont(large);
    // Asks for the size hint because the layout has not yet given the button its new height.
    EXPECT_GT(accent->sizeHint().height(), AccentButtonStyle::minimumHeight);
}

TEST_F(ButtonWindow, IconButtonShowsItsBackgroundWhilePressedWithoutHover)
{
    const QColor hover = Theme::hover().resolve(first);
    // An idle icon button has no fill at all, so later a visible fill can only come from the
    // press.
    EXPECT_FALSE(first->look().showsFill());
    EXPECT_EQ(first->look().label, Theme::ink2().resolve(first));

    // Pressed from the keyboard: the pointer is elsewhere.
    first->setDown(true);
    EXPECT_FALSE(first->isHovering());
    EXPECT_TRUE(first->look().showsFill());
    EXPECT_EQ(first->look().fill, hover);
    // Both buttons have the same symbol and size, so their pixels differ only through the pressed
    // state; after release they must match again.
    EXPECT_NE(fillPixel(first), fillPixel(second));

    first->setDown(false);
    EXPECT_FALSE(first->look().showsFill());
    EXPECT_EQ(fillPixel(first), fillPixel(second));
}

TEST_F(ButtonWindow, IconButtonsHoverIndependently)
{
    // The moves are sent to the window, so the button centres are first converted to its
    // coordinates.
    const QPoint onFirst = first->mapTo(&window, first->rect().center());
    const QPoint onSecond = second->mapTo(&window, second->rect().center());

    QTest::mouseMove(&window, onFirst);
    EXPECT_TRUE(first->isHovering());
    EXPECT_FALSE(second->isHovering());
    EXPECT_TRUE(first->look().showsFill());
    EXPECT_FALSE(second->look().showsFill());

    // Goes straight from one button to the other, so the first must drop its hover state without
    // the pointer resting on empty ground.
    QTest::mouseMove(&window, onSecond);
    EXPECT_FALSE(first->isHovering());
    EXPECT_TRUE(second->isHovering());

    // With margins of 20 in a 320 by 100 window, the contents end at x 300 and y 80, so this point
    // lies clear of the buttons.
    QTest::mouseMove(&window, QPoint(310, 90));
    EXPECT_FALSE(first->isHovering());
    EXPECT_FALSE(second->isHovering());
}

TEST_F(ButtonWindow, LooksFollowTheWindowsAppearance)
{
    // The application is still set to light by the fixture, so dark colours here show that the
    // window's own override wins. The expected values are resolved from the scheme directly and do
    // not depend on the override lookup.
    Appearance::shared().setWindowOverride(&window, ColorScheme::dark);
    EXPECT_EQ(first->look().label, Theme::ink2().resolve(ColorScheme::dark));
    first->setDown(true);
    EXPECT_EQ(first->look().fill, Theme::hover().resolve(ColorScheme::dark));
    first->setDown(false);
    // The Appearance object is shared, so the override is removed while the window still exists.
    Appearance::shared().setWindowOverride(&window, std::nullopt);
}
