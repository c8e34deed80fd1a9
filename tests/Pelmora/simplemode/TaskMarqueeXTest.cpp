// The title marquee on the test run's X server: a window the window manager takes away, a few steps in real
// time with pictures of what the screen shows, and what the line costs over half a minute.

#include "EventPump.h"
#include "FakeSystemSleep.h"
#include "TestGallery.h"
#include "simplemode/TaskMarqueeView.h"
#include "support/Clock.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <ctime>
#include <gtest/gtest.h>
#include <iostream>

using namespace pelmora;
using veltrum::Uuid;

namespace {

const ThemeColor stickyPaper(QStringLiteral("simplePaper"), QColor(0xFB, 0xE9, 0xB4), QColor(0x30, 0x28, 0x17));
const ThemeColor stickyInk(QStringLiteral("simpleInk"), QColor(0x15, 0x17, 0x1C), QColor(0xF7, 0xF2, 0xE6));

// The collapsed note's header line: paper behind a marquee 36 px high.
class StickyLine : public QWidget {
public:
    explicit StickyLine(TaskMarqueeView::Sources sources)
    {
        setWindowTitle(QStringLiteral("marquee"));
        resize(288, 44);
        marquee = new TaskMarqueeView(std::move(sources), this);
        marquee->setGeometry(16, 4, 160, 36);
    }
    TaskMarqueeView* marquee = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), stickyPaper.resolve(this)); }
};

QList<MarqueeTask> tasksTitled(const QStringList& titles)
{
    QList<MarqueeTask> tasks;
    for (const QString& title : titles)
        tasks << MarqueeTask{Uuid::generate(), title};
    return tasks;
}

// What the X server shows of the window.
QImage onScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Rows of `area` with at least one pixel close to the ink colour: where text is drawn.
QList<int> inkRows(const QImage& image, const QRect& area, const QColor& ink)
{
    QList<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) <
                90) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

double processCpuSeconds()
{
    timespec spec{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
    return double(spec.tv_sec) + double(spec.tv_nsec) / 1e9;
}

class MarqueeOnScreen : public ::testing::Test {
protected:
    void SetUp() override { Theme::install(); }
    void TearDown() override { Appearance::shared().setApplicationOverride(std::nullopt); }
};

} // namespace

// Taken off the screen, the window is no longer exposed: the line stops, in virtual time, until it is back. Unmapped
// behind Qt's back the window is still shown and not minimised as far as Qt knows: only the exposure tells.
TEST_F(MarqueeOnScreen, AWindowTakenOffTheScreenStopsIt)
{
    struct Case {
        const char* name;
        const char* away;
        const char* back;
        bool minimised;
    };
    for (const Case& c : {Case{"minimised by the window manager", "windowminimize", "windowactivate", true},
                          Case{"unmapped", "windowunmap", "windowmap", false}}) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<veltrum::ManualClock>();
        auto timers = std::make_shared<veltrum::ManualTimerSource>(clock.get());
        test::FakeSystemSleep sleep;
        StickyLine window({clock, timers, &sleep});
        TaskMarqueeView* marquee = window.marquee;
        marquee->configure(tasksTitled({QStringLiteral("A"), QStringLiteral("B")}), stickyInk, false, false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWindow* handle = window.windowHandle();
        const QString id = QString::number(window.winId());
        ASSERT_TRUE(marquee->isPlaying());
        timers->advance(2800);
        const double offset = marquee->trackOffset();

        ASSERT_TRUE(xdotool({QString::fromLatin1(c.away), id}));
        ASSERT_TRUE(test::pumpUntil([&] { return !handle->isExposed(); }, 5000));
        EXPECT_EQ(bool(handle->windowStates() & Qt::WindowMinimized), c.minimised);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(marquee->isPlaying());
        EXPECT_EQ(timers->pendingCount(), 0);
        timers->advance(10'000);
        EXPECT_EQ(marquee->trackOffset(), offset);
        EXPECT_EQ(marquee->completedCycles(), 0);

        ASSERT_TRUE(xdotool({QString::fromLatin1(c.back), id}));
        ASSERT_TRUE(test::pumpUntil([&] { return handle->isExposed() && marquee->isPlaying(); }, 5000));
        timers->advance(199);
        EXPECT_EQ(marquee->completedCycles(), 0);
        timers->advance(1);
        EXPECT_EQ(marquee->completedCycles(), 1);
    }
}

// About seven seconds on the real clock: two steps, the scroll seen on screen with both titles at once, and
// pictures of the line at rest and mid-scroll.
TEST_F(MarqueeOnScreen, SevenSecondsInRealTimeCompleteTwoSteps)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString schemeName = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(schemeName.toStdString());
        Appearance::shared().setApplicationOverride(scheme);
        StickyLine window({});
        TaskMarqueeView* marquee = window.marquee;
        marquee->configure(tasksTitled({QStringLiteral("จ่ายค่าไฟฟ้าเดือนนี้"), QStringLiteral("给妈妈打电话约周六晚饭")}),
                           stickyInk, false, false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(marquee->isPlaying());
        const QColor ink = stickyInk.resolve(scheme);
        const QRect line = marquee->geometry();

        int midScroll = 0;
        int paired = 0;
        int restPictures = 0;
        bool tookScroll = false;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 7000) {
            // Samples as the load probe takes them, every 20 ms.
            const double offset = marquee->trackOffset();
            const QRectF bounds = marquee->rect();
            if (offset > 1 && offset < bounds.height() - 1) {
                ++midScroll;
                if (marquee->lineRect().intersected(bounds).height() > 1 &&
                    marquee->nextLineRect().intersected(bounds).height() > 1)
                    ++paired;
            }
            // Each title at rest: the first one a second in, the second one a second into the next step.
            if (restPictures < 2 && elapsed.elapsed() > 1000 + 3000 * restPictures) {
                const QImage rest = onScreen(window);
                const QList<int> rows = inkRows(rest, line, ink);
                EXPECT_FALSE(rows.isEmpty()) << "the title is drawn";
                EXPECT_TRUE(rows.isEmpty() || (rows.first() > line.top() + 4 && rows.last() < line.bottom() - 4))
                    << "one line, in the middle";
                EXPECT_TRUE(rest.save(QDir(test::galleryDir())
                                          .filePath(QStringLiteral("marquee-%1-rest-%2.png")
                                                        .arg(schemeName, QString::number(restPictures + 1)))));
                ++restPictures;
            }
            if (!tookScroll && offset > 0.45 * bounds.height() && offset < 0.6 * bounds.height()) {
                // The screen may lag the clock by a frame or two: the owner's pause holds the picture still
                // while it is taken, and both titles are in it, the first one leaving at the top, the second
                // one coming in at the bottom.
                marquee->setPaused(true);
                QTest::qWait(100);
                const QImage scroll = onScreen(window);
                marquee->setPaused(false);
                const QList<int> rows = inkRows(scroll, line, ink);
                EXPECT_TRUE(!rows.isEmpty() && rows.first() < line.top() + 6 && rows.last() > line.bottom() - 6)
                    << "text at the top and at the bottom of the line";
                EXPECT_TRUE(scroll.save(
                    QDir(test::galleryDir()).filePath(QStringLiteral("marquee-%1-scroll.png").arg(schemeName))));
                tookScroll = true;
            }
            QTest::qWait(20);
        }
        EXPECT_EQ(marquee->completedCycles(), 2);
        EXPECT_GT(midScroll, 0);
        EXPECT_GT(paired, 0);
        EXPECT_EQ(restPictures, 2);
        EXPECT_TRUE(tookScroll);
    }
}

// Ten titles for thirty seconds on the real clock: the process's CPU time stays near nothing.
TEST_F(MarqueeOnScreen, TenTitlesForThirtySecondsCostAlmostNothing)
{
    StickyLine window({});
    TaskMarqueeView* marquee = window.marquee;
    QStringList titles;
    for (int i = 1; i <= 10; ++i)
        titles << QStringLiteral("Task number %1 of the day").arg(i);
    marquee->configure(tasksTitled(titles), stickyInk, false, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    const int cyclesBefore = marquee->completedCycles();
    // A plain event loop: QTest::qWait would wake every few milliseconds on its own.
    QEventLoop loop;
    QTimer::singleShot(30'000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    const double share = 100 * cpu / seconds;
    std::cout << "[ marquee  ] " << (marquee->completedCycles() - cyclesBefore) << " steps in " << seconds
              << " s; process CPU " << cpu << " s = " << share << " % of one core\n";
    RecordProperty("cpuPercent", QString::number(share, 'f', 3).toStdString());
    EXPECT_GE(marquee->completedCycles() - cyclesBefore, 9);
    EXPECT_LE(share, 1.0);
}
