// The reminder scheduler over the real reminder client with 10,000 tasks that carry future reminders: a first
// pass into an empty notification centre, and a pass in which nothing changed. The centre is the tests'
// in-memory one, so the figures are the scheduler's and the client's own.
//
//   taskset -c 4,5 build-bench/bench/reminders_bench
//
// Targets: first pass at most 100 ms, unchanged pass at most 10 ms with no change to the centre.

#include "Corpus.h"
#include "ScriptedNotificationCenter.h"
#include "log/AppLog.h"
#include "quickadd/Reminders.h"
#include "quickadd/SystemReminderClient.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace pelmora;

namespace {

constexpr int reminderCount = 10'000;

QCoreApplication& remindersBenchApplication()
{
    static int argc = 1;
    static char name[] = "reminders_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

veltrum::AppLog& remindersBenchLog()
{
    static QTemporaryDir folder;
    static veltrum::AppLog log(folder.path(), 1 << 20, 1 << 22, 86400, false, veltrum::Clock::system());
    return log;
}

// Every task of the corpus open, reminding a day from now and later, 37 s apart.
const QList<veltrum::TodoTask>& remindingTasks()
{
    static const QList<veltrum::TodoTask> tasks = [] {
        QList<veltrum::TodoTask> out = bench::makeCorpus(reminderCount).tasks;
        const veltrum::Instant now = veltrum::Clock::system()->now();
        for (qsizetype i = 0; i < out.size(); ++i) {
            out[i].done = false;
            out[i].doneAt.reset();
            out[i].remindAt = now.addingSeconds(86400.0 + 37.0 * double(i));
        }
        return out;
    }();
    return tasks;
}

void runPass(Reminders& reminders)
{
    bool ended = false;
    [](Reminders& r, bool& done) -> QCoro::Task<void> {
        co_await r.synchronize(remindingTasks(), QStringLiteral("local"));
        done = true;
    }(reminders, ended);
    if (!ended)
        throw std::runtime_error("the pass did not end");
}

void BM_FirstPass(benchmark::State& state)
{
    remindersBenchApplication();
    remindingTasks();
    for (auto _ : state) {
        state.PauseTiming();
        test::ScriptedNotificationCenter center;
        auto client = std::make_shared<SystemReminderClient>(center);
        Reminders reminders(client, &remindersBenchLog());
        state.ResumeTiming();
        runPass(reminders);
        state.PauseTiming();
        if (center.pending.size() != Reminders::cap)
            state.SkipWithError("the first pass did not schedule 64 reminders");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

void BM_UnchangedPass(benchmark::State& state)
{
    remindersBenchApplication();
    test::ScriptedNotificationCenter center;
    auto client = std::make_shared<SystemReminderClient>(center);
    Reminders reminders(client, &remindersBenchLog());
    runPass(reminders);
    for (auto _ : state) {
        center.calls.clear();
        runPass(reminders);
    }
    // Reading only: the pending and delivered lists and the (empty) removal of foreign requests.
    if (center.calls != QStringList{QStringLiteral("authorizationStatus"), QStringLiteral("pending"),
                                    QStringLiteral("removePending "), QStringLiteral("delivered"),
                                    QStringLiteral("removeDelivered ")})
        state.SkipWithError(qPrintable(QStringLiteral("the unchanged pass changed the centre: ") +
                                       center.calls.join(QStringLiteral("; "))));
}
BENCHMARK(BM_UnchangedPass)->Unit(benchmark::kMillisecond);

} // namespace
