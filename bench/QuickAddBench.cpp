// One keystroke in the quick-add form over a state with 200 projects: the key event, the parse of the
// whole line against every project, and the rebuild of the chips, the preview and the warnings. Typing
// alternates a letter and Backspace at the end of a full line, so the line keeps its length.

#include "AppBench.h"
#include "log/AppLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"
#include "quickadd/QuickAdd.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::PreferencesOptions;
using pelmora::QuickAdd;
using pelmora::TaskStore;

namespace {

// Everything before the loop is untimed preparation, repeated whenever the library calls this
// function again. The locals are destroyed in reverse order, so the form goes before the state it
// refers to, and the log and folder outlast both.
void BM_QuickAddKeystroke(benchmark::State& state)
{
    pelmora::bench::offscreenApplication("quick_add_bench");
    QTemporaryDir folder;
    AppLog log(folder.filePath(QStringLiteral("logs")), 5 << 20, 50 << 20, 7 * 24 * 3600, false, Clock::system());
    Preferences preferences(folder.filePath(QStringLiteral("preferences.json")), PreferencesOptions{&log});
    Preferences::setStandard(&preferences);

    TodoFile file = TodoFile::starter();
    const int projects = int(state.range(0));
    // Numbering continues after the starter file's own projects, so the total comes to the
    // requested count; with 200 asked for, the last one added is "Project 199".
    for (int i = int(file.projects.size()); i < projects; ++i)
        file.projects.append(Project{Uuid::generate(), QStringLiteral("Project %1").arg(i, 3, 10, QLatin1Char('0')),
                                     Project::palette().at(i % Project::palette().size()), i});
    // QFile does not create missing folders, so the data folder has to exist before the file is
    // opened.
    QDir().mkpath(folder.filePath(QStringLiteral("data")));
    QFile out(folder.filePath(QStringLiteral("data/tasks.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.encode()) < 0)
        qFatal("cannot write the task file");
    // Closing flushes the buffered bytes, so the load below reads the complete file.
    out.close();

    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(folder.filePath(QStringLiteral("data")), Clock::system(), &log));
    setup.preferences = &preferences;
    // A fixed zone keeps the machine's own time zone out of the state's calendar.
    setup.calendar = Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    setup.log = &log;
    AppState appState(std::move(setup));
    appState.load();
    pelmora::bench::runUntil([&] { return !appState.isLoading(); });
    if (appState.loadError())
        qFatal("loading failed: %s", qPrintable(*appState.loadError()));
    // Guards the measurement: a load that ended without an error but with another number of
    // projects would time a different workload.
    if (appState.file().projects.size() != projects)
        qFatal("the file holds %d projects", int(appState.file().projects.size()));

    QuickAdd form(appState, [] {});
    form.show();
    pelmora::bench::runUntil([&] { return form.isStarted(); });
    QLineEdit* field = form.field();
    field->setText(QStringLiteral("dentist tomorrow 9am #Personal !high and a longer title"));
    // The cursor must stand at the end with nothing selected, so that the letter is appended and
    // the following Backspace removes just that letter.
    field->end(false);

    bool letter = true;
    QElapsedTimer clock;
    qint64 totalNs = 0;
    qint64 worstNs = 0;
    for (auto _ : state) {
        // Timed by hand around the key event alone, because the slowest single keystroke cannot be
        // derived from the library's total.
        clock.start();
        QTest::keyClick(field, letter ? Qt::Key_A : Qt::Key_Backspace);
        const qint64 ns = clock.nsecsElapsed();
        totalNs += ns;
        worstNs = std::max(worstNs, ns);
        letter = !letter;
    }
    // At least 1, so the division below is always defined. 3,000,000 ns over 1,000 keystrokes
    // become 3 µs each.
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["keystrokeUs"] = double(totalNs) / 1000.0 / iterations;
    state.counters["worstUs"] = double(worstNs) / 1000.0;
    // Clears the global pointer before the local preferences object it refers to is destroyed.
    Preferences::setStandard(nullptr);
}

} // namespace

// Only aggregates over the five repetitions are printed, so worstUs appears as statistics of five
// per-repetition maxima, not as one overall maximum.
BENCHMARK(BM_QuickAddKeystroke)->Arg(200)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
