// The main window's own costs over a generated file of 5,000 tasks in 20 projects: one sidebar refresh
// (every list and project count in one pass, the rows updated in place), and the way from a new state to
// an interactive window (loading ended, the window painted, the cover gone under Reduce Motion).

#include "AppBench.h"
#include "Corpus.h"
#include "log/AppLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "window/MainWindow.h"
#include "window/Sidebar.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::TaskStore;

using pelmora::bench::Prepared;
using pelmora::bench::runUntil;

namespace {

Prepared& prepared(int tasks)
{
    pelmora::bench::offscreenApplication("main_window_bench");
    return pelmora::bench::prepared(tasks);
}

std::unique_ptr<AppState> makeState(Prepared& p)
{
    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(p.dataPath(), Clock::system(), p.log.get()));
    setup.preferences = p.preferences.get();
    setup.calendar = Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    setup.log = p.log.get();
    return std::make_unique<AppState>(std::move(setup));
}

void loadState(AppState& state)
{
    state.load();
    runUntil([&] { return !state.isLoading(); });
    if (state.loadError())
        qFatal("loading failed: %s", qPrintable(*state.loadError()));
}

void BM_SidebarRefresh(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto appState = makeState(p);
    loadState(*appState);
    pelmora::Sidebar sidebar(*appState);
    sidebar.resize(pelmora::Sidebar::columnWidth, 900);
    sidebar.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
        sidebar.refresh();
    state.counters["projects"] = double(appState->file().projects.size());
}

void BM_StartToInteractiveWindow(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    for (auto _ : state) {
        auto appState = makeState(p);
        // Loading starts before the window is first shown, as at start-up.
        appState->load();
        pelmora::MainWindowSetup setup;
        setup.reduceMotion = true;
        pelmora::MainWindow window(*appState, std::move(setup));
        window.resize(1180, 760);
        window.show();
        runUntil([&] { return !appState->isLoading() && window.launchCompleted(); });
        const QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        state.PauseTiming();
        window.hide();
        appState.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_StartToInteractiveWindow)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SidebarRefresh)->Arg(5000)->Unit(benchmark::kMicrosecond);
