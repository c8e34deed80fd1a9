// Simple mode in the real program on a copied fixture, under Xvfb with openbox: the load probe's runs as a
// harness sees them (its files, standard error, exit and the note's place), and the note as a window: it
// replaces the main window, the pin puts it above others on the live window, and Alt+F4 leaves simple mode.

#include "ProgramTestSupport.h"
#include "support/Files.h"
#include "support/Json.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::JSON;

namespace {

// Matched loosely: how the em dash of the title reaches xdotool depends on its locale.
const QString noteTitle = QStringLiteral("Pelmora .* Simple Mode");
// The screen of the test run's X server; openbox reserves none of it.
const QRect testScreen(0, 0, 1280, 800);

// Builds the command line for a probe run. An empty seconds leaves its flag out altogether instead
// of passing an empty value.
QStringList probeArguments(const QString& fixture, const QString& mode, const QString& result, const QString& seconds)
{
    QStringList arguments{QStringLiteral("--fixture"),
                          fixture,
                          QStringLiteral("--simple-load-mode"),
                          mode,
                          QStringLiteral("--simple-load-result"),
                          result};
    if (!seconds.isEmpty())
        arguments << QStringLiteral("--simple-load-seconds") << seconds;
    return arguments;
}

// Waits for the file to exist and says nothing about its contents, so callers that parse a file
// read it after the program has ended.
bool waitForFile(const QString& path, int timeoutMs = 60'000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        // Tested after the existence check, so a file that is already there counts even when no
        // time is left.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool movePointer(int x, int y)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)})
        .has_value();
}

// Three answers: above, not above, or empty when xprop could not query the window, for instance
// because it no longer exists. A window without the property simply lacks the text and gives
// false.
std::optional<bool> isAbove(const QString& windowId)
{
    const std::optional<QByteArray> state =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId, QStringLiteral("_NET_WM_STATE")});
    if (!state)
        return std::nullopt;
    return state->contains("_NET_WM_STATE_ABOVE");
}

bool waitForAbove(const QString& windowId, bool above)
{
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired()) {
        // An empty optional equals neither true nor false, so a failed query leads to another
        // attempt, even when the caller waits for the window not to be above. Polling is needed
        // because the window manager changes the state some time after the click.
        if (isAbove(windowId) == above)
            return true;
        QThread::msleep(50);
    }
    return false;
}

TEST(ProgramSimpleLoadProbe, ModesWriteTheirStatusAndEnd)
{
    // The fields after the mode are arguments or values expected in both status files. Three of
    // the twelve tasks belong to the marquee in all modes but the expanded one, and playing is
    // true in the marquee mode alone: static and hidden have the same tasks but stand still.
    struct Case {
        const char* mode;
        const char* seconds;
        bool verify;
        bool visible;
        bool playing;
        int marqueeTasks;
    } cases[] = {
        {"marquee", "7", true, true, true, 3},
        {"expanded", "1", true, true, false, 0},
        {"static", "1", false, true, false, 3},
        {"hidden", "1", false, false, false, 3},
    };
    // Away from where the probe puts the note.
    ASSERT_TRUE(movePointer(640, 400));
    // The modes run one after another, each in a new home, so neither files nor preferences of one
    // run reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ProgramHome home;
        const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
        const QString result = home.folder().file(QStringLiteral("run.json"));
        QStringList arguments =
            probeArguments(fixture, QString::fromLatin1(c.mode), result, QString::fromLatin1(c.seconds));
        if (c.verify)
            arguments << QStringLiteral("--verify-marquee-motion");
        ProgramRun run(home.environment(), arguments);
        const qint64 pid = run.pid();

        // The ready file comes first, alone.
        ASSERT_TRUE(waitForFile(result + QStringLiteral(".ready"))) << run.standardError().constData();
        // The result is written when the run ends, at least a second after the ready file, while
        // waitForFile looks every 20 ms. That leaves time to see the ready file by itself.
        EXPECT_FALSE(QFileInfo::exists(result));
        ASSERT_EQ(run.waitForExit(), 0) << run.standardError().constData();
        // The probe reports its trouble on standard error while still exiting with 0, so the exit
        // code alone would not show a failed write.
        EXPECT_EQ(run.standardError(), QByteArray());
        // Both files are read after the exit, when they can no longer be half written.
        const JSON ready = JSON::parse(veltrum::Files::read(result + QStringLiteral(".ready")));
        // The raw bytes are kept beside the parsed form, because parsing would lose what the next
        // check is about: the key that comes first and the absence of spaces.
        const QByteArray finalBytes = veltrum::Files::read(result);
        const JSON last = JSON::parse(finalBytes);
        EXPECT_TRUE(finalBytes.startsWith("{\"cycles\":") && !finalBytes.contains(' ')) << finalBytes.constData();
        ASSERT_EQ(ready.object()->keys().size(), 12);
        EXPECT_EQ(ready.object()->keys(), last.object()->keys());

        // The same expectations at both ends of the run: these values must neither arrive late nor
        // change on the way.
        for (const JSON* status : {&ready, &last}) {
            EXPECT_EQ((*status)[QStringLiteral("pid")]->integer(), pid);
            EXPECT_EQ((*status)[QStringLiteral("tasks")]->integer(), 12);
            EXPECT_EQ((*status)[QStringLiteral("mode")]->string(), QString::fromLatin1(c.mode));
            EXPECT_EQ((*status)[QStringLiteral("marqueeTasks")]->integer(), c.marqueeTasks);
            EXPECT_EQ((*status)[QStringLiteral("motionVerificationEnabled")]->boolean(), c.verify);
            EXPECT_EQ((*status)[QStringLiteral("visible")]->boolean(), c.visible);
            EXPECT_EQ((*status)[QStringLiteral("occluded")]->boolean(), !c.visible);
            EXPECT_EQ((*status)[QStringLiteral("playing")]->boolean(), c.playing);
        }
        // Subtracting the count in the ready file leaves out steps made while the note was
        // settling. With 1 at the start and 3 at the end, the measured run made 2.
        const qint64 cycles = *last[QStringLiteral("cycles")]->integer() - *ready[QStringLiteral("cycles")]->integer();
        // Seven seconds hold two steps of 3 s. Accepting one to three allows for where in a step
        // the run began and for a slow machine.
        if (QLatin1String(c.mode) == QLatin1String("marquee")) {
            EXPECT_GT(*last[QStringLiteral("verticalFrames")]->integer(), 0);
            EXPECT_GT(*last[QStringLiteral("pairedTitleFrames")]->integer(), 0);
            // A step every 3 s.
            EXPECT_GE(cycles, 1);
            EXPECT_LE(cycles, 3);
        } else {
            EXPECT_EQ(*last[QStringLiteral("verticalFrames")]->integer(), 0);
            EXPECT_EQ(*last[QStringLiteral("pairedTitleFrames")]->integer(), 0);
            EXPECT_EQ(cycles, 0);
        }
        if (QLatin1String(c.mode) == QLatin1String("static")) {
            // The static note has marquee tasks as well, so an unchanged scroll position is what
            // shows that it really rests.
            EXPECT_EQ(ready[QStringLiteral("scrollY")]->number(), last[QStringLiteral("scrollY")]->number());
        }
    }
}

TEST(ProgramSimpleLoadProbe, ShortRunsLastOneSecond)
{
    ProgramHome home;
    const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
    const QString result = home.folder().file(QStringLiteral("run.json"));
    // 0.2 is below the shortest run the probe makes, and it is raised to a full second.
    ProgramRun run(home.environment(),
                   probeArguments(fixture, QStringLiteral("static"), result, QStringLiteral("0.2")));
    ASSERT_TRUE(waitForFile(result + QStringLiteral(".ready"))) << run.standardError().constData();
    // The clock starts when the test notices the ready file, a little after it was written, so the
    // measured time can fall short of a second. The lower bound of 900 ms allows for that.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitForFile(result, 30'000));
    EXPECT_GE(elapsed.elapsed(), 900);
    // The upper bound leaves room for a slow machine and still tells one second from a much longer
    // default.
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_EQ(run.waitForExit(), 0);
}

TEST(ProgramSimpleLoadProbe, UnwritableResultSaysSoOnStandardErrorAndEnds)
{
    ProgramHome home;
    const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
    // Nobody creates the folder "missing", so the files cannot be opened for writing there,
    // whatever the user's rights.
    const QString result = home.folder().file(QStringLiteral("missing/run.json"));
    ProgramRun run(home.environment(), probeArguments(fixture, QStringLiteral("marquee"), result, QStringLiteral("1")));
    ASSERT_EQ(run.waitForExit(), 0);
    const QByteArray err = run.standardError();
    // One complete line: the ready file is the first thing to fail, and the probe must stop there
    // without a second message about the result.
    EXPECT_TRUE(err.startsWith("Load probe: ") && err.endsWith('\n') && err.count('\n') == 1) << err.constData();
    EXPECT_FALSE(QFileInfo::exists(result + QStringLiteral(".ready")));
    EXPECT_FALSE(QFileInfo::exists(result));
}

TEST(ProgramSimpleLoadProbe, RefusedSimpleModeWritesNothingAndKeepsRunning)
{
    ProgramHome home;
    // A fixture that cannot be read: editing stays off, so simple mode is refused.
    const QString fixture = home.copyFixture(QStringLiteral("shell/malformed.json"));
    const QString result = home.folder().file(QStringLiteral("run.json"));
    ProgramRun run(home.environment(), probeArguments(fixture, QStringLiteral("marquee"), result, QStringLiteral("1")));
    // Well past the probe's 2.25 s of settling and its one second of running.
    EXPECT_FALSE(run.process().waitForFinished(6'000));
    // waitForFinished also returns false for a process that is not running, so the state has to be
    // checked as well.
    EXPECT_EQ(run.process().state(), QProcess::Running);
    EXPECT_FALSE(QFileInfo::exists(result + QStringLiteral(".ready")));
    EXPECT_FALSE(QFileInfo::exists(result));
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
}

TEST(ProgramSimpleLoadProbe, NoteKeepsClearOfThePointer)
{
    struct Case {
        const char* name;
        QPoint pointer;
        bool bottomLeft;
    } cases[] = {
        {"pointer in the middle: top right", {640, 400}, false},
        // The collapsed note at the top right spans x 968 to 1256 and y 24 to 68.
        {"pointer parked at the top right: bottom left", {1200, 40}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer has to be in place before the start, because the probe picks the note's
        // corner by where it finds the pointer.
        ASSERT_TRUE(movePointer(c.pointer.x(), c.pointer.y()));
        ProgramHome home;
        const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
        const QString result = home.folder().file(QStringLiteral("run.json"));
        // Three seconds keep the note on the screen long enough to be found and measured after the
        // ready file appears.
        ProgramRun run(home.environment(),
                       probeArguments(fixture, QStringLiteral("marquee"), result, QStringLiteral("3")));
        ASSERT_TRUE(waitForFile(result + QStringLiteral(".ready"))) << run.standardError().constData();
        const std::optional<QString> note = findWindow(noteTitle, run.pid());
        ASSERT_TRUE(note.has_value());
        const std::optional<QRect> rect = windowRect(*note);
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(rect->width(), 288);
        if (c.bottomLeft) {
            // The left edge is 24 px in, and the lower edge lies at 800 - 24 = 776. The check adds
            // y and height because QRect::bottom() would give one less.
            EXPECT_EQ(rect->x(), testScreen.x() + 24);
            EXPECT_EQ(rect->y() + rect->height(), testScreen.height() - 24);
        } else {
            // 1280 - 24 - 288 = 968, the left end of the span in the table above.
            EXPECT_EQ(rect->x(), testScreen.width() - 24 - 288);
            EXPECT_EQ(rect->y(), 24);
        }
        EXPECT_EQ(run.waitForExit(), 0);
    }
    // All tests share one X server, so a pointer left in the corner would push the note of a later
    // test to the other side.
    movePointer(640, 400);
}

TEST(ProgramSimpleWindow, ReplacesTheMainWindowPinsAboveAndLeavesOnAltF4)
{
    ASSERT_TRUE(movePointer(640, 400));
    ProgramHome home;
    const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
    const QString result = home.folder().file(QStringLiteral("run.json"));
    // The probe is the way into simple mode here; it runs long enough for the rest.
    ProgramRun run(home.environment(),
                   probeArguments(fixture, QStringLiteral("expanded"), result, QStringLiteral("60")));
    const std::optional<QString> main = findWindow(QStringLiteral("Pelmora"), run.pid());
    ASSERT_TRUE(main.has_value()) << run.standardError().constData();
    // The frame with its title bar and borders is measured, since the note lines up with the outer
    // corner. It has to happen now, while the main window is still shown.
    const std::optional<QRect> mainFrame = windowRect(*main, true);
    ASSERT_TRUE(mainFrame.has_value());

    // The note appears on the main window's lower-left corner (held inside the screen), 201 px high until
    // its content reports a height, which keeps the top edge.
    const std::optional<QString> note = findWindow(noteTitle, run.pid(), 30'000);
    ASSERT_TRUE(note.has_value());
    const std::optional<QRect> placed = windowRect(*note);
    ASSERT_TRUE(placed.has_value());
    // The note is 288 px wide, so its left edge may lie between 0 and 1280 - 288 = 992.
    const int left = std::clamp(mainFrame->x(), 0, testScreen.width() - 288);
    const int bottom = std::min(mainFrame->y() + mainFrame->height(), testScreen.height());
    EXPECT_EQ(placed->x(), left);
    // For a frame that reaches the lower screen edge at 800 the note starts at 800 - 201 = 599;
    // the maximum keeps the top edge on the screen.
    EXPECT_EQ(placed->y(), std::max(bottom - 201, 0));
    EXPECT_TRUE(waitForWindowGone(*main, 10'000));

    // The probe has moved it to the top right by now.
    ASSERT_TRUE(waitForFile(result + QStringLiteral(".ready")));
    // Measured anew, because the probe has moved the note and its height may have changed since it
    // was placed.
    const std::optional<QRect> rect = windowRect(*note);
    ASSERT_TRUE(rect.has_value());
    // The state at the start is read, not assumed, so the test holds whether or not the note
    // begins pinned.
    const std::optional<bool> pinned = isAbove(*note);
    ASSERT_TRUE(pinned.has_value());

    // The pin button, third from the right in the note's header.
    const QPoint pin(rect->width() - 103, 27);
    // The values are the states expected after the clicks: the first click flips the pin, the
    // second restores it.
    for (const bool above : {!*pinned, *pinned}) {
        SCOPED_TRACE(above);
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QStringLiteral("--window"), *note, QString::number(pin.x()),
                             QString::number(pin.y()), QStringLiteral("click"), QStringLiteral("1")}));
        // The window id found at the start is used throughout, so a program that changed the state
        // by replacing its window would fail here.
        EXPECT_TRUE(waitForAbove(*note, above));
        EXPECT_TRUE(findWindow(noteTitle, run.pid(), 2'000).has_value());
    }

    // Alt+F4 on the note: simple mode ends and the main window is back.
    ASSERT_TRUE(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *note}));
    // Without a window id xdotool types through XTEST, and the window manager sees the key as if
    // it came from a keyboard. The note was activated in the step before because Alt+F4 closes the
    // active window.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")}));
    EXPECT_TRUE(waitForWindowGone(*note, 10'000));
    EXPECT_TRUE(findWindow(QStringLiteral("Pelmora"), run.pid(), 10'000).has_value());
    // The probe was given 60 s, so leaving simple mode early must not make it end the program.
    EXPECT_EQ(run.process().state(), QProcess::Running);
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
    movePointer(640, 400);
}

} // namespace
