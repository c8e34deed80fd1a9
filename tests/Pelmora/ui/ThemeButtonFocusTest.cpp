/*
 * Checks the focus ring that themeButtonFocus lays over a button: when it shows, that it lets the
 * mouse through, stays out of the accessibility tree, and which pixels it paints. The fixture
 * gives a window a focus scope and two ringed buttons. The tests then switch the scope, move the
 * focus or send input, and read back the ring's state or a grabbed picture. A ring needs both the
 * focus on its button and a visible scope, so tests that look at a shown ring turn the scope on
 * first.
 */
#include "ui/ThemeButtonFocus.h"
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"
#include "ui/ThemeStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// A window with a focus scope and two buttons with rings; the first has the focus.
class RingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Theme::install();
        // Pinned to light, so the pixel values below do not depend on the desktop's scheme.
        apply(AppearancePreference::light);
        auto* layout = new QVBoxLayout(&window);
        first = new QPushButton(QStringLiteral("First"), &window);
        second = new QPushButton(QStringLiteral("Second"), &window);
        first->setObjectName(QStringLiteral("first"));
        second->setObjectName(QStringLiteral("second"));
        for (QPushButton* button : {first, second}) {
            button->setFixedSize(120, 32);
            layout->addWidget(button);
        }
        scope = keyboardFocusScope(&window);
        ring = themeButtonFocus(first, 8);
        themeButtonFocus(second, 8);
        window.show();
        window.activateWindow();
        // Qt gives a widget the focus only once its window is active, so this wait has to come
        // before setFocus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(first->hasFocus());
    }
    // The preference is shared by the whole application and would otherwise carry over into later
    // tests.
    void TearDown() override { apply(AppearancePreference::system); }

    // Grabbing renders the button together with its visible children, so the ring is part of the
    // picture.
    QRgb pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixel(at); }

    QWidget window;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    KeyboardFocusVisibility* scope = nullptr;
    ThemeButtonFocus* ring = nullptr;
};

} // namespace

TEST_F(RingWindow, ShowsOnlyWhileFocusedEnabledAndTheScopeIsVisible)
{
    EXPECT_FALSE(ring->isShown()) << "a scope starts hidden";
    scope->setVisible(true);
    EXPECT_TRUE(ring->isShown());
    EXPECT_TRUE(ring->isVisible());

    scope->setVisible(false);
    EXPECT_FALSE(ring->isShown());
    EXPECT_FALSE(ring->isVisible());

    scope->setVisible(true);
    second->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isShown()) << "the ring follows the focus";
    EXPECT_TRUE(themeButtonFocus(second, 8)->isShown());

    first->setFocus(Qt::TabFocusReason);
    first->setEnabled(false);
    EXPECT_FALSE(ring->isShown()) << "a disabled control never shows it";
}

TEST_F(RingWindow, TabShowsTheRingAndAClickHidesIt)
{
    // No call to setVisible here: the Tab press itself has to turn the scope on as well as move
    // the focus.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus()) << "Tab still moves the focus";
    auto* secondRing = themeButtonFocus(second, 8);
    EXPECT_TRUE(secondRing->isShown());

    // Both rings are checked, so the result holds whichever button has the focus after the click.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(scope->isVisible());
    EXPECT_FALSE(ring->isShown());
    EXPECT_FALSE(secondRing->isShown());
}

TEST_F(RingWindow, NeverShowsOutsideAScope)
{
    QWidget bare;
    auto* button = new QPushButton(QStringLiteral("Bare"), &bare);
    ThemeButtonFocus* bareRing = themeButtonFocus(button, 6);
    bare.show();
    bare.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bare));
    button->setFocus(Qt::TabFocusReason);
    // A Tab press turns a scope visible, but this window has none, so the ring stays hidden
    // despite the focus.
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(KeyboardFocusVisibility::find(button), nullptr);
    EXPECT_FALSE(bareRing->isShown());
}

TEST_F(RingWindow, ClickOnTheRingReachesTheControl)
{
    scope->setVisible(true);
    ASSERT_TRUE(ring->isVisible());
    QSignalSpy clicked(first, &QPushButton::clicked);
    // A point on the ring's band itself.
    const QPoint onBand(3, first->height() / 2);
    // childAt passes over hidden children too, which is why the ring is asserted visible first.
    EXPECT_EQ(first->childAt(onBand), nullptr) << "the ring takes no mouse events";
    QTest::mouseClick(first, Qt::LeftButton, {}, onBand);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(RingWindow, StaysOutOfTheAccessibilityTree)
{
    scope->setVisible(true);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(first);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->childCount(), 0);
}

TEST_F(RingWindow, StrokesTwoPixelsInsideInTheAccentInkOfItsAppearance)
{
    // The band covers the third and fourth pixel from the edge: x = 1 lies outside it, 3 on it and
    // 5 inside it. On a 32 pixel high button the rows checked are 2 and 32 - 3 = 29, each two
    // pixels in from its edge.
    const QPoint onBand(3, first->height() / 2);
    const QPoint outside(1, first->height() / 2);
    const QPoint inside(5, first->height() / 2);
    // Taken while the scope is still hidden, as the reference for the button without a ring.
    const QRgb withoutRing = pixel(first, onBand);
    const QRgb insideWithout = pixel(first, inside);
    scope->setVisible(true);
    EXPECT_EQ(pixel(first, onBand), 0xFF856503u);
    EXPECT_EQ(pixel(first, QPoint(first->width() / 2, 2)), 0xFF856503u);
    EXPECT_EQ(pixel(first, QPoint(first->width() / 2, first->height() - 3)), 0xFF856503u);
    EXPECT_NE(pixel(first, outside), 0xFF856503u);
    EXPECT_EQ(pixel(first, inside), insideWithout);

    // The scope stays visible across the switch, so the ring has to take the dark ink without
    // being shown anew.
    apply(AppearancePreference::dark);
    EXPECT_EQ(pixel(first, onBand), 0xFFF6CF65u);
    scope->setVisible(false);
    // Back to light before comparing, because the reference pixel was taken in light.
    apply(AppearancePreference::light);
    EXPECT_EQ(pixel(first, onBand), withoutRing);
}

TEST_F(RingWindow, StyleDrawsNoFocusFrameOfItsOwn)
{
    // The style marks focus only after keyboard use in the window.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    const QImage focused = first->grab().toImage();
    second->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = first->grab().toImage();
    // With the scope hidden, a focused button looks exactly like an unfocused one.
    EXPECT_EQ(focused, unfocused);

    // The comparison can tell: the style's own frame does show on a control without a ring.
    ThemeStyle::setDrawsOwnFocus(first, false);
    first->setFocus(Qt::OtherFocusReason);
    // The scope is still hidden, so the difference cannot come from the ring.
    EXPECT_NE(first->grab().toImage(), unfocused);
}
