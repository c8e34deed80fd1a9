// One data change seen by the simple-mode note over a file of 5,000 tasks of which 50 are queued for today:
// the state's change, the note's rebuild (rows, the marquee's titles over the whole file, the height) and
// the repaint. The change alternates a completion preview and its cancellation on the first row.

#include "AppBench.h"
#include "log/AppLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"
#include "simplemode/SimpleModeView.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::PreferencesOptions;
using pelmora::SimpleModeView;
using pelmora::TaskStore;

namespace {

// Writes a task file, loads it through the real store and state, opens the note on it and then
// times alternating changes to the first queued task. The preferences and the state are declared
// before the note, so the note is destroyed first and never outlives what it refers to.
void BM_SimpleNoteDataChange(benchmark::State& state)
{
    pelmora::bench::offscreenApplication("simple_note_bench");
    QTemporaryDir folder;
    AppLog log(folder.filePath(QStringLiteral("logs")), 5 << 20, 50 << 20, 7 * 24 * 3600, false, Clock::system());
    Preferences preferences(folder.filePath(QStringLiteral("preferences.json")), PreferencesOptions{&log});
    // This hands out the address of a local object, so the pointer is set back to null at the end
    // of the function.
    Preferences::setStandard(&preferences);

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString later = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    TodoFile file = TodoFile::starter();
    file.tasks.clear();
    const int total = int(state.range(0));
    const int queued = int(state.range(1));
    for (int i = 0; i < total; ++i) {
        TodoTask task;
        task.id = Uuid::generate();
        task.title = QStringLiteral("Task number %1 with a title of ordinary length").arg(i);
        task.createdAt = Clock::system()->now();
        task.due = i < queued ? today : later;
        // Queued tasks stay open; of the later ones every third is done. With 5000 and 50 that is
        // 50 open for today, 1650 done and 3300 open for later.
        task.done = i >= queued && i % 3 == 0;
        file.tasks.append(task);
    }
    QDir().mkpath(folder.filePath(QStringLiteral("data")));
    QFile out(folder.filePath(QStringLiteral("data/tasks.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.encode()) < 0)
        qFatal("cannot write the task file");
    // Closing flushes the buffered bytes, so the store finds the whole file when it loads.
    out.close();

    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(folder.filePath(QStringLiteral("data")), Clock::system(), &log));
    setup.preferences = &preferences;
    setup.log = &log;
    AppState appState(std::move(setup));
    appState.load();
    // The load may still be going on when load() returns, so nothing below may touch the tasks
    // until this wait is over.
    pelmora::bench::runUntil([&] { return !appState.isLoading(); });
    if (appState.loadError())
        qFatal("loading failed: %s", qPrintable(*appState.loadError()));
    appState.enterSimpleMode();
    appState.setSimpleExpanded(true);
    // A queue of another length would time a note of another size, so the run stops here.
    if (appState.simpleQueue().count() != queued)
        qFatal("the queue holds %d tasks", int(appState.simpleQueue().count()));

    SimpleModeView::Sources sources;
    sources.preferences = &preferences;
    SimpleModeView note(
        appState, [](int) {}, sources);
    note.show();
    // Handles the events that showing the note has queued, so that they don't fall into the first
    // timed change.
    QApplication::processEvents();
    const Uuid first = appState.simpleQueue().visible().first();

    bool preview = true;
    QElapsedTimer clock;
    qint64 totalNs = 0;
    qint64 worstNs = 0;
    for (auto _ : state) {
        // This clock runs beside the library's own timing because the slowest single change is
        // wanted as well as the mean.
        clock.start();
        if (preview)
            appState.previewSimpleCompletion(first);
        else
            appState.cancelSimpleCompletion(first);
        // repaint() paints before it returns, which puts the painting inside the measured time;
        // update() would only queue it.
        note.repaint();
        const qint64 ns = clock.nsecsElapsed();
        totalNs += ns;
        worstNs = std::max(worstNs, ns);
        // Iterations 1, 3, 5 preview and 2, 4, 6 cancel, so each one undoes the change before it.
        preview = !preview;
    }
    // After an odd number of iterations the last change was a preview, which is taken back here.
    appState.cancelSimpleCompletion(first);
    // The lower bound of 1 keeps the division below from dividing by zero.
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["changeUs"] = double(totalNs) / 1000.0 / iterations;
    state.counters["worstUs"] = double(worstNs) / 1000.0;
    Preferences::setStandard(nullptr);
}

} // namespace

// Each of the three repetitions runs the whole function again with a new folder and new ids; only
// the aggregates are printed.
BENCHMARK(BM_SimpleNoteDataChange)
    ->Args({5000, 50})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
