// The task store over the local space database with generated files of 100, 5,000 and 50,000 tasks: a
// cold load (a new store opening, checking and reading the database, as at start-up) and the save of
// one edited task (the changed-outside check, the rolling backup, the write and its read-back).

#include "Corpus.h"
#include "log/AppLog.h"
#include "storage/Store.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <map>
#include <memory>

using namespace veltrum;

namespace {

struct Prepared {
    QTemporaryDir logs;
    QTemporaryDir root;
    std::unique_ptr<AppLog> log;
    TodoFile corpus;
};

AppLog& quietLog(Prepared& p)
{
    if (!p.log)
        p.log = std::make_unique<AppLog>(p.logs.path(), 5 << 20, 50 << 20, 7 * 24 * 3600, false);
    return *p.log;
}

// One data folder per size, written once through the store and then closed.
Prepared& prepared(int tasks)
{
    static std::map<int, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared>& slot = cache[tasks];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->corpus = pelmora::bench::makeCorpus(tasks);
        auto store = Store::forRoot(slot->root.path(), Clock::system(), &quietLog(*slot));
        store->load().waitForFinished();
        store->save(slot->corpus, 1).waitForFinished();
    }
    return *slot;
}

void BM_ColdLoad(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    for (auto _ : state) {
        auto store = Store::forRoot(p.root.path(), Clock::system(), &quietLog(p));
        const TodoFile file = store->load().result();
        benchmark::DoNotOptimize(file.tasks.size());
    }
    state.counters["tasks"] = double(state.range(0));
}

void BM_SaveOneTask(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto store = Store::forRoot(p.root.path(), Clock::system(), &quietLog(p));
    TodoFile file = store->load().result();
    qint64 revision = 0;
    for (auto _ : state) {
        TodoTask& task = file.tasks[qsizetype(revision % file.tasks.size())];
        task.title = QStringLiteral("edited %1").arg(revision);
        store->save(file, ++revision).waitForFinished();
    }
    state.counters["tasks"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_ColdLoad)->Arg(100)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneTask)->Arg(100)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
