// The notification centre with 10,000 pending requests: reading its file at start, one removal with the write
// that follows it, and the fire timer over an idle day of virtual time.
//
//   taskset -c 4,5 build-bench/bench/notification_center_bench
//
// Targets: load at most 50 ms, removal with its write at most 10 ms, at most one wake-up a minute.

#include "log/AppLog.h"
#include "platform/DesktopNotificationCenter.h"
#include "platform/NotificationStore.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace pelmora;

namespace {

constexpr int requestCount = 10'000;
// 2026-06-01 00:00:00 UTC; every request lies more than a day later.
constexpr double benchStart = 1'780'272'000;

QCoreApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "notification_center_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

NotificationRequest benchRequest(int n)
{
    const QString taskID = QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 16, QLatin1Char('0')).toUpper();
    const double fireDate = benchStart + 2 * 86400 + n * 37.125;
    NotificationRequest r;
    r.identifier = QStringLiteral("task.") + taskID;
    r.title = QStringLiteral("Pelmora");
    r.body = QStringLiteral("Call the plumber about the kitchen sink, item %1 🚰").arg(n);
    r.categoryIdentifier = QStringLiteral("MARVOLT_TASK");
    r.userInfo.insert(QStringLiteral("fireDate"), veltrum::JSON(fireDate));
    r.userInfo.insert(QStringLiteral("spaceKey"), veltrum::JSON(QStringLiteral("local")));
    r.userInfo.insert(QStringLiteral("taskID"), veltrum::JSON(taskID));
    r.trigger = CalendarTrigger::at(veltrum::Instant::fromSecondsSince1970(fireDate));
    return r;
}

// A store of 10,000 pending requests, written once for the run.
struct BenchStore {
    QTemporaryDir folder;
    std::unique_ptr<veltrum::AppLog> log;
    QList<NotificationRequest> requests;

    BenchStore()
    {
        log = std::make_unique<veltrum::AppLog>(folder.filePath(QStringLiteral("logs")), 1 << 20, 1 << 22, 86400.0,
                                                false, veltrum::Clock::system());
        NotificationStoreContent content;
        for (int n = 0; n < requestCount; ++n)
            content.pending.append(benchRequest(n));
        requests = content.pending;
        NotificationStore(path()).write(content);
    }
    QString path() const { return folder.filePath(QStringLiteral("notifications/center.json")); }
};

BenchStore& benchStore()
{
    static BenchStore* store = new BenchStore();
    return *store;
}

struct VirtualTime {
    std::shared_ptr<veltrum::ManualClock> clock =
        std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromSecondsSince1970(benchStart));
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>(clock.get());
};

std::unique_ptr<DesktopNotificationCenter> benchCenter(const VirtualTime& time)
{
    DesktopNotificationCenter::Options options;
    options.storePath = benchStore().path();
    options.clock = time.clock;
    options.timers = time.timers;
    options.log = benchStore().log.get();
    options.isApplicationActive = [] { return false; };
    // No bus: nothing here talks to a notification server.
    return std::make_unique<DesktopNotificationCenter>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("bench")), options);
}

// Until the change of this turn is on disk.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

void BM_LoadAtStart(benchmark::State& state)
{
    benchApplication();
    benchStore();
    VirtualTime time;
    for (auto _ : state) {
        auto center = benchCenter(time);
        benchmark::DoNotOptimize(center.get());
        state.PauseTiming();
        center.reset();
        state.ResumeTiming();
    }
    state.counters["requests"] = requestCount;
}
BENCHMARK(BM_LoadAtStart)->Unit(benchmark::kMillisecond);

void BM_RemoveOneWithItsWrite(benchmark::State& state)
{
    benchApplication();
    BenchStore& store = benchStore();
    VirtualTime time;
    auto center = benchCenter(time);
    center->startDelivery();
    settle();
    int n = 0;
    for (auto _ : state) {
        const NotificationRequest& request = store.requests.at(n++ % requestCount);
        center->removePendingNotificationRequests({request.identifier});
        settle();
        state.PauseTiming();
        // Put it back (at the end of the list) for a later round; its write is not measured.
        center->add(request);
        settle();
        state.ResumeTiming();
    }
    state.counters["requests"] = requestCount;
}
BENCHMARK(BM_RemoveOneWithItsWrite)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_IdleDayOfWakeUps(benchmark::State& state)
{
    benchApplication();
    benchStore();
    qint64 wakes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualTime time;
        auto center = benchCenter(time);
        center->startDelivery();
        settle();
        state.ResumeTiming();
        time.timers->advance(qint64(86400) * 1000);
        wakes = center->wakeCount();
        state.PauseTiming();
        center.reset();
        state.ResumeTiming();
    }
    // Nothing is due within the day: one wake-up a minute and none in between.
    state.counters["wakes_per_day"] = double(wakes);
}
// The day itself takes microseconds; each round also loads the file (not measured), so a few rounds.
BENCHMARK(BM_IdleDayOfWakeUps)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
