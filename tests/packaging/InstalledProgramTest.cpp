// The installed program under the test run's X server: started from its prefix on a copied fixture, and
// started from its desktop entry the way a desktop does, its window matched to that entry.

#include "InstalledTree.h"
#include "ProgramTestSupport.h"
#include "platform/BuildIdentity.h"
#include "platform/BundleInfo.h"
#include "platform/InstallLayout.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QString installedDesktopId()
{
    return BundleInfo::load(BundleInfo::embedded(), QString(), [](const QString&) {})
        .identifier()
        .value_or(BuildIdentity::releaseIdentifier);
}

TEST(InstalledProgram, StartsFromItsPrefixOnACopiedFixtureWithTheEntrysWindowClass)
{
    const InstalledTree tree;
    ASSERT_TRUE(tree.installed()) << tree.installLog().toStdString();
    const QMap<QString, QString> entry =
        readDesktopEntry(tree.path(QStringLiteral("share/applications/%1.desktop").arg(installedDesktopId())));
    ASSERT_FALSE(entry.value(QStringLiteral("StartupWMClass")).isEmpty());

    ProgramHome home;
    const QString fixture = home.copyFixture(QStringLiteral("shell/twelve-tasks.json"));
    ProgramRun run(home.environment(), {QStringLiteral("--fixture"), fixture, QStringLiteral("--report-ready")},
                   tree.path(QStringLiteral("bin/") + InstallLayout::name()));
    EXPECT_EQ(run.readLine(), QByteArray("Pelmora ready: 12 tasks")) << run.standardError().constData();
    // The main window's title is the entry's name ("Pelmora", or "Pelmora Dev").
    const std::optional<QString> window = findWindow(entry.value(QStringLiteral("Name")), run.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(windowClass(*window), entry.value(QStringLiteral("StartupWMClass")));
    EXPECT_EQ(run.signalAndWait(SIGTERM), 0) << run.standardError().constData();
}

// The process of a window, from the _NET_WM_PID the toolkit sets.
std::optional<qint64> windowProcess(const QString& windowId)
{
    const std::optional<QByteArray> answer =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), windowId});
    if (!answer)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = answer->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Running and not a zombie (a started program is not our child; whoever adopted it may reap it late).
bool processLives(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

TEST(InstalledProgram, StartsFromItsDesktopEntryAndItsWindowMatchesTheEntry)
{
    const InstalledTree tree;
    ASSERT_TRUE(tree.installed()) << tree.installLog().toStdString();
    const QString entryFile = tree.path(QStringLiteral("share/applications/%1.desktop").arg(installedDesktopId()));
    const QMap<QString, QString> entry = readDesktopEntry(entryFile);

    // dex starts the entry's Exec line as a desktop's launcher does, on a private data folder.
    ProgramHome home;
    QProcess launcher;
    launcher.setProcessEnvironment(home.environment());
    launcher.start(QStringLiteral("dex"), {entryFile});
    ASSERT_TRUE(launcher.waitForFinished(60'000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().constData();

    std::optional<QString> window;
    const QDeadlineTimer deadline(60'000);
    while (!window && !deadline.hasExpired()) {
        if (const std::optional<QByteArray> found =
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^") + entry.value(QStringLiteral("Name")) + QStringLiteral("$")})) {
            const QByteArray first = found->trimmed().split('\n').first();
            if (!first.isEmpty())
                window = QString::fromLatin1(first);
        }
        if (!window)
            QThread::msleep(100);
    }
    ASSERT_TRUE(window.has_value()) << "no window named " << entry.value(QStringLiteral("Name")).toStdString();
    const std::optional<qint64> pid = windowProcess(*window);
    ASSERT_TRUE(pid.has_value());
    // The program that runs is the installed one.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(*pid)).canonicalFilePath(),
              QFileInfo(tree.path(QStringLiteral("bin/") + InstallLayout::name())).canonicalFilePath());
    EXPECT_EQ(windowClass(*window), entry.value(QStringLiteral("StartupWMClass")));

    QThread::msleep(1500); // the launch cover has left and the first frame reached the server
    QDir().mkpath(QStringLiteral(PELMORA_TEST_GALLERY_DIR));
    EXPECT_TRUE(runTool(QStringLiteral("import"),
                        {QStringLiteral("-window"), *window,
                         QStringLiteral(PELMORA_TEST_GALLERY_DIR "/install-started-from-desktop-entry.png")})
                    .has_value());

    ::kill(pid_t(*pid), SIGTERM);
    const QDeadlineTimer end(60'000);
    while (processLives(*pid) && !end.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(processLives(*pid));
    EXPECT_TRUE(home.logHas("app", "shutdown"));
}

} // namespace
