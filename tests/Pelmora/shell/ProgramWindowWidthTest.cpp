// The main window's width across launches of the real program under the test run's X server and window
// manager, each ended as a person ends it: Ctrl+Q in the window.

#include "ProgramTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

using namespace pelmora::test;

namespace {

std::optional<double> storedWidth(const ProgramHome& home)
{
    QFile file(home.configHome() + QStringLiteral("/Pelmora/preferences.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("mainWindowBaseWidth"));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

TEST(ProgramWindowWidth, FourLaunchesEndedWithCtrlQKeepTheWidth)
{
    ProgramHome home;
    for (int launch = 1; launch <= 4; ++launch) {
        SCOPED_TRACE(launch);
        ProgramRun run(home.environment(), {});
        const std::optional<QString> window = findWindow(QStringLiteral("Pelmora"), run.pid());
        ASSERT_TRUE(window.has_value()) << run.standardError().constData();
        // Past the launch cover and the window manager's first answers.
        QThread::msleep(1500);
        EXPECT_EQ(windowSize(*window), QSize(1180, 760));
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                        *window, QStringLiteral("key"), QStringLiteral("ctrl+q")}));
        ASSERT_EQ(run.waitForExit(), 0) << run.standardError().constData();
        EXPECT_EQ(storedWidth(home), 1180.0);
    }
}
