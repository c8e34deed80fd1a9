/*
 * Checks where a popover opens, how it behaves as a window of its own, and how it is drawn. The
 * placement arithmetic is tested as a pure function on an invented screen. The other tests show
 * real windows and wait for their exposure first, because positions, focus and painted pixels are
 * only meaningful after that. The popover is built on an anchor widget, which gives it both its
 * position and its parent, so the anchor has to outlive it.
 */
#include "ui/Popover.h"
#include "LanguageScope.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QScreen>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;

TEST(Popover, OpensUnderItsAnchorAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(320, 400);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint expected;
    };
    // The popover is centred on the anchor and kept 6 pixels away: x = 300 + 100 - 160 = 240 and y
    // = 100 + 40 + 6 = 146. Near the edges x would be -110 or 790 and is held to 0 or 1000 - 320 =
    // 680. Above the anchor y = 700 - 6 - 400 = 294. In the last case below ends at 826 and above
    // starts at -26, so y is held to 800 - 400 = 400.
    const Case cases[] = {
        {"centred under the anchor", QRect(300, 100, 200, 40), QPoint(240, 146)},
        {"moved in from the left edge", QRect(0, 100, 100, 40), QPoint(0, 146)},
        {"moved in from the right edge", QRect(900, 100, 100, 40), QPoint(680, 146)},
        {"over the anchor when there is no room below", QRect(300, 700, 200, 40), QPoint(240, 294)},
        {"inside the screen when there is room nowhere", QRect(300, 380, 200, 40), QPoint(240, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = Popover::placement(c.anchor, size, screen);
        EXPECT_EQ(at, c.expected);
        EXPECT_TRUE(screen.contains(QRect(at, size)));
    }
}

TEST(Popover, IsAWindowWithItsOwnFocusScopeAndTheApplicationsLocale)
{
    test::LanguageScope language(AppLanguage::thai);
    QWidget window;
    auto* anchor = new QPushButton(QStringLiteral("Open"), &window);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The anchor window's own scope, kept to show later that keys pressed in the popover leave it
    // alone.
    KeyboardFocusVisibility* windowScope = keyboardFocusScope(&window);

    Popover popover(anchor);
    auto* layout = new QVBoxLayout(&popover);
    auto* first = new QPushButton(QStringLiteral("First"), &popover);
    auto* second = new QPushButton(QStringLiteral("Second"), &popover);
    layout->addWidget(first);
    layout->addWidget(second);
    popover.popup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));

    EXPECT_TRUE(popover.isWindow());
    EXPECT_EQ(popover.locale().language(), QLocale::Thai);
    // Looking up from a child button must end at the popover's scope and not carry on through the
    // anchor to the window behind.
    EXPECT_EQ(KeyboardFocusVisibility::find(first), popover.focusVisibility());
    EXPECT_NE(popover.focusVisibility(), windowScope);
    EXPECT_GE(popover.y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());

    // Focus is given for a reason other than the keyboard, so the Tab that follows is what makes
    // the focus visible.
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(popover.focusVisibility()->isVisible());
    EXPECT_FALSE(windowScope->isVisible()) << "Tab in the popover is the popover's business";

    bool closed = false;
    QObject::connect(&popover, &Popover::closed, [&] { closed = true; });
    popover.close();
    // No events are processed after close(), so the signal must be emitted during the call itself.
    EXPECT_TRUE(closed);
}

// Content that grows while the popover is open (the reminder's status, more filter chips) must not push it
// past the screen's free area: it is placed again, flipped above its anchor or moved in from the edge.
TEST(Popover, StaysInsideTheScreenWhenItsContentGrows)
{
    QWidget window;
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint anchorAt; // relative to the available area's corner
        bool above;
    };
    // The offsets leave too little room on one side. Near the bottom, the 24 pixel anchor leaves
    // about 96 below it, less than the grown content's 320, so the popover must flip. The other
    // two have room below but would overhang sideways if centred.
    const Case cases[] = {
        {"near the bottom edge", QPoint(available.width() / 2, available.height() - 120), true},
        {"near the right edge", QPoint(available.width() - 40, 40), false},
        {"at the left edge", QPoint(0, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the popover, which is its child, so the popover goes first.
        QPushButton anchorButton(QStringLiteral("Open"));
        QPushButton* anchor = &anchorButton;
        anchor->setFixedSize(40, 24);
        // The button has no parent and is a window itself, so move() takes screen coordinates.
        anchor->move(available.topLeft() + c.anchorAt);
        anchor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(anchor));
        Popover popover(anchor);
        auto* layout = new QVBoxLayout(&popover);
        auto* content = new QWidget;
        content->setFixedSize(280, 60);
        layout->addWidget(content);
        popover.popup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        // The growth comes after the popover is on the screen, so the position chosen by popup()
        // no longer suits the size. adjustSize() applies the new size, and processing events lets
        // any queued layout and move work finish before the checks.
        content->setFixedSize(300, 320);
        popover.adjustSize();
        QApplication::processEvents();
        EXPECT_TRUE(available.contains(popover.frameGeometry()))
            << popover.frameGeometry().x() << "," << popover.frameGeometry().y();
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // Tells a flip from a shift: only a popover wholly above the anchor has its bottom over
        // the anchor's top.
        EXPECT_EQ(popover.geometry().bottom() < anchorRect.top(), c.above);
        EXPECT_FALSE(popover.geometry().intersects(anchorRect)) << "the anchor stays visible";
        popover.close();
    }
}

// The edge is what sets a popover apart from a surface of its own colour (the drawer behind a schedule
// popover): it differs clearly from the panel in both appearances, and the popover draws it all round.
TEST(Popover, HasAVisibleEdgeInBothAppearances)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QWidget window;
        auto* anchor = new QPushButton(QStringLiteral("Open"), &window);
        // Set before the popover exists, and on the anchor's window only, so the popover has to
        // take its scheme from there.
        Appearance::shared().setWindowOverride(&window, scheme);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Popover popover(anchor);
        popover.setFixedSize(120, 80);
        popover.popup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        const QColor panel = Theme::panel().resolve(&popover);
        const QColor edge = Popover::edgeColor(&popover);
        // Sum of the differences in the three channels, from 0 to 765. The limit of 120 amounts to
        // 40 per channel on average.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        EXPECT_GE(distance(edge, panel), 120);
        EXPECT_GE(distance(edge, Theme::window().resolve(&popover)), 120);
        const QImage image = popover.grab().toImage();
        // The middle of each side's outermost pixel row or column in the 120 by 80 popover, so a
        // missing side is reported by its position.
        for (const QPoint at : {QPoint(0, 40), QPoint(119, 40), QPoint(60, 0), QPoint(60, 79)})
            EXPECT_EQ(image.pixelColor(at), edge) << at.x() << "," << at.y();
        EXPECT_EQ(image.pixelColor(60, 40), panel);
        EXPECT_TRUE(popover.testAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu));
        popover.close();
        // The shared Appearance lives longer than the window, so the override is withdrawn while
        // the window still exists.
        Appearance::shared().setWindowOverride(&window, std::nullopt);
    }
}
