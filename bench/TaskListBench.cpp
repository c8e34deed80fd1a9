// The task list pane over a state loaded with a generated file: switching lists with the repaint that
// follows, one task changed (what every keystroke in the notes editor costs the list), one task added from
// the add field, and scrolling a long list from end to end page by page, counting the row widgets that exist.
//
// Floors from the same iterations: for a switch, a bare QListView over a QStringListModel given the same
// list's titles and repainted ("floor_ms", "x_floor"). The state's share of a change is also timed against
// the list rules worked out afresh over the whole file, as every change did before the index kept them
// ("afresh_ms"): the way the lists were followed before, in the same run.

#include "AppBench.h"
#include "Corpus.h"
#include "log/AppLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "ui/Theme.h"
#include "window/RowListView.h"
#include "model/TaskLists.h"
#include "window/AddTaskField.h"
#include "window/TaskList.h"
#include "window/TaskRow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::RowListView;
using pelmora::TaskList;
using pelmora::TaskStore;

namespace {

struct Loaded {
    std::unique_ptr<AppState> state;
    std::unique_ptr<TaskList> pane;
};

QCoro::Task<void> loadInto(AppState* state, bool* done)
{
    co_await state->load();
    *done = true;
}

// One loaded state and one shown pane per size, kept for every benchmark of that size. The panes are
// widgets: main() empties the cache while the application object still exists.
std::map<int, std::unique_ptr<Loaded>>& loadedCache()
{
    static std::map<int, std::unique_ptr<Loaded>> cache;
    return cache;
}

Loaded& loaded(int tasks)
{
    std::unique_ptr<Loaded>& slot = loadedCache()[tasks];
    if (slot)
        return *slot;
    slot = std::make_unique<Loaded>();
    Loaded& l = *slot;
    pelmora::bench::Prepared& p = pelmora::bench::prepared(tasks);
    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(p.dataPath(), Clock::system(), p.log.get()));
    setup.preferences = p.preferences.get();
    setup.calendar = Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    setup.log = p.log.get();
    // Saves never come due while measuring.
    setup.saveDelay = std::chrono::hours(1);
    l.state = std::make_unique<AppState>(std::move(setup));
    bool done = false;
    loadInto(l.state.get(), &done);
    pelmora::bench::runUntil([&] { return done; });
    if (!done || l.state->loadError())
        qFatal("loading failed");
    l.pane = std::make_unique<TaskList>(*l.state, QStringLiteral("Inbox"));
    l.pane->resize(720, 900);
    l.pane->show();
    QCoreApplication::processEvents();
    return l;
}

// Delivers the state's coalesced change to the pane and paints what changed.
void settle(TaskList& pane)
{
    QCoreApplication::sendPostedEvents();
    pane.repaint();
}

using BenchClock = std::chrono::steady_clock;

double benchMsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

void BM_TaskListSwitchAndRepaint(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    const QList<Project> projects = l.state->sortedProjects();
    const QList<ListSelection> lists{ListSelection::today(), ListSelection::upcoming(), ListSelection::inbox(),
                                     ListSelection::completed(), ListSelection::project(projects.first().id)};
    // The floor's titles per list, worked out before timing.
    QList<QStringList> titles;
    for (const ListSelection& list : lists) {
        QStringList names;
        for (const TodoTask& task : TaskLists::tasks(list, l.state->file(), l.state->today(), l.state->calendar()))
            names.append(task.title);
        titles.append(names);
    }
    QStringListModel model;
    QListView bare;
    bare.setModel(&model);
    bare.setUniformItemSizes(true);
    bare.resize(l.pane->size());
    bare.show();
    QCoreApplication::processEvents();

    double measured = 0;
    double floor = 0;
    qsizetype next = 0;
    for (auto _ : state) {
        const qsizetype which = next++ % lists.size();
        auto start = BenchClock::now();
        l.state->setSelection(lists.at(which));
        settle(*l.pane);
        const double ms = benchMsSince(start);
        measured += ms;
        start = BenchClock::now();
        model.setStringList(titles.at(which));
        bare.repaint();
        floor += benchMsSince(start);
        state.SetIterationTime(ms / 1000);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor / n;
    state.counters["x_floor"] = floor > 0 ? measured / floor : 0;
    state.counters["tasks"] = double(state.range(0));
    state.counters["row_widgets"] = double(l.pane->findChildren<pelmora::TaskRow*>().size());
}

// One task added from the field of the Inbox, until its row is painted; the task is deleted again outside
// the timing, so every iteration adds to a file of the same size.
void BM_TaskListAddTask(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    l.state->setSelection(ListSelection::inbox());
    settle(*l.pane);
    qint64 counter = 0;
    for (auto _ : state) {
        l.pane->addField()->setDraft(QStringLiteral("added %1").arg(++counter));
        const auto start = BenchClock::now();
        l.pane->add();
        settle(*l.pane);
        state.SetIterationTime(benchMsSince(start) / 1000);
        if (const std::optional<Uuid> id = l.state->selectedID())
            l.state->deleteTask(*id);
        settle(*l.pane);
    }
    state.counters["tasks"] = double(state.range(0));
}

// The state's share of one change: the shown list (the positions the task list reads) and every count after
// one task changed, kept up to date, against the list rules and counts worked out afresh over the whole
// file ("afresh_ms", which also copies the list's tasks, as the task list did before reading them in place).
void BM_StateListsAfterOneChange(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    l.state->setSelection(ListSelection::inbox());
    settle(*l.pane);
    const QList<TodoTask> shown = l.state->tasks();
    qint64 counter = 0;
    double measured = 0;
    double afresh = 0;
    for (auto _ : state) {
        // Toggled, so that the task leaves and re-enters the list and every count moves.
        l.state->edit(shown.at(counter++ % shown.size()).id, [](TodoTask& task) { task.done = !task.done; });
        auto start = BenchClock::now();
        benchmark::DoNotOptimize(l.state->baseTaskPositions().size());
        benchmark::DoNotOptimize(l.state->counts().inbox);
        const double ms = benchMsSince(start);
        measured += ms;
        start = BenchClock::now();
        benchmark::DoNotOptimize(
            TaskLists::tasks(l.state->selection(), l.state->file(), l.state->today(), l.state->calendar()).size());
        benchmark::DoNotOptimize(pelmora::ListCounts::of(l.state->file(), l.state->today(), l.state->calendar()).inbox);
        afresh += benchMsSince(start);
        state.SetIterationTime(ms / 1000);
    }
    const double n = double(state.iterations());
    state.counters["afresh_ms"] = afresh / n;
    state.counters["x_afresh"] = afresh > 0 ? measured / afresh : 0;
    state.counters["tasks"] = double(state.range(0));
    state.counters["shown"] = double(shown.size());
    settle(*l.pane);
}

void BM_TaskListOneTaskChanged(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    l.state->setSelection(ListSelection::inbox());
    settle(*l.pane);
    const QList<TodoTask> shown = l.state->tasks();
    const Uuid id = shown.first().id;
    qint64 counter = 0;
    for (auto _ : state) {
        l.state->edit(id, [&counter](TodoTask& task) { task.notes = QStringLiteral("note %1").arg(++counter); });
        settle(*l.pane);
    }
    state.counters["tasks"] = double(state.range(0));
    state.counters["shown"] = double(shown.size());
}

// One iteration scrolls the Inbox (tasks without a project, about 40 % of the file) from top to bottom, a
// page at a time.
void BM_TaskListScrollEndToEnd(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    l.state->setSelection(ListSelection::inbox());
    settle(*l.pane);
    RowListView* rows = l.pane->rows();
    QScrollBar* bar = rows->verticalScrollBar();
    rows->resetCounters();
    qint64 pages = 0;
    for (auto _ : state) {
        bar->setValue(0);
        for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            rows->viewport()->repaint();
            ++pages;
        }
    }
    state.counters["shown"] = double(l.state->tasks().size());
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
    state.counters["seconds_per_page"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rows_created"] = double(rows->counters().taskRowsCreated);
    state.counters["row_widgets"] = double(l.pane->findChildren<pelmora::TaskRow*>().size());
}

} // namespace

BENCHMARK(BM_TaskListSwitchAndRepaint)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TaskListAddTask)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StateListsAfterOneChange)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TaskListOneTaskChanged)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListScrollEndToEnd)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pelmora::Theme::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loadedCache().clear();
    return 0;
}
