// Quitting on the real store: a quit holds until the data is safe, and a save that keeps failing keeps the
// program running with the main window in front, until saving works again. An end nobody can refuse (a
// session end without interaction, SIGTERM) saves what it can and keeps the rest in a rescue copy.

#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "shell/QuitCoordinator.h"
#include "state/AppState.h"
#include "storage/Backup.h"
#include "storage/Store.h"
#include "support/Files.h"
#include "window/LoadProblemLine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <csignal>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A session manager's request, recording what the program answers.
struct RecordingSessionEnd final : SessionEnd {
    bool interaction = false;
    int cancels = 0;
    int releases = 0;
    bool allowsInteraction() override { return interaction; }
    void cancel() override { ++cancels; }
    void release() override { ++releases; }
};

// The program's delegate on the real store over a data folder copied from a fixture (its task file is
// imported at the first load), with the program's own main window.
struct CopiedFolderRun {
    DelegateHarness harness{[] {
        DelegateHarness::Options options;
        options.programContent = true;
        return options;
    }()};

    CopiedFolderRun()
    {
        harness.realStore = [this](const DataLocation& location) {
            if (!QFileInfo::exists(location.path + QStringLiteral("/data-v3"))) {
                QDir().mkpath(location.path);
                EXPECT_TRUE(QFile::copy(fixturePath(QStringLiteral("shell/twelve-tasks.json")),
                                        location.path + QStringLiteral("/tasks.json")));
            }
            return TaskStore::over(veltrum::Store::forRoot(location.path, harness.clock, &harness.log.log()));
        };
    }
    // Starts the program (again) and waits for its data.
    AppState& start()
    {
        harness.exitStatus.reset();
        harness.delegate.reset();
        AppState& state = harness.launch().state();
        EXPECT_TRUE(pumpUntil([&] { return !state.isLoading(); }));
        EXPECT_FALSE(state.loadError().has_value()) << state.loadError().value_or(QString()).toStdString();
        return state;
    }
    QString folder() const { return harness.storeLocation->path; }
    QString path(const char* relative) const { return folder() + QLatin1Char('/') + QString::fromUtf8(relative); }
    // What the database holds, read by a store of its own.
    veltrum::TodoFile saved() const { return veltrum::Store::forRoot(folder(), harness.clock)->load().result(); }
    QStringList rescueCopies() const
    {
        return QDir(path("data-v3/backups")).entryList({QStringLiteral("Pelmora-rescue-*.json")}, QDir::Files);
    }
};

bool holdsTitle(const veltrum::TodoFile& file, const QString& title)
{
    return std::any_of(file.tasks.cbegin(), file.tasks.cend(),
                       [&](const veltrum::TodoTask& task) { return task.title == title; });
}

TEST(AppDelegateQuit, ASessionEndWithoutInteractionWritesTheEditStillWaitingForItsSave)
{
    CopiedFolderRun run;
    AppState& state = run.start();
    const QString title = QStringLiteral("Typed just before the logout");
    ASSERT_TRUE(state.addTask(title, run.harness.clock->now()).has_value());
    // The quiet period has not passed: the edit is only in memory.
    ASSERT_EQ(state.pendingSaveState().kind(), PendingSaveState::Kind::scheduled);

    RecordingSessionEnd end;
    run.harness.delegate->quitCoordinator().answerSessionEnd(end, AppDelegate::sessionEndBoundMs);
    EXPECT_EQ(run.harness.exitStatus, 0);
    EXPECT_EQ(end.cancels, 0);
    EXPECT_EQ(end.releases, 1);
    EXPECT_TRUE(run.rescueCopies().isEmpty());
    EXPECT_EQ(run.harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), 1);
    run.harness.delegate.reset();
    EXPECT_TRUE(holdsTitle(run.saved(), title));
}

TEST(AppDelegateQuit, AnEndNobodyCanRefuseKeepsWhatAFailingSaveHolds)
{
    for (const bool rescueBlocked : {false, true}) {
        SCOPED_TRACE(rescueBlocked ? "the rescue cannot be written either" : "the rescue is written");
        CopiedFolderRun run;
        AppState& state = run.start();
        // As loaded, the open data is what the database holds.
        const veltrum::TodoFile before = state.file();
        const QString title = QStringLiteral("Only in memory");
        ASSERT_TRUE(state.addTask(title, run.harness.clock->now()).has_value());
        // Every save fails from here: the rolling backup it must write first cannot take its place.
        veltrum::Files::removeFile(run.path("data-v3/spaces/local/tasks.backup.json"));
        ASSERT_TRUE(QDir().mkpath(run.path("data-v3/spaces/local/tasks.backup.json/in-the-way")));

        // The person's quit from the menu is refused, with the window and the failure in front.
        AppDelegate& delegate = *run.harness.delegate;
        delegate.mainWindow().close();
        delegate.quitAction()->trigger();
        ASSERT_TRUE(pumpUntil([&] { return state.pendingSaveState().isFailed() && !state.isTerminating(); }));
        pump();
        EXPECT_FALSE(run.harness.exitStatus.has_value());
        EXPECT_TRUE(delegate.mainWindow().isVisible());

        if (rescueBlocked) {
            ASSERT_TRUE(QDir().rename(run.path("data-v3/backups"), run.path("data-v3/backups.aside")));
            veltrum::Files::createExclusive(run.path("data-v3/backups"), "in the way");
        }
        const veltrum::TodoFile inMemory = state.file();
        const QString saveError = state.pendingSaveState().message();

        // SIGTERM, as at shutdown: nobody can answer, so the process ends.
        delegate.quitCoordinator().signalled(SIGTERM);
        ASSERT_TRUE(pumpUntil([&] { return run.harness.exitStatus.has_value(); }));
        EXPECT_EQ(run.harness.exitStatus, 0);
        EXPECT_EQ(run.harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), 1);
        if (rescueBlocked) {
            const auto failed = run.harness.log.records(QStringLiteral("storage"), QStringLiteral("rescue_failed"));
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed.first().detail->contains(run.path("data-v3/backups")))
                << failed.first().detail->toStdString();
            EXPECT_EQ(veltrum::Files::read(run.path("data-v3/backups")), "in the way");
        } else {
            const QStringList copies = run.rescueCopies();
            ASSERT_EQ(copies.size(), 1);
            const QString copy = run.path("data-v3/backups") + QLatin1Char('/') + copies.first();
            EXPECT_EQ(veltrum::Backup::decode(veltrum::Files::read(copy)), inMemory);
            const auto written = run.harness.log.records(QStringLiteral("storage"), QStringLiteral("rescue_written"));
            ASSERT_EQ(written.size(), 1);
            EXPECT_TRUE(written.first().detail->contains(copy)) << written.first().detail->toStdString();
            EXPECT_TRUE(written.first().detail->contains(saveError)) << written.first().detail->toStdString();
        }
        run.harness.delegate.reset();
        // The database holds what it held before the edit.
        EXPECT_EQ(run.saved(), before);
        if (rescueBlocked)
            continue;

        // The next start names the rescue copy in the problem line; the data loads as it was saved.
        const QString copy = run.path("data-v3/backups") + QLatin1Char('/') + run.rescueCopies().first();
        AppState& next = run.start();
        EXPECT_EQ(next.rescueCopy(), copy);
        EXPECT_FALSE(holdsTitle(next.file(), title));
        const auto* line = run.harness.delegate->mainWindow().findChild<LoadProblemLine*>();
        ASSERT_NE(line, nullptr);
        pump();
        EXPECT_TRUE(line->isVisibleTo(line->window()));
        const auto* message = line->findChild<QLabel*>(QStringLiteral("problemMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->text().contains(copy)) << message->text().toStdString();
    }
}

TEST(AppDelegateQuit, PersistingSaveFailureRefusesUntilSavingWorks)
{
    DelegateHarness harness;
    harness.realStore = [&harness](const DataLocation& location) {
        return TaskStore::over(veltrum::Store::forRoot(location.path, harness.clock, &harness.log.log()));
    };
    AppDelegate& delegate = harness.launch();
    AppState& state = delegate.state();
    ASSERT_TRUE(pumpUntil([&] { return !state.isLoading(); }));
    ASSERT_FALSE(state.loadError().has_value()) << state.loadError()->toStdString();
    const std::optional<veltrum::Uuid> added =
        state.addTask(QStringLiteral("Added before quitting"), harness.clock->now());
    ASSERT_TRUE(added.has_value());
    const veltrum::Uuid id = *added;

    // The data folder becomes a file: every save fails until it comes back.
    const QString folder = harness.storeLocation->path;
    const QString aside = folder + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    delegate.mainWindow().close();

    Started<bool> refused(delegate.quitCoordinator().quit());
    ASSERT_TRUE(pumpUntil([&] { return refused.done(); }));
    EXPECT_FALSE(refused.value());
    EXPECT_FALSE(harness.exitStatus.has_value());
    EXPECT_TRUE(state.pendingSaveState().isFailed());
    // The window with the failure comes forward; nothing says the program ended.
    EXPECT_TRUE(delegate.mainWindow().isVisible());
    EXPECT_TRUE(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).isEmpty());

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    Started<bool> accepted(delegate.quitCoordinator().quit());
    ASSERT_TRUE(pumpUntil([&] { return accepted.done(); }));
    EXPECT_TRUE(accepted.value());
    EXPECT_EQ(harness.exitStatus, 0);
    EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), 1);

    // What was saved is the new task.
    delegate.mainWindow().close();
    harness.delegate.reset();
    auto reopened = veltrum::Store::forRoot(folder, harness.clock);
    const veltrum::TodoFile saved = reopened->load().result();
    const auto task = std::find_if(saved.tasks.cbegin(), saved.tasks.cend(),
                                   [&](const veltrum::TodoTask& candidate) { return candidate.id == id; });
    ASSERT_NE(task, saved.tasks.cend());
    EXPECT_EQ(task->title, QStringLiteral("Added before quitting"));
}

} // namespace
