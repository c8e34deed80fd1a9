// The tag views over the 5,000-task corpus: one rename keystroke in the Manage tags sheet with 50 tags of
// 20 values (state change and refresh of every card), opening that sheet, and toggling one value in the
// tag filter popover with 40 tags of 8 values (counts, the list's refiltering and the popover's repaint).

#include "Corpus.h"
#include "model/ListSelection.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/TaskStore.h"
#include "storage/Store.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "tags/ActiveTagFilters.h"
#include "tags/ManageTags.h"
#include "tags/TagFilterButton.h"
#include "tags/TagFilterPopover.h"
#include "ui/Theme.h"
#include "ui/Popover.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <random>

using namespace pelmora;
using veltrum::Tag;
using veltrum::TagValue;
using veltrum::TodoFile;
using veltrum::Uuid;

namespace {

// The corpus with `tagCount` tags of `valueCount` values; tasks carry values of the first tags as the
// corpus gave them, and every fourth task one value of each of three further tags.
TodoFile taggedCorpus(int tagCount, int valueCount)
{
    TodoFile file = bench::makeCorpus(5000);
    // The fixed seed makes the same tags and values be picked by position in every run, although
    // the ids are new.
    std::mt19937 random(7);
    for (int i = 0; i < tagCount; ++i) {
        // Tags the corpus already has are kept and only filled up with values; new ones are added
        // from the first free index.
        if (i >= file.tags.size()) {
            Tag tag;
            tag.id = Uuid::generate();
            tag.name = QStringLiteral("Tag %1").arg(i);
            tag.color = QStringLiteral("#2F5BBF");
            tag.order = i;
            file.tags.append(tag);
        }
        Tag& tag = file.tags[i];
        for (int v = int(tag.values.size()); v < valueCount; ++v)
            tag.values.append(TagValue{Uuid::generate(), QStringLiteral("Value %1").arg(v)});
    }
    // Further tags are drawn from index 8 on: with 50 tags, 8 + random % 42 gives 8 to 49.
    // tagCount has to be above 8, or the remainder would be taken by zero.
    const int corpusTags = 8;
    for (int t = 0; t < file.tasks.size(); t += 4) {
        for (int k = 0; k < 3; ++k) {
            const Tag& tag = file.tags[corpusTags + int(random() % (tagCount - corpusTags))];
            // Two of the three draws can hit the same tag. The second is then skipped, so a task
            // gets one value per drawn tag and sometimes fewer than three new tags.
            bool carried = false;
            for (const veltrum::TaskTag& entry : file.tasks[t].tags)
                carried = carried || entry.tagId == tag.id;
            if (!carried)
                file.tasks[t].tags.append(veltrum::TaskTag{tag.id, tag.values[int(random() % valueCount)].id});
        }
    }
    return file;
}

// Members are destroyed from last to first, and the order matters: the state holds a plain pointer
// to the preferences, so it must go before them, and the folder is removed last.
struct Loaded {
    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AppState> state;
    QCoro::Task<void> loading;
};

// Writes the file into a new folder, builds a state over it and returns once loading has ended. A
// failure ends the process, so callers always get a loaded state.
std::unique_ptr<Loaded> load(const TodoFile& file)
{
    auto loaded = std::make_unique<Loaded>();
    QFile out(loaded->folder.filePath(QStringLiteral("tasks.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.encode()) < 0)
        qFatal("cannot write the corpus");
    out.close();
    loaded->preferences = std::make_unique<Preferences>(loaded->folder.filePath(QStringLiteral("preferences.json")));
    AppStateSetup setup;
    setup.store = TaskStore::over(veltrum::Store::forRoot(loaded->folder.path(), veltrum::Clock::system()));
    setup.preferences = loaded->preferences.get();
    setup.timers = std::make_shared<veltrum::ManualTimerSource>();
    setup.calendar = veltrum::Calendar(QTimeZone(QByteArrayLiteral("UTC")));
    loaded->state = std::make_unique<AppState>(std::move(setup));
    loaded->loading = loaded->state->load();
    // The event loop has to turn here for the load to finish; each call handles events for at most
    // 20 ms before the flag is checked again.
    while (loaded->state->isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (loaded->state->loadError())
        qFatal("loading failed: %s", qPrintable(*loaded->state->loadError()));
    return loaded;
}

void BM_ManageTagsRenameKeystroke(benchmark::State& state)
{
    auto loaded = load(taggedCorpus(50, 20));
    ManageTags sheet(loaded->state.get(), {});
    sheet.show();
    // Opening work is finished here, before the first timed keystroke.
    QCoreApplication::processEvents();
    // The id is kept rather than the position, so every rename meets the same tag whatever its new
    // name does to the sorting.
    const Uuid renamed = loaded->state->sortedTags()[10].id;
    // The name alternates between "Renamed 1" and "Renamed 0", so each rename differs from the one
    // before and is a real change.
    qint64 keystroke = 0;
    for (auto _ : state) {
        // What one keystroke in a name field does: the rename, every card's refresh, layout and paint.
        loaded->state->renameTag(renamed, QStringLiteral("Renamed %1").arg(++keystroke % 2));
        // Queued refresh and layout work runs here, and repaint() then paints at once, so both
        // count towards the keystroke.
        QCoreApplication::processEvents();
        sheet.repaint();
    }
}
BENCHMARK(BM_ManageTagsRenameKeystroke)->Unit(benchmark::kMillisecond);

// The data is loaded once, while the sheet is built anew in each iteration. Its destruction at the
// end of the body is part of the time too.
void BM_ManageTagsOpen(benchmark::State& state)
{
    auto loaded = load(taggedCorpus(50, 20));
    for (auto _ : state) {
        ManageTags sheet(loaded->state.get(), {});
        sheet.show();
        QCoreApplication::processEvents();
        sheet.repaint();
    }
}
BENCHMARK(BM_ManageTagsOpen)->Unit(benchmark::kMillisecond);

void BM_TagFilterToggle(benchmark::State& state)
{
    auto loaded = load(taggedCorpus(40, 8));
    AppState* app = loaded->state.get();
    app->setSelection(veltrum::ListSelection::inbox());
    // The button and the filter row are children of the host but live on the stack. Declared after
    // it, they are destroyed first and leave its child list, so the host does not try to delete
    // them.
    QWidget host;
    TagFilterButton button(app, &host);
    ActiveTagFilters row(app, &host);
    host.show();
    // The click opens the popover that the loop repaints, so it has to come before the loop.
    button.click();
    QCoreApplication::processEvents();
    const Tag tag = app->sortedTags()[20];
    for (auto _ : state) {
        // The same value is switched on and off in turn, so the mean covers both the filtered and
        // the unfiltered list.
        app->toggleTagFilter(tag.id, tag.values[3].id);
        // Asking for the visible tasks puts the refiltering of the list inside the timed step.
        benchmark::DoNotOptimize(app->visibleTasks().size());
        QCoreApplication::processEvents();
        button.popover()->repaint();
    }
    // Reports how many tasks the selected list has to filter, which gives the time its scale.
    state.counters["baseTasks"] = double(app->baseTasks().size());
}
BENCHMARK(BM_TagFilterToggle)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks here create widgets, so main is written out to set up a QApplication before any
// of them runs.
int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is built, so it must be set before that.
    // The run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::install();
    // QApplication has already taken its own options out of argc and argv; the library now reads
    // its flags from what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
