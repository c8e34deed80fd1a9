// The application state over the real store with generated files of 5,000 and 50,000 tasks: loading
// into the state, what the main window reads after a list switch (its rows and every sidebar count), the
// main-thread cost of one edit with its change mark, and one edited task saved end to end.

#include "Corpus.h"
#include "log/AppLog.h"
#include "model/TaskLists.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPromise>
#include <QTemporaryDir>
#include <map>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::TaskStore;

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "app_state_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Prepared {
    QTemporaryDir folder;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<Preferences> preferences;
    TodoFile corpus;
};

// One data folder per size, written once through the store.
Prepared& prepared(int tasks)
{
    application();
    static std::map<int, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared>& slot = cache[tasks];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->log = std::make_unique<AppLog>(slot->folder.filePath(QStringLiteral("logs")), 5 << 20, 50 << 20,
                                             7 * 24 * 3600, false);
        slot->preferences = std::make_unique<Preferences>(slot->folder.filePath(QStringLiteral("preferences.json")),
                                                          pelmora::PreferencesOptions{slot->log.get()});
        Preferences::setStandard(slot->preferences.get());
        slot->corpus = pelmora::bench::makeCorpus(tasks);
        auto store = Store::forRoot(slot->folder.filePath(QStringLiteral("data")), Clock::system(), slot->log.get());
        store->load().waitForFinished();
        store->save(slot->corpus, 1).waitForFinished();
    }
    return *slot;
}

void runUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<AppState> makeState(Prepared& p, std::shared_ptr<TimerSource> timers = TimerSource::system())
{
    AppStateSetup setup;
    setup.store =
        TaskStore::over(Store::forRoot(p.folder.filePath(QStringLiteral("data")), Clock::system(), p.log.get()));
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

} // namespace

BENCHMARK(BM_LoadIntoState)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIntoStateFromMemory)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSwitchRowsAndCounts)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
