// The task store over the local space database with generated files of 100, 5,000 and 50,000 tasks, as a
// person meets it: a cold load (a new store opening, checking and reading the database, as at start-up),
// the first one-task save after that load, and the one-task saves after it (the changed-outside check,
// the rolling backup, the write and its read-back, the commit). The first save is timed once the store
// has done what it does right after a load to prepare it; "prepared_ms" is how long the store still
// worked on that after handing over the loaded file, which a save made at once would wait for.
//
// Each benchmark also times its floor in the same iterations, on a copy of the same database: for a load
// a plain scan of the rows it reads, for a save one UPDATE of one task in its own transaction, committed
// with the same journal and sync settings. "floor_ms" is the floor's mean, "x_floor" the ratio of the
// means. The load also reports the integrity check alone ("integrity_ms"), which opening runs.
//   store_bench --benchmark_filter=5000

#include "Corpus.h"
#include "log/AppLog.h"
#include "storage/Store.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

using namespace veltrum;

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// CPU time of the whole process in milliseconds: the store's worker does the work while the caller
// waits, so this is the work without the waits for the disk (or for a loaded machine's other work).
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A plain connection to the floor's copy, opened as the store opens its own.
class Floor {
public:
    explicit Floor(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the floor database");
        run("PRAGMA journal_mode = WAL");
        run("PRAGMA synchronous = FULL");
        run("PRAGMA foreign_keys = ON");
    }
    ~Floor() { sqlite3_close(m_db); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // Steps every row, reading every column as the store's reader does. Gives the number of cells.
    qint64 run(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        qint64 cells = 0;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                ++cells;
            }
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return cells;
    }

    // The rows a load turns into the task file.
    void scan()
    {
        for (const char* sql :
             {"SELECT * FROM sync_cursor", "SELECT * FROM aggregate_metadata",
              "SELECT * FROM projects WHERE deleted_at_ms IS NULL", "SELECT * FROM tags WHERE deleted_at_ms IS NULL",
              "SELECT * FROM tag_values WHERE deleted_at_ms IS NULL", "SELECT * FROM tasks WHERE deleted_at_ms IS NULL",
              "SELECT * FROM subtasks WHERE deleted_at_ms IS NULL",
              "SELECT * FROM task_tag_values WHERE deleted_at_ms IS NULL"})
            run(sql);
    }

    // One edit of one task, committed.
    void update(qint64 edit)
    {
        run("BEGIN IMMEDIATE");
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "UPDATE tasks SET title=?, updated_at_ms=? WHERE rowid=?", -1, &statement, nullptr);
        const QByteArray title = QStringLiteral("floor %1").arg(edit).toUtf8();
        sqlite3_bind_text(statement, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, edit);
        sqlite3_bind_int64(statement, 3, 1 + edit % 100);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        run("COMMIT");
    }

private:
    sqlite3* m_db = nullptr;
};

struct Prepared {
    QTemporaryDir logs;
    QTemporaryDir root;
    QTemporaryDir floorDir;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<Floor> floor;
    TodoFile corpus;
};

// One data folder per size, written once through the store and then closed, and a copy of its database
// for the floors.
Prepared& prepared(int tasks)
{
    static std::map<int, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared>& slot = cache[tasks];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->log =
            std::make_unique<AppLog>(slot->logs.path(), 5 << 20, 50 << 20, 7 * 24 * 3600, false, Clock::system());
        slot->corpus = pelmora::bench::makeCorpus(tasks);
        {
            auto store = Store::forRoot(slot->root.path(), Clock::system(), slot->log.get());
            store->load().waitForFinished();
            store->save(slot->corpus, 1).waitForFinished();
        }
        const QString copy = slot->floorDir.filePath(QStringLiteral("floor.sqlite3"));
        QFile::copy(slot->root.path() + QStringLiteral("/data-v3/spaces/local/space.sqlite3"), copy);
        slot->floor = std::make_unique<Floor>(copy);
    }
    return *slot;
}

struct Totals {
    double measured = 0;
    double cpu = 0;
    double floor = 0;
    double extra = 0;

    void report(benchmark::State& state, const char* extraName = nullptr) const
    {
        const double n = double(state.iterations());
        state.counters["cpu_ms"] = cpu / n;
        state.counters["floor_ms"] = floor / n;
        state.counters["x_floor"] = floor > 0 ? measured / floor : 0;
        if (extraName)
            state.counters[extraName] = extra / n;
        state.counters["tasks"] = double(state.range(0));
    }
};

// The file with one task's title changed to a title no earlier edit of this process gave: the benchmark
// runs each function several times on one database, and a title given again would save nothing.
TodoFile edited(TodoFile file)
{
    static qint64 edits = 0;
    const qint64 edit = edits++;
    TodoTask& task = file.tasks[qsizetype(edit % file.tasks.size())];
    task.title = QStringLiteral("edited %1").arg(edit);
    return file;
}

void BM_ColdLoad(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    Totals totals;
    for (auto _ : state) {
        const double cpu = cpuMs();
        auto start = Steady::now();
        auto store = Store::forRoot(p.root.path(), Clock::system(), p.log.get());
        const TodoFile file = store->load().result();
        benchmark::DoNotOptimize(file.tasks.size());
        const double measured = msSince(start);
        totals.cpu += cpuMs() - cpu;
        store.reset(); // closing is not part of loading
        start = Steady::now();
        p.floor->scan();
        const double floor = msSince(start);
        start = Steady::now();
        p.floor->run("PRAGMA integrity_check");
        totals.extra += msSince(start);
        state.SetIterationTime(measured / 1000);
        totals.measured += measured;
        totals.floor += floor;
    }
    totals.report(state, "integrity_ms");
}

void BM_FirstSaveAfterLoad(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    Totals totals;
    qint64 edit = 0;
    for (auto _ : state) {
        auto store = Store::forRoot(p.root.path(), Clock::system(), p.log.get());
        const TodoFile loaded = store->load().result();
        // Right after a load the store prepares the first save, while the window shows the tasks; a
        // person's first edit comes later. Every call queues behind that work: a cheap one waits for it.
        auto start = Steady::now();
        store->originalDataURL().waitForFinished();
        totals.extra += msSince(start);
        const TodoFile file = edited(loaded);
        ++edit;
        const double cpu = cpuMs();
        start = Steady::now();
        store->save(file, 1).waitForFinished();
        const double measured = msSince(start);
        totals.cpu += cpuMs() - cpu;
        start = Steady::now();
        p.floor->update(edit);
        const double floor = msSince(start);
        state.SetIterationTime(measured / 1000);
        totals.measured += measured;
        totals.floor += floor;
    }
    totals.report(state, "prepared_ms");
}

void BM_LaterSave(benchmark::State& state)
{
    Prepared& p = prepared(int(state.range(0)));
    auto store = Store::forRoot(p.root.path(), Clock::system(), p.log.get());
    TodoFile file = store->load().result();
    qint64 revision = 0;
    file = edited(file);
    store->save(file, ++revision).waitForFinished();
    Totals totals;
    for (auto _ : state) {
        file = edited(file);
        const double cpu = cpuMs();
        auto start = Steady::now();
        store->save(file, ++revision).waitForFinished();
        const double measured = msSince(start);
        totals.cpu += cpuMs() - cpu;
        start = Steady::now();
        p.floor->update(revision);
        const double floor = msSince(start);
        state.SetIterationTime(measured / 1000);
        totals.measured += measured;
        totals.floor += floor;
    }
    totals.report(state);
}

} // namespace

BENCHMARK(BM_ColdLoad)->Arg(100)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FirstSaveAfterLoad)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LaterSave)->Arg(100)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
