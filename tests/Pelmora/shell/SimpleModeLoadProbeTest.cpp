// The load probe in virtual time on the offscreen platform, over a real state and the real simple-mode
// window: what the ready and final files hold in each mode, the motion samples of a scrolling marquee, and
// the runs that write nothing.

#include "shell/SimpleModeLoadProbe.h"
#include "EventPump.h"
#include "FakeSystemSleep.h"
#include "LanguageScope.h"
#include "Started.h"
#include "TestAppState.h"
#include "simplemode/SimpleWindowController.h"
#include "simplemode/TaskMarqueeView.h"
#include "support/Files.h"
#include "support/Json.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::JSON;

namespace {

// Kept in alphabetical order because the tests compare it as a whole with the keys read back. A
// new status key has to be added here at its sorted place, or both comparisons fail.
const QStringList probeStatusKeys = {"cycles",
                                     "marqueeTasks",
                                     "mode",
                                     "motionVerificationEnabled",
                                     "occluded",
                                     "pairedTitleFrames",
                                     "pid",
                                     "playing",
                                     "scrollY",
                                     "tasks",
                                     "verticalFrames",
                                     "visible"};

// Holds one complete probe run: state, optional window, the probe and what it produced. The
// probe's callbacks capture this object's address, so it must stay where it was built. The window
// and the probe are declared after the harness and the sleep fake they refer to, so they are
// destroyed first.
struct ProbeRun {
    explicit ProbeRun(int openToday, bool verify = false, bool withWindow = true)
    {
        Theme::install();
        veltrum::TodoFile file = veltrum::TodoFile::starter();
        // Makes one task more than asked, the last one done. With openToday 3 the file gets four
        // tasks, created a minute apart, so the status reports 4 under "tasks" while the marquee
        // can show only 3.
        for (int i = 0; i < openToday + 1; ++i) {
            veltrum::TodoTask task;
            task.id = veltrum::Uuid::generate();
            task.title = QStringLiteral("Probe task %1").arg(i);
            task.due = QStringLiteral("2025-03-05");
            task.createdAt = veltrum::Instant::fromMsSince1970(1740787200000LL + i * 60000LL);
            // One more task, already done: the count covers every task of the file.
            task.done = i == openToday;
            file.tasks.append(task);
        }
        harness.load(file);
        // Without a window the pointer stays null and is handed to the probe like that, which is
        // how the run with nothing to measure is set up.
        if (withWindow) {
            SimpleWindowController::Sources sources;
            sources.view.preferences = harness.preferences.get();
            // The marquee shares the clock and timers given to the probe below, so one advance in
            // run() moves both. On separate clocks the cycles gained could not be checked against
            // the measured seconds.
            sources.view.marquee = {harness.clock, harness.timers, &sleep};
            sources.findMainWindow = [] { return nullptr; };
            window = std::make_shared<SimpleWindowController>(*harness.state, false, sources);
        }
        arguments = {QStringLiteral("pelmora"), QStringLiteral("--fixture"), QStringLiteral("tasks.json")};
        if (verify)
            arguments.append(QStringLiteral("--verify-marquee-motion"));
        // The callbacks read the members when called, not now. A test can therefore still replace
        // the arguments after construction, as the run without a fixture does.
        SimpleModeLoadProbe::Sources sources;
        sources.clock = harness.clock;
        sources.timers = harness.timers;
        sources.arguments = [this] { return arguments; };
        sources.pointer = [this] { return pointer; };
        sources.standardError = [this](const QByteArray& bytes) { err += bytes; };
        probe = std::make_unique<SimpleModeLoadProbe>(*harness.state, window, sources);
    }

    // Runs the probe to its end in 20 ms steps of virtual time; whether it asked for the end of the process.
    std::optional<bool> run(const QString& mode, double seconds, const QString& result)
    {
        Started<bool> started(probe->runSimpleLoadProbe(mode, result, seconds));
        // The step limit turns a probe that never ends into a failed test instead of a hang:
        // 100,000 steps of 20 ms are 2,000 s of virtual time, while the longest run here needs a
        // little over 9 s. Events are processed after each advance so that work queued by a timer
        // runs before the next step.
        for (int step = 0; step < 100'000 && !started.done(); ++step) {
            harness.timers->advance(20);
            QApplication::processEvents();
            // Only the first sighting is kept, and the file is looked for once per step, so the
            // time can be up to one 20 ms step late.
            if (!readyAt && QFileInfo::exists(result + QStringLiteral(".ready")))
                readyAt = harness.timers->elapsedMs();
        }
        // An empty result means the step limit was reached. It equals neither true nor false, so a
        // comparison with either one fails.
        if (!started.done())
            return std::nullopt;
        return started.value();
    }

    static JSON read(const QString& path) { return JSON::parse(veltrum::Files::read(path)); }

    LanguageScope language;
    TestAppState harness;
    FakeSystemSleep sleep;
    std::shared_ptr<SimpleWindowController> window;
    std::unique_ptr<SimpleModeLoadProbe> probe;
    QStringList arguments;
    QPoint pointer{0, 0};
    QByteArray err;
    std::optional<qint64> readyAt;
    TempDir results;
};

TEST(SimpleLoadProbe, WritesTheSameTwelveKeysToTheReadyAndTheFinalFileInEveryMode)
{
    // Only the first row expects motion: its marquee plays with three tasks. With a single task
    // the line is shown but does not play, and the expanded mode reports no marquee tasks at all.
    // The static and hidden rows still count their three tasks although nothing moves.
    struct Case {
        const char* mode;
        int openToday;
        bool verify;
        bool visible;
        bool playing;
        int marqueeTasks;
        bool samples; // both counters above 0
    } cases[] = {
        {"marquee", 3, true, true, true, 3, true},    {"marquee", 1, true, true, false, 1, false},
        {"expanded", 3, true, true, false, 0, false}, {"static", 3, false, true, false, 3, false},
        {"hidden", 3, false, false, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with " + std::to_string(c.openToday));
        // A new run for each row brings its own state, window and result folder, so neither
        // counters nor files carry over from the row before.
        ProbeRun probe(c.openToday, c.verify);
        const QString result = probe.results.file(QStringLiteral("run.json"));
        ASSERT_EQ(probe.run(QString::fromLatin1(c.mode), 7, result), true);
        EXPECT_EQ(probe.err, QByteArray());

        const QByteArray readyBytes = veltrum::Files::read(result + QStringLiteral(".ready"));
        const QByteArray finalBytes = veltrum::Files::read(result);
        // Compact, keys sorted.
        EXPECT_FALSE(finalBytes.contains(' ')) << finalBytes.constData();
        const JSON ready = JSON::parse(readyBytes);
        const JSON last = JSON::parse(finalBytes);
        EXPECT_EQ(ready.object()->keys(), probeStatusKeys);
        EXPECT_EQ(last.object()->keys(), probeStatusKeys);
        // Looks at the written bytes rather than the parsed object, so it is the order in the file
        // itself that counts.
        EXPECT_TRUE(finalBytes.startsWith("{\"cycles\":")) << finalBytes.constData();
        // Ready after the 2.25 s of settling; the final file about seven seconds later.
        ASSERT_TRUE(probe.readyAt.has_value());
        // The tolerance covers the 20 ms sampling: 2250 is no multiple of 20, so a file written
        // then is first seen at 2260.
        EXPECT_NEAR(double(*probe.readyAt), 2250, 40);
        EXPECT_NEAR(double(probe.harness.timers->elapsedMs() - *probe.readyAt), 7000, 60);

        // These values must agree in both files, so the mode has to be fully set up before the
        // ready file is written. Occluded is expected to be the exact opposite of visible, also
        // for the hidden row.
        for (const JSON* status : {&ready, &last}) {
            EXPECT_EQ((*status)[QStringLiteral("mode")]->string(), QString::fromLatin1(c.mode));
            EXPECT_EQ((*status)[QStringLiteral("tasks")]->integer(), c.openToday + 1);
            EXPECT_EQ((*status)[QStringLiteral("marqueeTasks")]->integer(), c.marqueeTasks);
            EXPECT_EQ((*status)[QStringLiteral("motionVerificationEnabled")]->boolean(), c.verify);
            EXPECT_EQ((*status)[QStringLiteral("visible")]->boolean(), c.visible);
            EXPECT_EQ((*status)[QStringLiteral("occluded")]->boolean(), !c.visible);
            EXPECT_EQ((*status)[QStringLiteral("pid")]->integer(), QCoreApplication::applicationPid());
            EXPECT_EQ((*status)[QStringLiteral("playing")]->boolean(), c.playing);
        }
        // Both counters are still zero here even in the row that ends with samples, so every frame
        // in the final file was gained after the ready file.
        EXPECT_EQ(ready[QStringLiteral("verticalFrames")]->integer(), 0);
        EXPECT_EQ(ready[QStringLiteral("pairedTitleFrames")]->integer(), 0);
        const qint64 vertical = *last[QStringLiteral("verticalFrames")]->integer();
        const qint64 paired = *last[QStringLiteral("pairedTitleFrames")]->integer();
        // Compared as a difference because the ready file may already hold cycles from the
        // settling time. Seven seconds at one step every 3 s give two or three steps, depending on
        // where in a step the measuring begins.
        const qint64 cyclesGained =
            *last[QStringLiteral("cycles")]->integer() - *ready[QStringLiteral("cycles")]->integer();
        if (c.samples) {
            EXPECT_GT(vertical, 0);
            EXPECT_GT(paired, 0);
            // One step every 3 s.
            EXPECT_GE(cyclesGained, 2);
            EXPECT_LE(cyclesGained, 3);
        } else {
            EXPECT_EQ(vertical, 0);
            EXPECT_EQ(paired, 0);
            EXPECT_EQ(cyclesGained, 0);
        }
        // A frozen line stays where it was.
        if (QLatin1String(c.mode) == QLatin1String("static")) {
            EXPECT_EQ(ready[QStringLiteral("scrollY")]->number(), last[QStringLiteral("scrollY")]->number());
        }
    }
}

// The returned value separates the cases: a failed write still asks for the end of the process,
// while a run with nothing to measure returns false and stays silent.
TEST(SimpleLoadProbe, RunsThatWriteNothing)
{
    {
        SCOPED_TRACE("the result folder does not exist: the line on standard error, and the end");
        ProbeRun probe(2);
        const QString result = probe.results.file(QStringLiteral("missing/run.json"));
        EXPECT_EQ(probe.run(QStringLiteral("marquee"), 1, result), true);
        EXPECT_TRUE(probe.err.startsWith("Load probe: ")) << probe.err.constData();
        EXPECT_TRUE(probe.err.endsWith('\n'));
        // One line only, although neither the ready nor the final file could be written.
        EXPECT_EQ(probe.err.count('\n'), 1);
        EXPECT_FALSE(QFileInfo::exists(result + QStringLiteral(".ready")));
        EXPECT_FALSE(QFileInfo::exists(result));
    }
    {
        SCOPED_TRACE("no simple window: nothing to measure, the program goes on");
        ProbeRun probe(2, false, false);
        const QString result = probe.results.file(QStringLiteral("run.json"));
        EXPECT_EQ(probe.run(QStringLiteral("marquee"), 1, result), false);
        EXPECT_EQ(probe.err, QByteArray());
        EXPECT_FALSE(QFileInfo::exists(result + QStringLiteral(".ready")));
    }
    {
        SCOPED_TRACE("no fixture");
        ProbeRun probe(2);
        probe.arguments = {QStringLiteral("pelmora")};
        const QString result = probe.results.file(QStringLiteral("run.json"));
        EXPECT_EQ(probe.run(QStringLiteral("marquee"), 1, result), false);
        // The refusal has to come before the probe touches the state, or the program would go on
        // in simple mode.
        EXPECT_FALSE(probe.harness.state->isSimpleMode());
        EXPECT_FALSE(QFileInfo::exists(result + QStringLiteral(".ready")));
    }
}

TEST(SimpleLoadProbe, FindsOnlyAShownMarqueeDepthFirst)
{
    // The root is never shown, so no widget here is visible on screen. The search has to go by
    // what was explicitly hidden, not by actual visibility.
    QWidget root;
    auto* first = new QWidget(&root);
    auto* hidden = new TaskMarqueeView(first);
    hidden->hide();
    auto* second = new QWidget(&root);
    // Sits two levels below the root, while the next marquee is a direct child. Finding this one
    // first shows that a whole branch is searched before its next sibling.
    auto* deep = new TaskMarqueeView(new QWidget(second));
    auto* later = new TaskMarqueeView(&root);
    EXPECT_EQ(SimpleModeLoadProbe::marqueeIn(&root), deep);
    // Hides only an ancestor of the deep marquee, which must rule it out as well and leave the
    // later one.
    second->hide();
    EXPECT_EQ(SimpleModeLoadProbe::marqueeIn(&root), later);
    EXPECT_EQ(SimpleModeLoadProbe::marqueeIn(nullptr), nullptr);
}

} // namespace
