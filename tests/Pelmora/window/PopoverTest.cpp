/*
 * Checks where a popover is placed and that it behaves as a window of its own. The first test
 * feeds plain rectangles to the static placement function, so it needs no widgets. The second
 * opens a real popover from a button and checks its locale, focus scope and closed signal.
 */
#include "window/Popover.h"
#include "LanguageScope.h"
#include "ui/KeyboardFocusVisibility.h"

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
    // In the first row the anchor's centre is 300 + 100 = 400, and less half of 320 that gives x =
    // 240; y is 100 + 40 plus a gap of 6. Over the anchor, y is 700 - 400 - 6 = 294. In the last
    // row 426 + 400 passes 800 and 380 - 406 is negative, so y becomes 800 - 400.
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
    EXPECT_EQ(KeyboardFocusVisibility::find(first), popover.focusVisibility());
    EXPECT_NE(popover.focusVisibility(), windowScope);
    // Only a lower bound on the real screen; the exact gap is covered by the placement test.
    EXPECT_GE(popover.y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());

    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(popover.focusVisibility()->isVisible());
    EXPECT_FALSE(windowScope->isVisible()) << "Tab in the popover is the popover's business";

    bool closed = false;
    QObject::connect(&popover, &Popover::closed, [&] { closed = true; });
    // No events are pumped before the check, so closed has to be emitted during close() itself.
    popover.close();
    EXPECT_TRUE(closed);
}
