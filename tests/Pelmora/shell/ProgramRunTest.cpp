// The real program on a copied fixture or a private data folder, under Xvfb with a window manager: what a
// harness sees on its standard output, error and exit status, the window it finds, and how the program
// ends and comes back.

#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "ProgramTestSupport.h"
#include "platform/NotificationStore.h"
#include "platform/PreferenceKeys.h"
#include "platform/Preferences.h"
#include "quickadd/SystemReminderClient.h"
#include "support/Files.h"
#include "support/Json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Asks the program for one status line on standard output once its fixture has loaded or failed,
// which gives the tests something to block on instead of a fixed sleep.
const QString readyFlag = QStringLiteral("--report-ready");

TEST(ProgramHarness, ReadyLineCountsEveryTask)
{
    // The line is compared byte for byte, so a count of one still has to read "1 tasks": a harness
    // can then use one pattern for any count, and correcting the grammar in the program would
    // break this case.
    const std::pair<const char*, QByteArray> cases[] = {
        {"shell/twelve-tasks.json", "Pelmora ready: 12 tasks"},
        {"shell/one-task.json", "Pelmora ready: 1 tasks"},
    };
    for (const auto& [fixture, line] : cases) {
        SCOPED_TRACE(fixture);
        ProgramHome home;
        // The program gets a copy in the temporary home, so anything it writes into or beside its
        // task file stays out of the source tree.
        const QString copy = home.copyFixture(QString::fromLatin1(fixture));
        ProgramRun run(home.environment(), {QStringLiteral("--fixture"), copy, readyFlag});
        // readLine takes the line out of the run's buffer. What standardOutput returns further
        // down is therefore the remainder, and an empty remainder means nothing else was printed.
        EXPECT_EQ(run.readLine(), line);
        // The expected 0 covers more than the exit code: signalAndWait gives an empty optional
        // when the program dies from the signal or outlasts the timeout, and that does not equal 0
        // either. The program has to catch the signal and end normally.
        EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
        // Exactly one line.
        EXPECT_EQ(run.standardOutput(), QByteArray());
        // Looked up after the exit, when the program can add nothing more to its log files.
        EXPECT_TRUE(home.logHas("app", "shutdown"));
        // A fixture run neither delivers reminders nor touches the notification centre's file.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(home.dataHome()).path() + QStringLiteral("/state/Pelmora/notifications")));
    }
}

TEST(ProgramHarness, MalformedFixtureSaysLoadFailedAndNeverReady)
{
    ProgramHome home;
    const QString copy = home.copyFixture(QStringLiteral("shell/malformed.json"));
    // Read before the program starts, so the comparison at the end shows whether a failed load
    // rewrote the user's file.
    const QByteArray before = [&] {
        QFile file(copy);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ProgramRun run(home.environment(), {QStringLiteral("--fixture"), copy, readyFlag});
    const std::optional<QByteArray> line = run.readLine();
    // A missing line has to stop the test here, because the next checks dereference the optional.
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith("Pelmora load failed: ")) << line->constData();
    // The prefix alone is not enough: some reason has to follow it.
    EXPECT_GT(line->size(), QByteArray("Pelmora load failed: ").size());
    // SIGINT here where the other tests send SIGTERM: both have to lead to an orderly exit with
    // code 0, even after a failed load.
    EXPECT_EQ(run.signalAndWait(SIGINT), 0);
    EXPECT_FALSE(run.standardOutput().contains("Pelmora ready"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(ProgramHarness, FixtureFlagLastRunsOnTheDataFolder)
{
    ProgramHome home;
    const QString copy = home.copyFixture(QStringLiteral("shell/one-task.json"));
    // The flag takes the argument after it as its file. In last place it has none, and the copy's
    // path, now ahead of it, is a loose argument that must not be taken for the fixture.
    ProgramRun run(home.environment(), {readyFlag, copy, QStringLiteral("--fixture")});
    // Without a ready line the database file is the sign that the program got as far as opening
    // its data folder.
    const QString database = home.dataHome() + QStringLiteral("/Marvolt/data-v3/spaces/local/space.sqlite3");
    const QDeadlineTimer deadline(60'000);
    // The loop ends on the file or on the deadline without telling which; the check after it
    // decides.
    while (!QFileInfo::exists(database) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(database));
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0) << run.standardError().constData() << " exit code "
                                             << run.process().exitCode() << " status " << run.process().exitStatus();
    // No ready line without a fixture, and the file named after the flag was not touched.
    EXPECT_EQ(run.standardOutput(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path() + QStringLiteral("/tasks.backup.json")));
}

// Ctrl+Alt+N as stored (key code 45, control | option flags) and as the X server names it.
const QByteArray storedQuickAdd = R"({"quickAdd":{"key":"N","keyCode":45,"modifiers":786432}})";
// The same key as the stored binding under another number: 45 is the key code in the preferences,
// 57 the X keycode. The two must name one key, or the grab holder would occupy a different
// shortcut and the program would register its own without conflict.
const QString xKeycodeOfN = QStringLiteral("57");
// Control is 0x04 in an X modifier mask and Mod1, the usual place of Alt, is 0x08; together they
// give 0x0C, which the helper receives as the decimal text "12".
constexpr int xControlAndAlt = 0x0C;

// Another X client holding one grab while it lives.
class ProgramGrabHolder {
public:
    // Blocks until the helper has printed its answer, so the grab is settled before the program
    // under test tries for the same key. If the helper does not start or stays silent, the answer
    // remains empty and the caller's comparison with "held" fails.
    ProgramGrabHolder()
    {
        m_process.start(QStringLiteral(PELMORA_GRAB_HOLDER), {xKeycodeOfN, QString::number(xControlAndAlt)});
        if (m_process.waitForStarted(30'000) && m_process.waitForReadyRead(30'000))
            m_answer = m_process.readLine().trimmed();
    }
    ~ProgramGrabHolder()
    {
        // The end of its input lets the helper finish by itself. Waiting for that matters, since
        // the X server releases a client's grabs when its connection closes and a later test may
        // need the key.
        m_process.closeWriteChannel();
        m_process.waitForFinished(30'000);
    }
    const QByteArray& answer() const { return m_answer; }

private:
    QProcess m_process;
    QByteArray m_answer;
};

TEST(ProgramHarness, CheckModeReportsTheNotificationCentreAndTheHotKey)
{
    // The three cases separate the possible outcomes: the key is free, the key belongs to another
    // client, or there is no X connection to grab through. In the last one the key itself is free,
    // yet registration still has to be reported as failed.
    struct Case {
        const char* name;
        bool holdGrab;
        bool offscreen;
        bool registered;
        QString error;
    } cases[] = {
        {"free", false, false, true, QString()},
        {"held by another client", true, false, false,
         QStringLiteral("The global shortcut is already in use. Choose another shortcut in Settings.")},
        {"offscreen", false, true, false, QStringLiteral("Could not listen for the global shortcut")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bus of its own for each case keeps the desktop's real notification service out of the
        // test and lets a new fake server take the name every time.
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        FakeNotificationServer server(bus.connect());
        ASSERT_TRUE(server.isRegistered());
        ProgramHome home;
        {
            // The inner scope ends this process's Preferences object before the program opens the
            // same file.
            Preferences stored(home.configHome() + QStringLiteral("/Pelmora/preferences.json"));
            stored.setData(PreferenceKeys::shortcutBindings.name, storedQuickAdd);
        }
        // Two reminders waiting in the centre's file from an earlier run.
        const QString storePath =
            QFileInfo(home.dataHome()).path() + QStringLiteral("/state/Pelmora/notifications/center.json");
        NotificationStoreContent content;
        // Four thousand million seconds after 1970 falls in the year 2096, so the seeded reminders
        // cannot come due while the test runs.
        const veltrum::Instant later = veltrum::Instant::fromSecondsSince1970(4'000'000'000.0);
        for (int n = 1; n <= 2; ++n)
            content.pending << SystemReminderClient::request(
                {veltrum::Uuid::generate(), QStringLiteral("seeded %1").arg(n), later}, QStringLiteral("local"));
        NotificationStore(storePath).write(content);
        // Read back after the write, so the later comparison is with the bytes the store itself
        // produced and does not depend on its formatting.
        const QByteArray storedBytes = veltrum::Files::readIfExists(storePath).value_or(QByteArray());

        // Declared ahead of the run and so destroyed after it: the grab outlasts the program. In
        // the other cases it stays empty and the key is free.
        std::optional<ProgramGrabHolder> holder;
        if (c.holdGrab) {
            holder.emplace();
            ASSERT_EQ(holder->answer(), QByteArrayLiteral("held"));
        }
        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // home.environment() removes this variable, so it has to be added afterwards, and the
        // other cases run on the X server.
        if (c.offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ProgramRun run(environment, {QStringLiteral("--check-integrations")});
        // The fake server answers on this thread, so the wait runs its events.
        const QDeadlineTimer deadline(60'000);
        // Two short waits take turns, one for this thread's events and one for the process.
        // Waiting for the exit in one go would keep the fake server from answering the program's
        // calls, and the program would be held up waiting for those answers.
        while (run.process().state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            run.process().waitForFinished(20);
        }
        // The process has normally ended by now; this call gathers the rest of its output and
        // turns a crash or a timeout into an empty optional.
        EXPECT_EQ(run.waitForExit(), 0) << run.standardError().constData();
        const QByteArray out = run.standardOutput();
        // One newline, at the very end, means a single line of output, and it is the character
        // that chopped(1) takes off before parsing.
        ASSERT_TRUE(out.endsWith('\n') && out.count('\n') == 1) << out.constData();
        const veltrum::JSON report = veltrum::JSON::parse(out.chopped(1));
        EXPECT_EQ(report[QStringLiteral("authorizationStatus")]->integer(), 2);
        // Compared as serialized bytes, which also fixes the order of the two actions.
        EXPECT_EQ(report[QStringLiteral("categories")]->data(),
                  QByteArrayLiteral(R"([{"actions":["MARVOLT_DONE","MARVOLT_LATER"],"id":"MARVOLT_TASK"}])"));
        EXPECT_EQ(report[QStringLiteral("pendingCount")]->integer(), 2);
        EXPECT_EQ(report[QStringLiteral("shortcutRegistered")]->boolean(), c.registered);
        // A value that is not a string becomes "?", which is neither empty nor the start of an
        // expected message, so it fails in both branches below.
        const QString error = report[QStringLiteral("shortcutError")]->string().value_or(QStringLiteral("?"));
        if (c.error.isEmpty())
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        EXPECT_TRUE(home.logHas("app", "started"));
        // Check mode reads no data, delivers nothing and leaves the centre's file as it was.
        EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Marvolt")));
        // The two pending reminders are counted in the report, but none of them may reach the
        // server.
        EXPECT_TRUE(server.notified.isEmpty());
        EXPECT_EQ(veltrum::Files::readIfExists(storePath).value_or(QByteArray()), storedBytes);
    }
}

TEST(ProgramWindow, MainWindowIsNamedAndSizedAndEndsOnTerm)
{
    ProgramHome home;
    ProgramRun run(home.environment(), {});
    const std::optional<QString> window = findWindow(QStringLiteral("Pelmora"), run.pid());
    ASSERT_TRUE(window.has_value()) << run.standardError().constData();
    // A new home holds no remembered geometry, so this is the size the program chooses for itself.
    EXPECT_EQ(windowSize(*window), QSize(1180, 760));
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
    EXPECT_TRUE(home.logHas("app", "started"));
    EXPECT_TRUE(home.logHas("app", "shutdown"));
}

TEST(ProgramWindow, SecondLaunchBringsTheHiddenWindowBack)
{
    ProgramHome home;
    ProgramRun first(home.environment(), {});
    std::optional<QString> window = findWindow(QStringLiteral("Pelmora"), first.pid());
    ASSERT_TRUE(window.has_value());
    // Closing through the window manager (its Alt+F4, typed through XTEST at the active window) only hides
    // the window.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window,
                                                    QStringLiteral("key"), QStringLiteral("alt+F4")}));
    // A window counts as gone when it is unmapped as well as when it is destroyed. The check of
    // the process state that follows is what tells hiding from quitting.
    ASSERT_TRUE(waitForWindowGone(*window));
    EXPECT_EQ(first.process().state(), QProcess::Running);

    // The same home means the same data folder, so this launch finds the first one running, hands
    // over to it and ends with 0.
    ProgramRun second(home.environment(), {});
    EXPECT_EQ(second.waitForExit(), 0);
    // Searching by the first process's pid shows that the old instance brought its window back,
    // not that the second launch opened one.
    EXPECT_TRUE(findWindow(QStringLiteral("Pelmora"), first.pid()).has_value());
    EXPECT_EQ(first.signalAndWait(SIGTERM), 0);
}

TEST(ProgramWindow, TwoDataFoldersRunSideBySide)
{
    ProgramHome home;
    TempDir otherData;
    ProgramRun first(home.environment(), {});
    // Just the data folder differs; configuration, runtime and log folders are shared. Whether a
    // launch counts as a second one therefore has to depend on the data folder.
    ProgramRun second(home.environmentWithData(otherData.path()), {});
    EXPECT_TRUE(findWindow(QStringLiteral("Pelmora"), first.pid()).has_value());
    EXPECT_TRUE(findWindow(QStringLiteral("Pelmora"), second.pid()).has_value());
    // A launch that had handed over to the first would have ended by now, as in the test before
    // this one.
    EXPECT_EQ(second.process().state(), QProcess::Running);
    EXPECT_EQ(first.signalAndWait(SIGTERM), 0) << first.standardError().constData();
    EXPECT_EQ(second.signalAndWait(SIGTERM), 0) << second.standardError().constData();
}

TEST(ProgramWindow, DevelopmentCopySaysSoInItsTitle)
{
    ProgramHome home;
    // The program reads the build information beside its own executable, so it needs a folder
    // where this test can put an Info.json of its own.
    const QString folder = home.folder().file(QStringLiteral("dev-build"));
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/pelmora");
    // A hard link keeps the program's own path (a symbolic link would lead back to the build folder).
    if (::link(PELMORA_PROGRAM, QFile::encodeName(program).constData()) != 0) {
        // Hard links do not cross file systems, and the temporary folder may be on another one
        // than the build; a full copy then does the same job.
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_PROGRAM), program));
    }
    home.folder().write(QStringLiteral("dev-build/Info.json"),
                        R"({"CFBundleIdentifier":"local.pelmora.dev","CFBundleShortVersionString":"0.1",)"
                        R"("PelmoraBuildChannel":"dev"})");
    ProgramRun run(home.environment(), {}, program);
    // findWindow matches the whole title, so a plain "Pelmora" would not pass here, and this
    // window would not pass for one in the other tests.
    EXPECT_TRUE(findWindow(QStringLiteral("Pelmora Dev"), run.pid()).has_value()) << run.standardError().constData();
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
}

TEST(ProgramWindow, ScreenshotsInBothAppearances)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"light", R"({"appAppearance":"light"})"},
        {"dark", R"({"appAppearance":"dark"})"},
    };
    QDir().mkpath(QStringLiteral(PELMORA_TEST_GALLERY_DIR));
    for (const auto& [name, preferences] : cases) {
        SCOPED_TRACE(name);
        ProgramHome home;
        // Has to be in place before the start, so that the first window already appears in the
        // chosen appearance.
        home.writePreferences(preferences);
        const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
        ProgramRun run(home.environment(), {QStringLiteral("--fixture"), fixture, readyFlag});
        // Waiting for the ready line first means the picture shows the loaded tasks and not an
        // empty window.
        ASSERT_EQ(run.readLine(), QByteArray("Pelmora ready: 12 tasks"));
        const std::optional<QString> window = findWindow(QStringLiteral("Pelmora"), run.pid());
        ASSERT_TRUE(window.has_value());
        // Give the first frame time to reach the server.
        QThread::msleep(500);
        const QString picture =
            QStringLiteral(PELMORA_TEST_GALLERY_DIR "/shell-main-window-%1.png").arg(QString::fromLatin1(name));
        // The picture is meant for looking at: the test checks that the capture succeeded and
        // compares no pixels.
        EXPECT_TRUE(runTool(QStringLiteral("import"), {QStringLiteral("-window"), *window, picture}).has_value());
        EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
    }
}

} // namespace
