// The task list pane over a state loaded with a generated file: switching lists with the repaint that
// follows, one task changed (what every keystroke in the notes editor costs the list), and scrolling a
// long list from end to end page by page, counting the row widgets that exist.

#include "AppBench.h"
#include "Corpus.h"
#include "log/AppLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "ui/Theme.h"
#include "window/RowListView.h"
#include "window/TaskList.h"
#include "window/TaskRow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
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

// One loaded state and one shown pane per size, kept for every benchmark of that size.
Loaded& loaded(int tasks)
{
    static std::map<int, std::unique_ptr<Loaded>> cache;
    std::unique_ptr<Loaded>& slot = cache[tasks];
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

void BM_TaskListSwitchAndRepaint(benchmark::State& state)
{
    Loaded& l = loaded(int(state.range(0)));
    const QList<Project> projects = l.state->sortedProjects();
    const QList<ListSelection> lists{ListSelection::today(), ListSelection::upcoming(), ListSelection::inbox(),
                                     ListSelection::completed(), ListSelection::project(projects.first().id)};
    qsizetype next = 0;
    for (auto _ : state) {
        l.state->setSelection(lists.at(next++ % lists.size()));
        settle(*l.pane);
    }
    state.counters["tasks"] = double(state.range(0));
    state.counters["row_widgets"] = double(l.pane->findChildren<pelmora::TaskRow*>().size());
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

BENCHMARK(BM_TaskListSwitchAndRepaint)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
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
    return 0;
}
