// One keystroke in the notes editor of the detail panel over a state loaded with the 5,000-task file: the
// key event, the binding's write through the state, the state's coalesced change and the panel's refresh
// of every section. Typing alternates a letter and Backspace so the notes keep their length. A keystroke
// must create no widget: the panel updates its rows in place.

#include "AppBench.h"
#include "Corpus.h"
#include "editing/TaskDetail.h"
#include "log/AppLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::TaskDetail;
using pelmora::TaskStore;

using pelmora::bench::Prepared;
using pelmora::bench::runUntil;

namespace {

// Counts the widgets given a parent anywhere in the application, including ones deleted again at once.
class WidgetBirths : public QObject {
public:
    WidgetBirths() { qApp->installEventFilter(this); }
    ~WidgetBirths() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++count;
        return false;
    }
};

void BM_NotesKeystroke(benchmark::State& state)
{
    pelmora::bench::offscreenApplication("task_detail_bench");
    Prepared& p = pelmora::bench::prepared(int(state.range(0)));
    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(p.dataPath(), Clock::system(), p.log.get()));
    setup.preferences = p.preferences.get();
    setup.calendar = Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    setup.log = p.log.get();
    AppState appState(std::move(setup));
    appState.load();
    runUntil([&] { return !appState.isLoading(); });
    if (appState.loadError())
        qFatal("loading failed: %s", qPrintable(*appState.loadError()));
    appState.setNotesExpanded(true);
    appState.setSubtasksExpanded(true);

    // A task in the middle of the file, with subtasks when the corpus has such a task there.
    const QList<TodoTask>& tasks = appState.file().tasks;
    qsizetype pick = tasks.size() / 2;
    for (qsizetype i = pick; i < tasks.size(); ++i)
        if (!tasks[i].subtasks.isEmpty()) {
            pick = i;
            break;
        }
    const TodoTask task = tasks[pick];
    TaskDetail panel(&appState, task.id);
    panel.resize(420, 900);
    panel.show();
    QCoreApplication::processEvents();
    auto* editor = panel.findChild<QPlainTextEdit*>(QStringLiteral("notesEditor"));
    if (editor == nullptr)
        qFatal("no notes editor");
    editor->moveCursor(QTextCursor::End);

    int changes = 0;
    QObject::connect(&appState, &AppState::changed, &panel, [&changes] { ++changes; });
    WidgetBirths births;
    bool letter = true;
    // Where the time goes: the key event with the state's write, then the coalesced change and the refresh.
    qint64 writeNs = 0;
    qint64 refreshNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        const int before = changes;
        clock.start();
        QTest::keyClick(editor, letter ? Qt::Key_A : Qt::Key_Backspace);
        writeNs += clock.nsecsElapsed();
        letter = !letter;
        clock.start();
        // The panel refreshes on the same coalesced signal, connected before the counter.
        while (changes == before)
            QCoreApplication::processEvents();
        refreshNs += clock.nsecsElapsed();
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["writeUs"] = double(writeNs) / 1000.0 / iterations;
    state.counters["refreshUs"] = double(refreshNs) / 1000.0 / iterations;
    state.counters["widgetsCreated"] = births.count;
    state.counters["subtasks"] = double(task.subtasks.size());
    state.counters["notesChars"] = double(editor->toPlainText().size());
}

} // namespace

BENCHMARK(BM_NotesKeystroke)->Arg(5000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
