// The harness runs over fakes: which fixture runs start and with what, the ready line and its honest
// failure, and how quitting behaves while a load probe runs and when it does not.

#include "ShellTestSupport.h"

#include "shell/QuitCoordinator.h"
#include "state/AppState.h"
#include "storage/StoreError.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Tasks are titled from "Task 1" on and only the first is done. A ready line that says 3 tasks for
// a count of 3 therefore includes the finished one.
veltrum::TodoFile fileWithTasks(int count)
{
    veltrum::TodoFile file;
    file.version = 2;
    for (int i = 0; i < count; ++i) {
        veltrum::TodoTask task;
        task.id = veltrum::Uuid::generate();
        task.title = QStringLiteral("Task %1").arg(i + 1);
        task.done = i == 0;
        file.tasks.append(task);
    }
    return file;
}

// A command line and everything it should set off. `out` is the complete expected output, so an
// empty value means that nothing may be printed.
struct HarnessCase {
    const char* name;
    QStringList arguments; // "FIXTURE" stands for the fixture's path
    bool probe;            // a load probe runs
    bool snapshots;
    QByteArray out;
};

TEST(AppDelegateHarness, FixtureRunsStartOnlyWhatTheirFlagsAskFor)
{
    const QString probeFlags[] = {QStringLiteral("--simple-load-mode"),    QStringLiteral("static"),
                                  QStringLiteral("--simple-load-result"),  QStringLiteral("result.json"),
                                  QStringLiteral("--simple-load-seconds"), QStringLiteral("2")};
    const QStringList probeArguments(std::begin(probeFlags), std::end(probeFlags));
    // Without a fixture none of the three runs starts, even with all their flags given. With one,
    // each depends on its own flags, and a probe needs both a known mode and a result path.
    const HarnessCase cases[] = {
        {"every run", QStringList{"--fixture", "FIXTURE", "--snapshots", "shots", "--report-ready"} + probeArguments,
         true, true, "Pelmora ready: 3 tasks\n"},
        {"ready line only", {"--fixture", "FIXTURE", "--report-ready"}, false, false, "Pelmora ready: 3 tasks\n"},
        {"result without a mode", {"--fixture", "FIXTURE", "--simple-load-result", "result.json"}, false, false, ""},
        {"unknown mode",
         {"--fixture", "FIXTURE", "--simple-load-mode", "Expanded", "--simple-load-result", "result.json"},
         false,
         false,
         ""},
        {"no fixture", QStringList{"--snapshots", "shots", "--report-ready"} + probeArguments, false, false, ""},
    };
    for (const HarnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fixtures;
        // The file only provides a path. The tasks come from the answer given to the store below,
        // which is why "{}" still leads to 3 tasks in the ready line.
        const QString fixture = fixtures.write(QStringLiteral("tasks.json"), "{}");
        DelegateHarness::Options options;
        for (const QString& argument : c.arguments)
            options.arguments.append(argument == QLatin1String("FIXTURE") ? fixture : argument);
        DelegateHarness harness(options);
        // Set before launch(), because launching starts the load. Saves are answered automatically
        // as well, so the quit further down does not wait for the test.
        harness.store->setLoadAnswer(fileWithTasks(3));
        harness.store->setAutomaticSaves(true);
        AppDelegate& delegate = harness.launch();
        pump();

        // The probe itself and the delegate's account of it must agree, since quitting depends on
        // whether a probe is running.
        EXPECT_EQ(harness.probe->running, c.probe);
        EXPECT_EQ(delegate.isProbeRunning(), c.probe);
        if (c.probe) {
            EXPECT_EQ(harness.probe->mode, QStringLiteral("static"));
            EXPECT_EQ(harness.probe->resultPath, QStringLiteral("result.json"));
            EXPECT_EQ(harness.probe->seconds, 2);
        }
        // The snapshot folder is made absolute from the current folder, while the probe's result
        // path is passed on just as it was given.
        EXPECT_EQ(harness.snapshots->folders,
                  c.snapshots ? QStringList{QDir::current().absoluteFilePath(QStringLiteral("shots"))} : QStringList());
        EXPECT_EQ(harness.out, c.out);

        // An edit, then a quit: only a running probe ends at once, dropping it; every other run saves first.
        AppState& state = delegate.state();
        // Leaves an unsaved change, so that the quit has something either to save or to drop.
        ASSERT_TRUE(state.addTask(QStringLiteral("Added in the run"), harness.clock->now()).has_value());
        Started<bool> quit(delegate.quitCoordinator().quit());
        ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
        EXPECT_TRUE(quit.value());
        EXPECT_EQ(harness.exitStatus, 0);
        // Both sides are booleans: no saves exactly when a probe was running. The shutdown record
        // follows the same split, none for a probe and one otherwise.
        EXPECT_EQ(harness.store->saves().isEmpty(), c.probe);
        EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), c.probe ? 0 : 1);
        harness.probe->finish();
        pump();
    }
}

TEST(AppDelegateHarness, FinishedProbeEndsTheProcessUnlessItHadNothingToMeasure)
{
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "measured" : "nothing to measure");
        TempDir fixtures;
        DelegateHarness::Options options;
        options.arguments = {QStringLiteral("--fixture"),
                             fixtures.write(QStringLiteral("tasks.json"), "{}"),
                             QStringLiteral("--simple-load-mode"),
                             QStringLiteral("hidden"),
                             QStringLiteral("--simple-load-result"),
                             QStringLiteral("/tmp/result.json")};
        DelegateHarness harness(options);
        harness.store->setLoadAnswer(fileWithTasks(1));
        // Decides what the end of the probe means: true ends the process, false stands for a probe
        // that had nothing to measure.
        harness.probe->ends = ends;
        AppDelegate& delegate = harness.launch();
        ASSERT_TRUE(harness.probe->running);
        // A running probe must not have ended the process already, or the check after finish()
        // would prove nothing.
        EXPECT_FALSE(harness.exitStatus.has_value());
        harness.probe->finish();
        if (ends) {
            // The exit comes some turns of the event loop after finish(), so it is waited for.
            ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
            EXPECT_EQ(*harness.exitStatus, 0);
            // The log reached its files before the end.
            EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("started")).size(), 1);
        } else {
            // Proving that nothing happens needs a limit, so the wait gives up after 300 and false
            // is the wanted answer.
            EXPECT_FALSE(pumpUntil([&] { return harness.exitStatus.has_value(); }, 300));
            EXPECT_FALSE(harness.probe->running);
            // The program goes on, and a quit still ends it at once.
            Started<bool> quit(delegate.quitCoordinator().quit());
            ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
            EXPECT_EQ(harness.exitStatus, 0);
            // The probe no longer runs, yet this quit still writes no shutdown record, unlike a
            // quit in a run without a probe.
            EXPECT_EQ(harness.log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size(), 0);
        }
    }
}

TEST(AppDelegateHarness, ReadyLineWaitsForTheLoadAndNeverFollowsAFailedOne)
{
    struct Case {
        const char* name;
        bool fails;
        QByteArray out;
    };
    // The failed case takes its sentence from StoreError itself, so a change of wording there does
    // not break this test.
    const Case cases[] = {
        {"loaded", false, "Pelmora ready: 12 tasks\n"},
        {"failed", true,
         "Pelmora load failed: " + veltrum::StoreError::unsupportedVersion(9).description().toUtf8() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fixtures;
        DelegateHarness::Options options;
        options.arguments = {QStringLiteral("--fixture"), fixtures.write(QStringLiteral("tasks.json"), "{}"),
                             QStringLiteral("--report-ready")};
        DelegateHarness harness(options);
        // No load answer has been set, so the load stays open after launch() until the test
        // completes or fails it below.
        harness.launch();
        pump();
        // Nothing before the load ends.
        EXPECT_EQ(harness.out, QByteArray());
        if (c.fails)
            harness.store->failLoad(std::make_exception_ptr(veltrum::StoreError::unsupportedVersion(9)));
        else
            harness.store->completeLoad(fileWithTasks(12));
        ASSERT_TRUE(pumpUntil([&] { return !harness.out.isEmpty(); }));
        // One more pump after the first output, so that a ready line following the failure, or a
        // second one, would show up in the exact comparison.
        pump();
        EXPECT_EQ(harness.out, c.out);
    }
}

} // namespace
