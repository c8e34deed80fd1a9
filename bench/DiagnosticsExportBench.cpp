// One diagnostics export of a log holding 100,000 records in its files: the flush, the query on the log's
// worker, the encoding on the main thread and the atomic write. Besides the whole time it reports the longest
// stretch the main thread spent without getting back to its event loop, measured by a 1 ms timer's gaps.

#include "AppBench.h"
#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/DiagnosticsExport.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "support/Iso8601.h"
#include "support/Uuid.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <memory>
#include <optional>

using namespace veltrum;
using pelmora::AppState;
using pelmora::AppStateSetup;
using pelmora::Preferences;
using pelmora::PreferencesOptions;
using pelmora::TaskStore;

namespace {

// CPU time of the whole process (every thread), in milliseconds: the phases run one after another, so on an
// idle machine the export takes about this long.
qint64 processCpuMs()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           qint64(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Records of several days spread over files of about 5 MB, as the logger leaves them.
void writeLogFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    const Instant start = Instant::fromSecondsSince1970(1'772'000'000);
    const QString instance = Uuid::generate().upper();
    constexpr int perFile = 20'000;
    for (int first = 0; first < count; first += perFile) {
        QByteArray bytes;
        for (int i = first; i < std::min(count, first + perFile); ++i) {
            LogRecord record;
            // Some share a millisecond, as bursts do.
            record.timestamp = Iso8601::formatWithMilliseconds(start.addingSeconds((i / 3) * 0.137));
            record.id = Uuid::generate().upper();
            record.platform = AppLog::platformName;
            record.version = QStringLiteral("3.2.0");
            record.instanceID = instance;
            record.level = i % 10 == 0 ? QStringLiteral("warn") : QStringLiteral("info");
            record.module = i % 2 ? QStringLiteral("storage") : QStringLiteral("sync");
            record.event = i % 2 ? QStringLiteral("save_completed") : QStringLiteral("pass_finished");
            if (i % 2) {
                record.operationID = Uuid::generate().lower();
                record.durationMs = i % 997;
            } else {
                record.requestID = Uuid::generate().lower();
            }
            bytes.append(record.line());
        }
        QFile file(QStringLiteral("%1/pelmora-log-2026-03-%2-%3-%4.jsonl")
                       .arg(folder)
                       .arg(1 + first / perFile, 2, 10, QLatin1Char('0'))
                       .arg(instance, Uuid::generate().upper()));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a log file");
    }
}

void BM_DiagnosticsExport(benchmark::State& state)
{
    pelmora::bench::offscreenApplication("diagnostics_export_bench");
    QTemporaryDir folder;
    const int records = int(state.range(0));
    const QString logs = folder.filePath(QStringLiteral("logs"));
    writeLogFiles(logs, records);
    AppLog log(logs, AppLog::sharedFileLimit, AppLog::sharedTotalLimit, 365.0 * 24 * 3600, false, Clock::system());
    Preferences preferences(folder.filePath(QStringLiteral("preferences.json")), PreferencesOptions{&log});

    AppStateSetup setup;
    setup.store = TaskStore::over(Store::forRoot(folder.filePath(QStringLiteral("data")), Clock::system(), &log));
    setup.preferences = &preferences;
    setup.log = &log;
    AppState appState(std::move(setup));
    appState.load();
    pelmora::bench::runUntil([&] { return !appState.isLoading(); });

    const QString destination = folder.filePath(QString(pelmora::DiagnosticsExport::proposedName));
    qint64 totalMs = 0;
    qint64 worstMs = 0;
    qint64 stretchMs = 0;
    qint64 cpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { stretchMs = std::max(stretchMs, sinceTick.restart()); });
        std::optional<bool> written;
        auto run = [](AppState* s, QString path, std::optional<bool>* outcome) -> QCoro::Task<void> {
            const pelmora::DiagnosticsExport::Options options;
            *outcome = co_await pelmora::DiagnosticsExport::write(s, path, options);
        };
        const qint64 cpuBefore = processCpuMs();
        clock.start();
        sinceTick.start();
        ticker.start();
        auto task = run(&appState, destination, &written);
        pelmora::bench::runUntil([&] { return written.has_value(); });
        ticker.stop();
        const qint64 ms = clock.elapsed();
        cpuMs += processCpuMs() - cpuBefore;
        if (!written || !*written)
            qFatal("the export failed");
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["exportMs"] = double(totalMs) / iterations;
    state.counters["worstExportMs"] = double(worstMs);
    state.counters["processCpuMs"] = double(cpuMs) / iterations;
    state.counters["longestMainThreadStretchMs"] = double(stretchMs);
    state.counters["fileMB"] = double(QFileInfo(destination).size()) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_DiagnosticsExport)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
