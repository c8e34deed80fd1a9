// The title marquee in virtual time: a manual clock and timer source, a fake sleep source, a real window on
// the offscreen platform.

#include "simplemode/TaskMarqueeView.h"
#include "FakeSystemSleep.h"
#include "LanguageScope.h"
#include "support/Clock.h"
#include "ui/Appearance.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Uuid;

namespace {

// The first value is the light colour and the second the dark one. The two differ, so a check of
// the marquee's colour also tells which scheme it was resolved for.
const ThemeColor inkColor(QStringLiteral("simpleInk"), QColor(0x15, 0x17, 0x1C), QColor(0xF7, 0xF2, 0xE6));

// Each call makes a new id, so two tasks with the same title are still different tasks. A test
// that needs the marquee to recognise a task across two configure calls must keep the MarqueeTask
// and pass it again.
MarqueeTask titled(const QString& title)
{
    return MarqueeTask{Uuid::generate(), title};
}

// Counts the paint events one widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter sees the event before the widget does, so this counts paints delivered to the
        // widget, not calls to update().
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on; true would swallow it, and the marquee would never paint
        // while it is being counted.
        return false;
    }
};

// A 240 × 36 marquee inside a container inside a shown window; virtual time moves only when told.
class MarqueeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Theme::install();
        container = new QWidget(&window);
        container->setGeometry(0, 0, 240, 36);
        // The container sits between window and marquee so that a test can hide an ancestor that
        // is neither of them. Parenting also settles ownership: the window deletes both.
        marquee = new TaskMarqueeView({clock, timers, &sleep}, container);
        marquee->setGeometry(0, 0, 240, 36);
        window.resize(240, 36);
        window.show();
        // Waiting matters because the marquee plays only in an exposed window. A fatal failure
        // here makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The override lives in a shared object that outlasts the fixture, so a dark scheme left set
    // would change the colours of the tests that follow.
    void TearDown() override { Appearance::shared().setApplicationOverride(std::nullopt); }

    void show(const QList<MarqueeTask>& tasks, bool paused = false, bool reduceMotion = false)
    {
        marquee->configure(tasks, inkColor, paused, reduceMotion);
    }
    // Moves virtual time on, letting queued paints happen at every step of `sliceMs`.
    void run(qint64 ms, qint64 sliceMs = 10)
    {
        // The last slice is cut to what is left, so the total is exact: run(25) advances by 10, 10
        // and 5. Events are processed after each slice, so repaints asked for in different slices
        // are not merged into one.
        for (qint64 done = 0; done < ms; done += sliceMs) {
            timers->advance(std::min(sliceMs, ms - done));
            QApplication::processEvents();
        }
    }
    // Takes an absolute time, counted from the timer source's zero. It equals the time into the
    // first step only if the titles were configured before virtual time moved, and successive
    // calls must not go backwards.
    void at(qint64 ms) { timers->advance(ms - timers->elapsedMs()); }
    double height() const { return marquee->height(); }

    test::LanguageScope language;
    // Declaration order matters here. The timer source is built from the clock's pointer, so the
    // clock comes first; the window comes after the sleep source, so it is destroyed earlier and
    // takes the marquee down while the sleep object it was given still exists.
    std::shared_ptr<veltrum::ManualClock> clock = std::make_shared<veltrum::ManualClock>();
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>(clock.get());
    test::FakeSystemSleep sleep;
    QWidget window;
    QWidget* container = nullptr;
    TaskMarqueeView* marquee = nullptr;
};

} // namespace

TEST_F(MarqueeTest, WithoutTwoTitlesNothingMoves)
{
    struct Case {
        const char* name;
        QList<MarqueeTask> tasks;
        QString line;
    };
    const QList<Case> cases = {
        {"no tasks", {}, QStringLiteral("All clear for today")},
        {"one task", {titled(QStringLiteral("Water the ferns"))}, QStringLiteral("Water the ferns")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.tasks);
        EXPECT_EQ(marquee->lineText(), c.line);
        EXPECT_FALSE(marquee->isNextLineShown());
        EXPECT_EQ(marquee->remaining(), 0);
        EXPECT_FALSE(marquee->isPlaying());
        EXPECT_EQ(timers->pendingCount(), 0);
        // Ten seconds would hold three full steps of 3 s, so a step started by mistake would show
        // up in the offset or the cycle count.
        run(10'000, 500);
        EXPECT_EQ(marquee->trackOffset(), 0);
        EXPECT_EQ(marquee->completedCycles(), 0);
        EXPECT_EQ(marquee->lineText(), c.line);
    }
}

TEST_F(MarqueeTest, TwoTitlesTakeTurnsEveryThreeSeconds)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
    ASSERT_TRUE(marquee->isPlaying());
    EXPECT_EQ(marquee->remaining(), 3);
    EXPECT_TRUE(marquee->isNextLineShown());

    // Still for 2.6 s, then one line height up in 0.4 s on the ease-in-ease-out curve, the cubic Bézier through
    // (0.42, 0) and (0.58, 1): a quarter of the way in time it has gone 12.9 % of the way, three quarters in 87.1 %.
    struct Sample {
        qint64 ms;
        double share;
    };
    const double h = height();
    ASSERT_EQ(h, 36);
    // The scroll runs from 2600 to 3000 ms, so 2700 is a quarter of it: 0.12916 × 36 gives an
    // offset of about 4.65 px. The tolerance of 0.02 px leaves room for a numeric solution of the
    // curve.
    for (const Sample& s : {Sample{0, 0}, Sample{1000, 0}, Sample{2600, 0}, Sample{2700, 0.12916}, Sample{2800, 0.5},
                            Sample{2900, 0.87084}}) {
        SCOPED_TRACE(s.ms);
        at(s.ms);
        EXPECT_EQ(marquee->lineText(), QStringLiteral("A"));
        EXPECT_EQ(marquee->nextLineText(), QStringLiteral("B"));
        EXPECT_NEAR(marquee->trackOffset(), s.share * h, 0.02);
        // At rest the line's top is floor((36 - 18) / 2) = 9. At 2800 ms the offset is 18, which
        // puts this line's top at -9 and the next one's at 27, so both reach into the 36 px view.
        EXPECT_NEAR(marquee->lineRect().top(), std::floor((h - 18) / 2) - marquee->trackOffset(), 1e-9);
        EXPECT_EQ(marquee->nextLineRect(), marquee->lineRect().translated(0, h));
        if (s.ms == 2800) { // both lines on show, each partly
            EXPECT_GT(marquee->lineRect().intersected(marquee->rect()).height(), 1);
            EXPECT_GT(marquee->nextLineRect().intersected(marquee->rect()).height(), 1);
        }
    }

    // One millisecond before the end the step must not count yet. At 3000 the next title becomes
    // the current one and the offset drops back to 0 in the same moment, so the picture does not
    // jump.
    at(2999);
    EXPECT_EQ(marquee->completedCycles(), 0);
    at(3000);
    EXPECT_EQ(marquee->completedCycles(), 1);
    EXPECT_EQ(marquee->index(), 1);
    EXPECT_EQ(marquee->lineText(), QStringLiteral("B"));
    EXPECT_EQ(marquee->nextLineText(), QStringLiteral("A"));
    EXPECT_EQ(marquee->trackOffset(), 0);
    EXPECT_EQ(marquee->accessibleName(), QStringLiteral("B"));
    at(6000);
    EXPECT_EQ(marquee->completedCycles(), 2);
    EXPECT_EQ(marquee->lineText(), QStringLiteral("A"));
    // This is a single advance of 24 s from the 6 s mark. It must bring eight more step ends, 2 +
    // 8 = 10, so timers armed during the advance have to fire within it as well.
    at(30'000);
    EXPECT_EQ(marquee->completedCycles(), 10) << "one per step, not per pass through the list";
}

// Every reason nobody can see the line freezes the scroll where it is; undoing it finishes the step in the
// time that was left.
TEST_F(MarqueeTest, EveryCauseFreezesTheScrollAndResumesWhereItStopped)
{
    struct Cause {
        const char* name;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    // Showing the window is not enough, since playing depends on exposure, which arrives with
    // events. A failed assertion in here leaves only the lambda; the checks after undo() then run
    // all the same.
    const auto reshow = [this] {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    };
    const QList<Cause> causes = {
        {"hidden widget", [this] { marquee->hide(); }, [this] { marquee->show(); }},
        {"hidden ancestor", [this] { container->hide(); }, [this] { container->show(); }},
        {"hidden window", [this] { window.hide(); }, reshow},
        {"minimised window",
         [this] {
             window.showMinimized();
             // The change of window state reaches the marquee through events, so they are
             // processed before the test looks at it.
             QApplication::processEvents();
         },
         [this] {
             window.showNormal();
             QApplication::processEvents();
         }},
        {"owner pause", [this] { marquee->configure(marquee->tasks(), inkColor, true, false); },
         [this] { marquee->configure(marquee->tasks(), inkColor, false, false); }},
        {"computer asleep", [this] { sleep.sleep(); }, [this] { sleep.wake(); }},
        {"screens asleep", [this] { sleep.screensSleep(); }, [this] { sleep.screensWake(); }},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
        // The same marquee serves all the cases and its cycle count keeps growing, so each case
        // compares with the count it started from.
        const int cycles = marquee->completedCycles();
        // 2800 ms is halfway through the scroll, with an offset of about 18 px and 0.2 s left.
        // Stopping at rest would not show whether the offset is kept.
        run(2800);
        const double offset = marquee->trackOffset();
        ASSERT_GT(offset, 1);

        cause.apply();
        EXPECT_FALSE(marquee->mayPlay());
        EXPECT_FALSE(marquee->isPlaying());
        EXPECT_NEAR(marquee->remaining(), 0.2, 1e-9);
        EXPECT_EQ(timers->pendingCount(), 0) << "no timer while it may not play";
        run(60'000, 1000);
        EXPECT_EQ(marquee->trackOffset(), offset) << "frozen where it was";
        EXPECT_EQ(marquee->completedCycles(), cycles);

        cause.undo();
        EXPECT_TRUE(marquee->isPlaying());
        EXPECT_EQ(marquee->trackOffset(), offset) << "goes on from where it stopped";
        // The 0.2 s left are spent as 100 + 99 + 1 ms. The step must still be open after 199 ms
        // and closed after 200, which shows that the frozen minute was not counted and the step
        // was not started over.
        run(100);
        EXPECT_GT(marquee->trackOffset(), offset);
        run(99, 1);
        EXPECT_EQ(marquee->completedCycles(), cycles) << "the step ends after what was left, not before";
        run(1, 1);
        EXPECT_EQ(marquee->completedCycles(), cycles + 1);
        EXPECT_EQ(marquee->lineText(), QStringLiteral("B"));
        // Next case from a fresh step.
        show({});
    }
}

TEST_F(MarqueeTest, APauseAtTheVeryEndStillWaitsAMoment)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
    // The step's timer is late (a busy event loop): the clock is past its end when the pause comes.
    clock->advance(3.5);
    marquee->setPaused(true);
    // The time left would be 3 - 3.5 = -0.5 s; it is held at 1 ms instead. Neither the pause nor
    // the resume completes the step: only the timer armed for that last millisecond does.
    EXPECT_NEAR(marquee->remaining(), 0.001, 1e-12);
    EXPECT_EQ(marquee->trackOffset(), height());
    marquee->setPaused(false);
    EXPECT_EQ(marquee->completedCycles(), 0);
    timers->advance(1);
    EXPECT_EQ(marquee->completedCycles(), 1);
}

TEST_F(MarqueeTest, AZeroSizeDoesNotPlayAndTheFirstRealSizeStarts)
{
    for (const QSize empty : {QSize(0, 36), QSize(240, 0), QSize(0, 0)}) {
        // Packs the size into one number for the trace: 240 × 0 reads 240000 and 0 × 36 reads 36.
        SCOPED_TRACE(empty.width() * 1000 + empty.height());
        marquee->resize(empty);
        show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
        EXPECT_EQ(marquee->remaining(), 0);
        EXPECT_FALSE(marquee->isPlaying());
        EXPECT_EQ(timers->pendingCount(), 0);
        marquee->resize(240, 36);
        EXPECT_TRUE(marquee->isPlaying());
        EXPECT_EQ(marquee->remaining(), 3);
        // Clearing the titles ends the running step, so the next size is again tried on a marquee
        // that has nothing to resume.
        show({});
    }
}

// A change of `paused` alone keeps the step's elapsed time; a change of titles, resolved colour or reduced
// motion restarts it at rest.
TEST_F(MarqueeTest, ConfigureRebuildsOnlyForWhatIsDrawn)
{
    // Built once so that the ids stay the same. Calling titled() again would hand over new tasks,
    // and the "same again" case would no longer be the same.
    const QList<MarqueeTask> ab = {titled(QStringLiteral("A")), titled(QStringLiteral("B"))};
    struct Case {
        const char* name;
        QList<MarqueeTask> tasks;
        ThemeColor color;
        bool reduceMotion;
        bool rebuilds;
    };
    // Shares the light value and differs only in the dark one. The test draws light, so the
    // resolved colour is unchanged and the step must go on; otherLight is the reverse and must
    // restart it.
    const ThemeColor otherDark(QStringLiteral("other"), inkColor.light(), QColor(Qt::red));
    const ThemeColor otherLight(QStringLiteral("other"), QColor(Qt::blue), inkColor.dark());
    const QList<Case> cases = {
        {"same again", ab, inkColor, false, false},
        {"another dark value, drawn light", ab, otherDark, false, false},
        {"another light value", ab, otherLight, false, true},
        {"a title more", ab + QList<MarqueeTask>{titled(QStringLiteral("C"))}, inkColor, false, true},
        {"a title renamed", {ab[0], MarqueeTask{ab[1].id, QStringLiteral("B2")}}, inkColor, false, true},
        {"reduced motion", ab, inkColor, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marquee->configure(ab, inkColor, false, false);
        // Configuring the same values again would keep the elapsed time of the case before.
        // Emptying the list first makes the next call begin a step at 0.
        show({});
        marquee->configure(ab, inkColor, false, false);
        const int cycles = marquee->completedCycles();
        run(1000, 100);

        // The owner pauses in the same call.
        marquee->configure(c.tasks, c.color, true, c.reduceMotion);
        EXPECT_FALSE(marquee->isPlaying());
        // One second has passed, so a kept step has 3 - 1 = 2 s left and a rebuilt one the full 3
        // s, even though the call that rebuilt it also paused it.
        EXPECT_NEAR(marquee->remaining(), c.rebuilds ? 3.0 : 2.0, 1e-9);
        marquee->configure(c.tasks, c.color, false, c.reduceMotion);
        EXPECT_TRUE(marquee->isPlaying());
        run(2000, 100);
        EXPECT_EQ(marquee->completedCycles(), c.rebuilds ? cycles : cycles + 1);
        // After 2 s only a kept step has ended. One second more ends the rebuilt one, while the
        // kept one is just 1 s into its next step, so both kinds now stand at one cycle more.
        run(1000, 100);
        EXPECT_EQ(marquee->completedCycles(), cycles + 1);
    }
}

TEST_F(MarqueeTest, TheTitleOnShowSurvivesAReorderAndItsRemovalRestarts)
{
    const MarqueeTask a = titled(QStringLiteral("A")), b = titled(QStringLiteral("B")), c = titled(QStringLiteral("C"));
    show({a, b, c});
    run(3000, 100);
    ASSERT_EQ(marquee->lineText(), QStringLiteral("B"));

    show({c, a, b});
    // The title on show is found again by its id, not by its position: B moves from index 1 to 2.
    // It is now the last one, so the next title wraps round to C at index 0.
    EXPECT_EQ(marquee->index(), 2);
    EXPECT_EQ(marquee->lineText(), QStringLiteral("B"));
    EXPECT_EQ(marquee->nextLineText(), QStringLiteral("C"));

    // B is gone, so there is no position to keep and the marquee starts again from the first title
    // of the new list.
    show({c, a});
    EXPECT_EQ(marquee->index(), 0);
    EXPECT_EQ(marquee->lineText(), QStringLiteral("C"));
}

TEST_F(MarqueeTest, TitlesAsDrawnAndAsRead)
{
    struct Case {
        const char* name;
        QString title;
        QString drawn;
    };
    // Only an empty title gets the substitute; blanks are drawn as they are. Each line feed
    // becomes one space, so the double one in "Call\nthe\n\nbank" leaves two spaces.
    const QList<Case> cases = {
        {"empty", QString(), QStringLiteral("Untitled")},
        {"blanks", QStringLiteral("   "), QStringLiteral("   ")},
        {"line feeds", QStringLiteral("Call\nthe\n\nbank"), QStringLiteral("Call the  bank")},
        {"Thai", QStringLiteral("ซื้อนมและขนมปัง"), QStringLiteral("ซื้อนมและขนมปัง")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show({titled(c.title), titled(QStringLiteral("next"))});
        EXPECT_EQ(marquee->lineText(), c.drawn);
        const QString read = c.title.isEmpty() ? QStringLiteral("Untitled") : c.title;
        EXPECT_EQ(marquee->accessibleName(), read) << "the spoken name keeps the line feeds";
        // Asks through Qt's accessibility layer as well, because that is what a screen reader
        // gets. Qt owns the interface, so it is not deleted here.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(marquee);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Name), read);
    }
    // As the next title too.
    show({titled(QStringLiteral("first")), titled(QString())});
    EXPECT_EQ(marquee->nextLineText(), QStringLiteral("Untitled"));
}

TEST_F(MarqueeTest, ReducedMotionChangesTheTitleWithoutMoving)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))}, false, true);
    EXPECT_FALSE(marquee->isNextLineShown());
    // Lets the paints still queued from configuring happen before the counter is attached;
    // otherwise they would be added to the one paint expected per step.
    QApplication::processEvents();
    PaintCounter paints(marquee);
    for (int step = 1; step <= 3; ++step) {
        run(2990);
        EXPECT_EQ(marquee->trackOffset(), 0);
        EXPECT_EQ(marquee->completedCycles(), step - 1);
        EXPECT_EQ(timers->pendingCount(), 1) << "only the step's end is armed";
        run(10);
        EXPECT_EQ(marquee->completedCycles(), step);
    }
    // Three steps over two titles go A to B, B to A and A to B again.
    EXPECT_EQ(marquee->lineText(), QStringLiteral("B"));
    EXPECT_EQ(paints.count, 3) << "one picture per title";
}

TEST_F(MarqueeTest, HiddenItCostsNothingAndShownItPaintsOnlyWhileScrolling)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
    PaintCounter paints(marquee);
    window.hide();
    run(60'000, 100);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(timers->pendingCount(), 0);
    EXPECT_EQ(marquee->completedCycles(), 0);

    // A whole step in view: frames only between the end of the dwell and the end of the step.
    show({titled(QStringLiteral("C")), titled(QStringLiteral("D"))});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // Showing the window causes paints of its own. They are processed and then dropped from the
    // count, so only what the step itself paints is recorded.
    paints.count = 0;
    QList<qint64> paintedAt;
    const qint64 start = timers->elapsedMs();
    for (qint64 ms = 10; ms <= 3000; ms += 10) {
        const int before = paints.count;
        timers->advance(10);
        QApplication::processEvents();
        if (paints.count != before)
            paintedAt << ms;
        // At most two timers may wait at once, even while the line is scrolling.
        EXPECT_LE(timers->pendingCount(), 2);
    }
    ASSERT_FALSE(paintedAt.isEmpty());
    EXPECT_GT(paintedAt.first(), 2600) << "nothing painted during the dwell";
    // Frames 16 ms apart give 400 / 16 = 25 in the scroll. The 10 ms slices limit what can be told
    // apart to 40, hence bounds of 15 and 41.
    EXPECT_GE(paintedAt.size(), 15) << "about one frame every 16 ms during the 0.4 s scroll";
    EXPECT_LE(paintedAt.size(), 41);
    EXPECT_EQ(timers->elapsedMs() - start, 3000);
    EXPECT_EQ(marquee->completedCycles(), 1);
}

TEST_F(MarqueeTest, AnAppearanceChangeRedrawsInTheNewColour)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
    EXPECT_EQ(marquee->color(), inkColor.light());
    run(1000, 100);
    PaintCounter paints(marquee);

    Appearance::shared().setApplicationOverride(ColorScheme::dark);
    EXPECT_EQ(marquee->color(), inkColor.dark());
    QApplication::processEvents();
    EXPECT_GE(paints.count, 1);
    // Together with the second before the change this makes 3 s, enough to complete the step had
    // the new colour not restarted it.
    run(2000, 100);
    EXPECT_EQ(marquee->completedCycles(), 0) << "a rebuild starts the step afresh";

    // One window drawn apart.
    Appearance::shared().setWindowOverride(&window, ColorScheme::light);
    // The window's own override wins over the application's dark one; removing it brings the dark
    // colour back.
    EXPECT_EQ(marquee->color(), inkColor.light());
    Appearance::shared().setWindowOverride(&window, std::nullopt);
    EXPECT_EQ(marquee->color(), inkColor.dark());
}

TEST_F(MarqueeTest, StopEndsEverything)
{
    show({titled(QStringLiteral("A")), titled(QStringLiteral("B"))});
    run(1000, 100);
    marquee->stop();
    EXPECT_FALSE(marquee->isPlaying());
    EXPECT_EQ(timers->pendingCount(), 0);
    // Hiding, showing and waking resume a marquee that is merely frozen. After stop() none of them
    // may start it or arm a timer again.
    marquee->hide();
    marquee->show();
    sleep.wake();
    EXPECT_FALSE(marquee->isPlaying());
    EXPECT_EQ(timers->pendingCount(), 0);
}
