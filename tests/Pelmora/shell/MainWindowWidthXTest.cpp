// The main window's remembered width in the program's own wiring, on a real X server with its window
// manager: a normal run restores the stored width once and stores the width the user gives the window; a
// fixture run and check mode neither read nor write it.

#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "state/AppState.h"

#include <QScreen>

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <optional>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString widthKey = QStringLiteral("mainWindowBaseWidth");

// Gives the window a new client size, as the user dragging its edge would.
void userResize(const QWidget& window, int width)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(window.winId()),
                   QString::number(width), QString::number(window.height())});
    ASSERT_TRUE(xdotool.waitForFinished(30'000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(MainWindowWidthOnX, NormalRunsRestoreAndRememberTheWidthHarnessRunsLeaveItAlone)
{
    const struct {
        const char* name;
        QStringList arguments;
        std::optional<veltrum::JSON> stored;
        // The frame width after the first show; absent: not restored (the window keeps its default size).
        std::optional<int> restored;
    } cases[] = {
        {"normal", {}, veltrum::JSON(1000.0), 1000},
        {"normal, nothing stored", {}, std::nullopt, 1180},
        {"normal, zero", {}, veltrum::JSON(0.0), 1180},
        {"normal, negative", {}, veltrum::JSON(-5.0), 1180},
        {"normal, not a number", {}, veltrum::JSON(QStringLiteral("wide")), 1180},
        {"normal, wider than the screen", {}, veltrum::JSON(5000.0), 1280},
        {"fixture", {QStringLiteral("--fixture"), QStringLiteral("FIXTURE")}, veltrum::JSON(1000.0), std::nullopt},
        {"check mode", {QStringLiteral("--check-integrations")}, veltrum::JSON(1000.0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fixtureFolder;
        const QString fixture = fixtureFolder.write(QStringLiteral("tasks.json"), R"({"version": 2})");
        DelegateHarness::Options options;
        options.programContent = true;
        for (const QString& argument : c.arguments)
            options.arguments.append(argument == QLatin1String("FIXTURE") ? fixture : argument);
        DelegateHarness harness(options);
        if (c.stored)
            harness.preferences->setValue(widthKey, *c.stored);
        const QByteArray storedFile = contents(harness.preferences->filePath());
        harness.store->setLoadAnswer(veltrum::TodoFile{});

        AppDelegate& delegate = harness.launch();
        MainWindowHost& window = delegate.mainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.restored) {
            // The window manager decorates the window only after it is shown, so the restored width may
            // come out as the content's width rather than the frame's; it must not creep either way.
            EXPECT_TRUE(pumpUntil(
                [&] { return window.width() <= *c.restored && window.frameGeometry().width() >= *c.restored; }, 10'000))
                << window.width() << " " << window.frameGeometry().width();
            pump();
            // The content's width is what is kept: decorations are the window manager's, not the user's.
            EXPECT_TRUE(pumpUntil(
                [&] { return harness.preferences->doubleValue(widthKey) == double(window.width()); }, 10'000))
                << "the width applied: " << harness.preferences->doubleValue(widthKey).value_or(-1);
        } else {
            EXPECT_TRUE(pumpUntil([&] { return window.width() == MainWindowHost::defaultSize.width(); }, 10'000));
        }

        // The user makes the window narrower.
        userResize(window, 960);
        ASSERT_TRUE(pumpUntil([&] { return window.width() == 960; }, 10'000));
        pump();
        if (c.restored) {
            EXPECT_TRUE(pumpUntil(
                [&] { return harness.preferences->doubleValue(widthKey) == double(window.width()); },
                10'000))
                << harness.preferences->doubleValue(widthKey).value_or(-1);
        } else {
            EXPECT_EQ(contents(harness.preferences->filePath()), storedFile) << "the preferences file is untouched";
        }
        window.hide();
        pump();
    }
}

// With room to its right, the window grows for the drawer wherever it stands, its left edge on the screen's
// left edge included; the list keeps its width.
TEST(MainWindowWidthOnX, TheDrawerWidensTheWindowAtTheScreensLeftEdge)
{
    for (const int left : {0, 60}) {
        SCOPED_TRACE(left);
        DelegateHarness::Options options;
        options.programContent = true;
        DelegateHarness harness(options);
        veltrum::TodoFile file;
        veltrum::TodoTask task;
        task.id = veltrum::Uuid::generate();
        task.title = QStringLiteral("Email Sam about Friday");
        task.createdAt = harness.clock->now();
        file.tasks.append(task);
        harness.store->setLoadAnswer(file);

        AppDelegate& delegate = harness.launch();
        MainWindowHost& window = delegate.mainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(pumpUntil([&] { return window.width() == 1180; }, 10'000)) << window.width();
        // Narrow enough that the screen of the test run has room for the drawer to its right.
        constexpr int width = 880;
        userResize(window, width);
        ASSERT_TRUE(pumpUntil([&] { return window.width() == width; }, 10'000));
        ASSERT_LE(left + width + 320 + 10, window.screen()->availableGeometry().right());
        // Moved by the window manager, as a person drags it there: the toolkit's idea of the frame's place may
        // then be off by the decorations.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"),
                                                  QString::number(window.winId()), QString::number(left),
                                                  QStringLiteral("40")});
        ASSERT_TRUE(xdotool.waitForFinished(30'000));
        ASSERT_EQ(xdotool.exitCode(), 0);
        ASSERT_TRUE(pumpUntil([&] { return std::abs(window.frameGeometry().left() - left) <= 2; }, 10'000))
            << window.frameGeometry().left() << " " << window.geometry().left();
        QTest::qWait(200);

        AppState& state = delegate.state();
        state.setSelection(veltrum::ListSelection::inbox());
        state.selectTask(task.id);
        EXPECT_TRUE(pumpUntil([&] { return window.width() == width + 320; }, 10'000))
            << window.width() << " at " << window.frameGeometry().left() << "/" << window.geometry().left();
        window.hide();
        pump();
    }
}
