// The application state over the real store with generated files of 5,000 and 50,000 tasks: loading
// into the state, what the main window reads after a list switch (its rows and every sidebar count), the
// main-thread cost of one edit with its change mark, and one edited task saved end to end.

#include "AppBench.h"
#include "Corpus.h"
#include "log/AppLog.h"
#include "model/TaskLists.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::TaskStore;

using pelmora::bench::Prepared;
using pelmora::bench::runUntil;

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "app_state_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

Prepared& prepared(int tasks)
{
    application();
    return pelmora::bench::prepared(tasks);
}

// Titles never written before, also across repetitions (the data folders persist between runs of a
// benchmark, and an edit to the title a task already has changes nothing).
QString freshTitle()
{
    static qint64 counter = 0;
    return QStringLiteral("edited %1").arg(++counter);
}

std::unique_ptr<AppState> makeState(Prepared& p, std::shared_ptr<TimerSource> timers = TimerSource::system())
{
    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(p.dataPath(), Clock::system(), p.log.get()));
    setup.preferences = p.preferences.get();
    setup.timers = std::move(timers);
    setup.calendar = Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    setup.log = p.log.get();
    return std::make_unique<AppState>(std::move(setup));
}

QCoro::Task<void> loadInto(AppState* state, bool* done)
{
    co_await state->load();
    *done = true;
}

std::unique_ptr<AppState> loadedState(Prepared& p, std::shared_ptr<TimerSource> timers = TimerSource::system())
{
    auto state = makeState(p, std::move(timers));
    bool done = false;
    loadInto(state.get(), &done);
    runUntil([&] { return done; });
    if (state->loadError())
        qFatal("loading failed: %s", qPrintable(*state->loadError()));
    return state;
}

void BM_LoadIntoState(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    for (auto _ : state) {
        auto appState = makeState(p);
        bool done = false;
        loadInto(appState.get(), &done);
        runUntil([&] { return done; });
        if (appState->file().tasks.size() != state.range(0))
            state.SkipWithError("the load failed");
    }
    state.counters["tasks"] = double(state.range(0));
}

// A store that answers at once with a file held in memory: what loading costs the state itself.
class MemoryStore final : public TaskStore {
public:
    explicit MemoryStore(const TodoFile& file, QString folder) : m_file(file), m_folder(std::move(folder)) {}
    QString url() const override { return m_folder + QStringLiteral("/tasks.json"); }
    QString dataURL() const override { return url(); }
    QString backupURL() const override { return url(); }
    QFuture<TodoFile> load() override { return ready(m_file); }
    QFuture<void> save(TodoFile, qint64) override { return ready(); }
    QFuture<Recovery> prepareRecovery(QByteArray) override { return ready(Recovery{}); }
    QFuture<TodoFile> recover(Recovery) override { return ready(m_file); }
    QFuture<void> databaseBackup(QString) override { return ready(); }
    QFuture<QString> originalDataURL() override { return ready(url()); }

private:
    template <typename T> static QFuture<T> ready(const T& value)
    {
        QPromise<T> promise;
        promise.start();
        promise.addResult(value);
        promise.finish();
        return promise.future();
    }
    static QFuture<void> ready()
    {
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }
    TodoFile m_file;
    QString m_folder;
};

void BM_LoadIntoStateFromMemory(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    for (auto _ : state) {
        AppStateSetup setup;
        setup.store = std::make_shared<MemoryStore>(p.corpus, p.folder.filePath(QStringLiteral("memory")));
        setup.preferences = p.preferences.get();
        setup.log = p.log.get();
        AppState appState(std::move(setup));
        bool done = false;
        loadInto(&appState, &done);
        runUntil([&] { return done; });
    }
    state.counters["tasks"] = double(state.range(0));
}

void BM_ListSwitchRowsAndCounts(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto appState = loadedState(p);
    const QList<Project> projects = appState->sortedProjects();
    const QList<ListSelection> lists{ListSelection::today(), ListSelection::upcoming(), ListSelection::inbox(),
                                     ListSelection::completed(), ListSelection::project(projects.first().id)};
    qsizetype next = 0;
    for (auto _ : state) {
        appState->setSelection(lists.at(next++ % lists.size()));
        benchmark::DoNotOptimize(appState->visibleTasks().size());
        const pelmora::ListCounts counts = appState->counts();
        int total = counts.of(ListSelection::today()) + counts.of(ListSelection::upcoming()) +
                    counts.of(ListSelection::inbox()) + counts.of(ListSelection::completed());
        for (const Project& project : projects)
            total += counts.of(ListSelection::project(project.id));
        benchmark::DoNotOptimize(total);
    }
    state.counters["tasks"] = double(state.range(0));
    state.counters["projects"] = double(projects.size());
}

QCoro::Task<void> flushInto(AppState* state, bool* done, bool* saved)
{
    *saved = co_await state->flush();
    *done = true;
}

// The edit a view makes, with its change mark: the debounce never fires here (virtual time), so only the
// main thread's share is measured.
void BM_EditWithChangeMark(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto appState = loadedState(p, std::make_shared<ManualTimerSource>());
    const QList<TodoTask> tasks = appState->file().tasks;
    qsizetype next = 0;
    for (auto _ : state) {
        const TodoTask& task = tasks.at(next % tasks.size());
        const QString title = freshTitle();
        ++next;
        appState->edit(task.id, [&](TodoTask& t) { t.title = title; });
    }
    state.counters["tasks"] = double(state.range(0));
}

// One edited task written through the state and the real store, as flush() does it: from the edit to the
// answer on the main thread.
void BM_SaveOneTaskEndToEnd(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto appState = loadedState(p);
    const QList<TodoTask> tasks = appState->file().tasks;
    qsizetype next = 0;
    const auto saveOne = [&] {
        const TodoTask& task = tasks.at(next % tasks.size());
        const QString title = freshTitle();
        ++next;
        appState->edit(task.id, [&](TodoTask& t) { t.title = title; });
        bool done = false;
        bool saved = false;
        flushInto(appState.get(), &done, &saved);
        runUntil([&] { return done; });
        return saved;
    };
    // The store's first save after opening checks the whole space; the ones after it are the everyday case.
    if (!saveOne())
        state.SkipWithError("the save failed");
    for (auto _ : state) {
        if (!saveOne())
            state.SkipWithError("the save failed");
    }
    state.counters["tasks"] = double(state.range(0));
}

// The state's own share of a save: an edit and a flush against a store that answers at once.
void BM_EditAndFlushAgainstMemory(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    AppStateSetup setup;
    setup.store = std::make_shared<MemoryStore>(p.corpus, p.folder.filePath(QStringLiteral("memory")));
    setup.preferences = p.preferences.get();
    setup.log = p.log.get();
    AppState appState(std::move(setup));
    bool loaded = false;
    loadInto(&appState, &loaded);
    runUntil([&] { return loaded; });
    const QList<TodoTask> tasks = appState.file().tasks;
    qsizetype next = 0;
    for (auto _ : state) {
        const TodoTask& task = tasks.at(next % tasks.size());
        const QString title = freshTitle();
        ++next;
        appState.edit(task.id, [&](TodoTask& t) { t.title = title; });
        bool done = false;
        bool saved = false;
        flushInto(&appState, &done, &saved);
        runUntil([&] { return done; });
    }
    state.counters["tasks"] = double(state.range(0));
}

// The same saves straight through the store, for comparison: the floor under the state's figure.
void BM_StoreSaveOneTaskAlone(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto store = Store::forRoot(p.dataPath(), Clock::system(), p.log.get());
    TodoFile file = store->load().result();
    qint64 revision = 1000000;
    const auto saveOne = [&] {
        TodoTask& task = file.tasks[qsizetype(revision % file.tasks.size())];
        task.title = freshTitle();
        store->save(file, ++revision).waitForFinished();
    };
    saveOne();
    for (auto _ : state)
        saveOne();
    state.counters["tasks"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_LoadIntoState)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIntoStateFromMemory)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSwitchRowsAndCounts)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditWithChangeMark)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveOneTaskEndToEnd)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StoreSaveOneTaskAlone)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_EditAndFlushAgainstMemory)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);
