// Quitting on the real store: a quit holds until the data is safe, and a save that keeps failing keeps the
// program running with the main window in front, until saving works again.

#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "shell/QuitCoordinator.h"
#include "state/AppState.h"
#include "storage/Store.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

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
