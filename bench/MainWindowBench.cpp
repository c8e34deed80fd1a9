// The main window's own costs over a generated file of 5,000 tasks in 20 projects: one sidebar refresh
// (every list and project count in one pass, the rows updated in place), and the way from a new state to
// an interactive window (loading ended, the window painted, the cover gone under Reduce Motion).

#include "Corpus.h"
#include "log/AppLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "ui/UiKit.h"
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

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "main_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        pelmora::UiKit::install();
        return created;
    }();
    return *app;
}

struct Prepared {
    QTemporaryDir folder;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<Preferences> preferences;
};

// A data folder holding the corpus, written once through the store.
Prepared& prepared(int tasks)
{
    application();
    static std::map<int, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared>& slot = cache[tasks];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->log = std::make_unique<AppLog>(slot->folder.filePath(QStringLiteral("logs")), 5 << 20, 50 << 20,
                                             7 * 24 * 3600, false, veltrum::Clock::system());
        slot->preferences = std::make_unique<Preferences>(slot->folder.filePath(QStringLiteral("preferences.json")),
                                                          pelmora::PreferencesOptions{slot->log.get()});
        Preferences::setStandard(slot->preferences.get());
        auto store = Store::forRoot(slot->folder.filePath(QStringLiteral("data")), Clock::system(), slot->log.get());
        store->load().waitForFinished();
        store->save(pelmora::bench::makeCorpus(tasks), 1).waitForFinished();
    }
    return *slot;
}

void runUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    QTimer wake;
    wake.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<AppState> makeState(Prepared& p)
{
    AppStateSetup setup;
    setup.store =
        TaskStore::over(Store::forRoot(p.folder.filePath(QStringLiteral("data")), Clock::system(), p.log.get()));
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
