/*
 * Checks the banner that announces a deletion and offers Undo: how long a notice stays, what Undo
 * acts on, how the message is laid out and exposed to accessibility, and how the card moves. Most
 * tests drive a stand-alone notices object that records undo calls, with a manual timer source, so
 * display times pass only when a test advances them. The last two put the banner's notices on a
 * real application state. A notice travels from its source to the banner, and an undo or a
 * dismissal goes back with the notice's id.
 */
#include "window/DeletionBanner.h"
#include "LanguageScope.h"
#include "StateNotices.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "window/DeletionNotices.h"
#include "ui/ElidedText.h"
#include "window/StateDeletionNotices.h"
#include "ui/StyledButton.h"

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Uuid;

namespace {

// A banner over the notices in a 480 px window; its timers run in virtual time.
class BannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Theme::install();
        auto* layout = new QVBoxLayout(&window);
        // Without margins the banner gets the full 480 pixels, which the test of the shortened
        // message relies on for its line breaks.
        layout->setContentsMargins(0, 0, 0, 0);
        banner = new DeletionBanner(&notices, DeletionBanner::standardDisplayDuration, timers, &window);
        layout->addWidget(banner, 0, Qt::AlignTop);
        layout->addStretch();
        window.resize(480, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Found by object name, so renaming either child in the banner stops the tests here and
        // not at a null pointer later.
        undo = window.findChild<StyledButton*>(QStringLiteral("undoDeletion"));
        message = window.findChild<ElidedText*>(QStringLiteral("deletionMessage"));
        ASSERT_NE(undo, nullptr);
        ASSERT_NE(message, nullptr);
    }

    // Visibility alone would not tell which of two notices is on the card, so the id is compared
    // as well.
    bool shows(const Uuid& id) const { return banner->isVisible() && banner->shownID() == id; }
    // Sends real mouse events, so a disabled button ignores the click as it would for a user.
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    test::LanguageScope language;
    // The notices and the timers are declared before the window, and so outlive the banner that
    // the window owns and that uses both.
    test::StateNotices notices;
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>();
    QWidget window;
    DeletionBanner* banner = nullptr;
    StyledButton* undo = nullptr;
    ElidedText* message = nullptr;
};

} // namespace

TEST_F(BannerTest, ANoticeStaysEightSecondsThenGoes)
{
    EXPECT_FALSE(banner->isVisible()) << "nothing to show";
    const Uuid id = notices.deleted(QStringLiteral("Buy oat milk"));
    EXPECT_TRUE(shows(id));
    EXPECT_EQ(message->text(), QStringLiteral("Deleted task “Buy oat milk”."));

    // One millisecond short of the display time the card must still be there; the next one ends
    // it.
    timers->advance(7999);
    EXPECT_TRUE(shows(id));
    timers->advance(1);
    // Running out removes the notice at its source and does not merely hide the card.
    EXPECT_FALSE(notices.notice().has_value());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(notices.undone.isEmpty()) << "going away is no undo";
}

// The first notice starts at 0 and the second at 5000. At 8000, where the first would end, the
// second is still shown; it lasts through 12999 and goes at 13000.
TEST_F(BannerTest, ASecondDeletionGetsAFullDisplayTimeOfItsOwn)
{
    notices.deleted(QStringLiteral("First"));
    timers->advance(5000);
    const Uuid second = notices.deleted(QStringLiteral("Second"));
    EXPECT_TRUE(shows(second));

    // Where the first notice's time would have run out, the second stays.
    timers->advance(3000);
    EXPECT_TRUE(shows(second));
    timers->advance(4999);
    EXPECT_TRUE(shows(second));
    timers->advance(1);
    EXPECT_FALSE(banner->isVisible());
    // Nothing is left waiting, so the replaced notice's timer did not linger either.
    EXPECT_EQ(timers->pendingCount(), 0);
}

TEST_F(BannerTest, UndoActsOnTheNoticeShown)
{
    const Uuid id = notices.deleted(QStringLiteral("Call the plumber"));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    click(undo);
    // Exactly one call, carrying the id of the notice on the card.
    EXPECT_EQ(notices.undoCalls, QList<Uuid>{id});
    EXPECT_EQ(notices.undone, QStringList{QStringLiteral("Deleted task “Call the plumber”.")});
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(timers->pendingCount(), 0) << "the card took its timer along";
}

// Undo pressed just before the display time runs out: the card waits for the release, and the click undoes.
// Held past it without a click (the pointer released elsewhere), the card goes once the button is up.
TEST_F(BannerTest, TheDisplayTimeDoesNotRunOutUnderAPressedUndo)
{
    for (const bool releasedOnTheButton : {true, false}) {
        SCOPED_TRACE(releasedOnTheButton ? "released on Undo" : "released elsewhere");
        // Both rounds share one fixture and the list of calls grows, so it is emptied before the
        // second round.
        notices.undoCalls.clear();
        const Uuid id = notices.deleted(QStringLiteral("Email Sam about Friday"));
        // The button goes down at 7990 and the display time ends at 8000 with it still held. The
        // banner then looks again at every pressedRecheck interval, and three of those pass
        // without the card going.
        timers->advance(7990);
        QTest::mousePress(undo, Qt::LeftButton, {}, undo->rect().center());
        timers->advance(10);
        timers->advance(3 * DeletionBanner::pressedRecheck.count());
        EXPECT_TRUE(shows(id));
        EXPECT_TRUE(undo->isVisible());
        if (releasedOnTheButton) {
            QTest::mouseRelease(undo, Qt::LeftButton, {}, undo->rect().center());
            EXPECT_EQ(notices.undoCalls, QList<Uuid>{id});
        } else {
            // A release outside the button is no click in Qt, so Undo does not act. The card
            // leaves at the next recheck, which is why this branch advances the timer once more;
            // after a click the undo itself takes the card away.
            QTest::mouseRelease(undo, Qt::LeftButton, {}, QPoint(-20, -20));
            EXPECT_TRUE(notices.undoCalls.isEmpty());
            timers->advance(DeletionBanner::pressedRecheck.count());
        }
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(timers->pendingCount(), 0);
    }
}

TEST_F(BannerTest, UndoIsDisabledWhileEditingIsImpossibleAndTheNoticeStillGoes)
{
    const Uuid id = notices.deleted(QStringLiteral("Water the plants"));
    EXPECT_TRUE(undo->isEnabled());
    // Permission is lost while a notice is on screen, and the button has to follow without a new
    // notice arriving.
    notices.setCanEdit(false);
    EXPECT_FALSE(undo->isEnabled());
    click(undo);
    EXPECT_TRUE(notices.undoCalls.isEmpty());
    EXPECT_TRUE(shows(id));

    // Losing permission does not stop the display time, so the notice still leaves after its eight
    // seconds.
    timers->advance(8000);
    EXPECT_FALSE(notices.notice().has_value());
    EXPECT_FALSE(banner->isVisible());

    // A notice that arrives while editing is impossible starts with Undo disabled.
    notices.deleted(QStringLiteral("Feed the cat"));
    EXPECT_FALSE(undo->isEnabled());
    notices.setCanEdit(true);
    EXPECT_TRUE(undo->isEnabled());
}

TEST_F(BannerTest, TheMessageIsPlainTextInTwoLinesCutInTheMiddle)
{
    // Read as rich text, this would show a bold letter and an image in place of the typed
    // characters.
    const QString markup = QStringLiteral("<b>x</b><img src='logo.png'>");
    notices.deleted(markup);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->displayedText().contains(markup));

    // Measured with a short message, to compare once a long one competes for the width.
    const int buttonWidth = undo->width();
    notices.deleted(QStringLiteral("Ask the landlord about the heating in the back bedroom, the draught under the "
                                   "front door and the loose tile on the kitchen floor"));
    // Applies the pending layout now; it would otherwise wait for the event loop, and the line
    // count would be read at the old size.
    window.layout()->activate();
    EXPECT_EQ(message->displayedLineCount(), 2);
    const QString shown = message->displayedText();
    // The position of the ellipsis. It must lie past the start, while the checks below require
    // both ends of the message to survive, so the cut is in the middle.
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Deleted task “Ask")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("kitchen floor”."))) << shown.toStdString();
    EXPECT_EQ(undo->width(), buttonWidth) << "the button keeps its width";
    EXPECT_EQ(message->text(), notices.notice()->message) << "accessibility reads the whole message";
}

TEST_F(BannerTest, AccessibilityFindsOneElementWithTheMessageAndTheButton)
{
    notices.deleted(QStringLiteral("Renew passport"));
    // The card is the element that groups the message and the button, and the order of its
    // children is the order in which accessibility meets them.
    QWidget* card = window.findChild<QWidget*>(QStringLiteral("deletionNotice"));
    ASSERT_NE(card, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->childCount(), 2) << "the check mark is not exposed";
    QAccessibleInterface* text = element->child(0);
    QAccessibleInterface* button = element->child(1);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(text->text(QAccessible::Name), notices.notice()->message);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Undo"));
    // Ties the accessible button to the one the other tests click.
    EXPECT_EQ(button->object()->objectName(), QStringLiteral("undoDeletion"));
}

TEST_F(BannerTest, MovesAsAPictureAndLeavesTheLiveCardWithoutEffects)
{
    // Animations run at full length in this test. The scale is static and outlives the test, so it
    // goes back to 0 at the end.
    Motion::setDurationScale(1);
    const Uuid first = notices.deleted(QStringLiteral("Pack umbrella"));
    EXPECT_TRUE(banner->isAnimating());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->card()->isVisible()) << "a picture of the card moves, not the card";
    // The animation runs in real time, so the event loop has to turn, for 5 seconds at most. The
    // display time is virtual and does not pass meanwhile, so the notice is still there
    // afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isAnimating(); }, 5000));
    EXPECT_TRUE(shows(first));
    EXPECT_TRUE(banner->card()->isVisible());
    EXPECT_EQ(banner->card()->graphicsEffect(), nullptr);

    // With reduced motion the next notice replaces it, and goes, in one step.
    Motion::shared().setSystemAnimationsEnabled(false);
    const Uuid next = notices.deleted(QStringLiteral("Pack boots"));
    EXPECT_FALSE(banner->isAnimating());
    EXPECT_TRUE(shows(next));
    EXPECT_TRUE(banner->card()->isVisible());
    timers->advance(8000);
    EXPECT_FALSE(banner->isAnimating());
    EXPECT_FALSE(banner->isVisible());
    Motion::shared().setSystemAnimationsEnabled(true);
    Motion::setDurationScale(0);
}

TEST(StateDeletionNoticesTest, FollowsTheStatesPermissionAndActsOnlyOnTheNoticeWithItsID)
{
    Theme::install();
    test::WindowStateHarness harness;
    // Built on a state with no file loaded yet, which is how the test sees editing go from
    // impossible to possible.
    StateDeletionNotices notices(harness.state.get());
    int permissionChanges = 0;
    QObject::connect(&notices, &DeletionNotices::canEditChanged, [&] { ++permissionChanges; });

    QWidget window;
    // The window is declared after the notices, so the banner it owns is destroyed before the
    // object it points to.
    auto* banner = new DeletionBanner(&notices, DeletionBanner::standardDisplayDuration, harness.timers, &window);
    window.show();
    EXPECT_FALSE(notices.notice().has_value());
    EXPECT_FALSE(banner->isVisible()) << "no notice, no card";
    EXPECT_FALSE(banner->undoButton()->isEnabled()) << "nothing is editable before the data is loaded";

    veltrum::TodoFile file;
    file.tasks = {test::makeTask(1, QStringLiteral("Call the plumber"))};
    AppState& state = harness.load(file);
    EXPECT_TRUE(notices.canEdit());
    // Loading must announce the permission once and not repeat the signal.
    EXPECT_EQ(permissionChanges, 1);
    EXPECT_TRUE(banner->undoButton()->isEnabled());

    state.deleteTask(test::windowId(1));
    ASSERT_TRUE(notices.notice().has_value());
    const Uuid noticeID = notices.notice()->id;
    // A freshly generated id that matches no notice, as an outdated request would carry.
    const Uuid stranger = Uuid::generate();
    notices.undo(stranger);
    notices.dismiss(stranger);
    // Both calls with the foreign id have run by now: an undo would have put the task back, and a
    // dismissal would have removed the notice.
    EXPECT_TRUE(state.file().tasks.isEmpty()) << "an undo with another notice's id restores nothing";
    EXPECT_EQ(notices.notice()->id, noticeID) << "a dismissal with another notice's id keeps the notice";

    notices.dismiss(noticeID);
    EXPECT_FALSE(notices.notice().has_value());
    EXPECT_TRUE(state.file().tasks.isEmpty()) << "a dismissal is no undo";
}

TEST(StateDeletionNoticesTest, UndoOnTheBannerBringsTheDeletedTaskBack)
{
    Theme::install();
    test::LanguageScope language;
    test::WindowStateHarness harness;
    veltrum::TodoFile file;
    // Two tasks, so the list goes from 2 to 1 and back to 2, and the deletion can be told from an
    // emptied file.
    file.tasks = {test::makeTask(1, QStringLiteral("Call the plumber")),
                  test::makeTask(2, QStringLiteral("Water the plants"))};
    AppState& state = harness.load(file);
    StateDeletionNotices notices(&state);
    QWidget window;
    auto* banner = new DeletionBanner(&notices, DeletionBanner::standardDisplayDuration, harness.timers, &window);
    window.resize(480, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    state.deleteTask(test::windowId(1));
    // Lets pending events run before the banner is read, as is done again after the click.
    test::pumpEvents();
    ASSERT_EQ(state.file().tasks.size(), 1);
    ASSERT_TRUE(banner->isVisible());
    auto* message = window.findChild<ElidedText*>(QStringLiteral("deletionMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("Call the plumber"))) << message->text().toStdString();

    // Clicks the banner's own button, so the whole way from the mouse event through the notices to
    // the state is covered.
    QTest::mouseClick(banner->undoButton(), Qt::LeftButton, {}, banner->undoButton()->rect().center());
    test::pumpEvents();
    ASSERT_EQ(state.file().tasks.size(), 2);
    // The count alone would not show which task came back, so its id is looked for.
    EXPECT_TRUE(std::any_of(state.file().tasks.begin(), state.file().tasks.end(),
                            [](const veltrum::TodoTask& t) { return t.id == test::windowId(1); }));
    // Checked on the state itself, so the card is not just hidden over a notice that still exists.
    EXPECT_FALSE(state.deletionNotice().has_value()) << "the notice goes with its undo";
    EXPECT_FALSE(banner->isVisible());
}
