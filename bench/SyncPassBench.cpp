// One sync pass of an account space in which 1,000 tasks were edited since the last sync, against the
// in-process service model: two exchanges of 500 changes, each prepared, recorded, answered, merged
// and written back into the space database.

#include "ScriptedRequester.h"
#include "SyncServiceModel.h"
#include "model/TodoTask.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"
#include "syncstore/AccountSpaceStore.h"
#include "syncstore/SyncRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace veltrum;
using namespace veltrum::test;

namespace {

constexpr int taskCount = 1000;
// Milliseconds since 1970: 2026-03-01 12:00 UTC. Edits and sync passes both take their time from
// it, so no result depends on the day of the run.
constexpr double nowMs = 1772366400000.0;

// The argument count and array are static because QCoreApplication keeps referring to them for as
// long as it lives.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "sync_pass_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TodoFile tasks(const QString& title)
{
    TodoFile file;
    for (int n = 0; n < taskCount; ++n) {
        TodoTask task;
        // The id depends on n alone: n = 7 ends in 000000000007. Two files made with different
        // titles therefore hold the same tasks, and the difference between them is an edit of each
        // title, not new tasks.
        task.id = *Uuid::parse(QStringLiteral("30000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
        task.title = title.arg(n);
        task.notes = QStringLiteral("Some notes of a usual length, a line or two of text.");
        // Task 0 is created exactly one day before nowMs and each next one a second later, so task
        // 999 is still in the past.
        task.createdAt = Instant::fromMsSince1970(qint64(nowMs) - 86400000 + n * 1000);
        file.tasks.append(task);
    }
    return file;
}

// Stores the step from one file to the other as edits on top of the saved space, and waits until
// the store is done.
void save(AccountSpaceStore& store, const TodoFile& from, const TodoFile& to)
{
    const SyncSpace::Edits edits = SyncSpace::edits(from, to);
    store
        .mutate([edits](const std::optional<SavedSpace>& saved) {
            // A store with nothing saved yet starts from an empty space, as in the first save of
            // each iteration.
            const SavedSpace base = saved.value_or(SavedSpace());
            return std::optional(SyncSpace::apply(edits, base, SyncEngine::editTime(base.clock, nowMs)));
        })
        .waitForFinished();
}

// Each iteration starts with a new folder, service model and store. An untimed first sync uploads
// the tasks, the titles are edited, and the second sync is the one measured.
void BM_SyncPassOfChangedTasks(benchmark::State& state)
{
    application();
    const TodoFile before = tasks(QStringLiteral("Task %1"));
    const TodoFile after = tasks(QStringLiteral("Task %1, edited"));
    const SyncRunner::Now now = [] { return nowMs; };
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        SyncServiceModel model;
        auto requester = std::make_shared<ScriptedRequester>(serviceAnswer(model));
        auto store = std::make_shared<AccountSpaceStore>(
            QStringLiteral("acct-1"), QStringLiteral("https://sync.example.com"), dir.path(), Clock::system());
        save(*store, TodoFile{}, before);
        runTask(SyncRunner::syncOnce(requester, store, now)); // the service now holds every task
        save(*store, before, after);
        state.ResumeTiming();

        const SyncRunner::Outcome outcome = runTask(SyncRunner::syncOnce(requester, store, now));

        state.PauseTiming();
        // The requester has counted since the first sync, so 4 calls are two for the upload and
        // two for the edits, at 500 tasks a call.
        if (outcome != SyncRunner::Outcome{0, 0} || requester->calls().size() != 4)
            state.SkipWithError("the pass did not send every change");
        // Letting go of the store here keeps that work out of the timing and comes before the
        // temporary folder is removed.
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * taskCount);
}
// The count is fixed because the untimed setup is long, and the library would not see that time
// when choosing a count itself.
BENCHMARK(BM_SyncPassOfChangedTasks)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
