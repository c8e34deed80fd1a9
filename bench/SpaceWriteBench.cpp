// A one-task edit saved into a space of many tasks: the cost the user pays on every change, and on the
// first change after the space was opened.
//   space_write_bench --benchmark_filter=Local/5000

#include "../tests/Veltrum/storage/SpaceFixtures.h"

#include "storage/SQLiteSpace.h"
#include "storage/SpaceValidation.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace veltrum;

namespace {

// The signed-out space: the whole file is written, one title differs from the stored one.
void Local(benchmark::State& state)
{
    QTemporaryDir dir;
    SQLiteSpace space(dir.filePath(QStringLiteral("space.sqlite3")), SpaceIdentity::local(), Clock::system());
    TodoFile file = pelmora::test::sampleFile(int(state.range(0)));
    space.db().transaction([&] { space.writeFile(file); });

    qint64 edit = 0;
    for (auto _ : state) {
        file.tasks[int(edit % file.tasks.size())].title = QStringLiteral("Edited %1").arg(edit);
        ++edit;
        space.db().transaction([&] { space.writeFile(file); });
    }
    state.SetLabel(QStringLiteral("%1 tasks").arg(file.tasks.size()).toStdString());
}

// An account space in step with the service: one record's title changes and lands in the outbox.
void Account(benchmark::State& state)
{
    QTemporaryDir dir;
    SQLiteSpace space(dir.filePath(QStringLiteral("space.sqlite3")), pelmora::test::accountIdentity(), Clock::system());
    const TodoFile file = pelmora::test::sampleFile(int(state.range(0)));
    SyncState synced;
    synced.since = QStringLiteral("100");
    synced.current = SpaceValidation::typedRecords(file);
    for (auto it = synced.current.cbegin(); it != synced.current.cend(); ++it)
        synced.base.insert(it.key(), BaseEntry{it->kind, QStringLiteral("1"), it->data});
    SavedSpace saved(synced);
    space.db().transaction([&] { space.write(saved); });

    qint64 edit = 0;
    for (auto _ : state) {
        const QString key = file.tasks[int(edit % file.tasks.size())].id.upper();
        saved.state.current[key].data.edit()[QStringLiteral("title")] = JSON(QStringLiteral("Edited %1").arg(edit));
        ++edit;
        space.db().transaction([&] { space.write(saved); });
    }
}

} // namespace

BENCHMARK(Local)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Account)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2);

namespace {

// The first save after opening: nothing is remembered yet, so the whole space is read, written and
// read back.
void LocalFirstSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("space.sqlite3"));
    TodoFile file = pelmora::test::sampleFile(int(state.range(0)));
    {
        SQLiteSpace space(path, SpaceIdentity::local(), Clock::system());
        space.db().transaction([&] { space.writeFile(file); });
    }
    qint64 edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SQLiteSpace space(path, SpaceIdentity::local(), Clock::system());
        file.tasks[int(edit % file.tasks.size())].title = QStringLiteral("Edited %1").arg(edit);
        ++edit;
        state.ResumeTiming();
        space.db().transaction([&] { space.writeFile(file); });
    }
}

} // namespace

BENCHMARK(LocalFirstSave)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2);
