// Today, Upcoming and one project's list over a generated file of 50,000 tasks: the work the main
// window repeats on every redraw.

#include "model/TaskLists.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTimeZone>
#include <random>

using namespace veltrum;

namespace {

constexpr int taskCount = 50000;
constexpr int projectCount = 20;

// Takes its bytes from the caller's generator rather than the system, so the ids repeat from run
// to run along with the rest of the data.
Uuid randomId(std::mt19937_64& random)
{
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes)
        byte = std::uint8_t(random());
    // Version 4 in the high half of byte 6 and the variant in the top two bits of byte 8: 0xAB
    // becomes 0x4B, and 0xFF becomes 0xBF.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    return Uuid::fromBytes(bytes);
}

struct Setup {
    Calendar calendar{QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
    // A fixed moment, not the clock, so the same tasks count as due today on every run. It and the
    // calendar are initialised before the constructor body, which reads both.
    Instant now = Instant::fromDateTime(
        QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    TodoFile file;

    Setup()
    {
        // One seeded generator feeds every draw below, so adding, removing or reordering a draw
        // changes all the data after it and makes timings incomparable with earlier ones.
        std::mt19937_64 random(20250305);
        for (int p = 0; p < projectCount; ++p)
            file.projects.append(Project{randomId(random), QStringLiteral("Project %1").arg(p), "#7048C9", p});

        // About a third done, most dated within four months around today, some timed.
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<int> dayOffset(-60, 60);
        // Both ends are included, giving 21 values; the last, 20, means no project, which leaves
        // about 2,400 of the 50,000 tasks without one.
        std::uniform_int_distribution<int> project(0, projectCount);
        for (int i = 0; i < taskCount; ++i) {
            TodoTask task;
            task.id = randomId(random);
            task.title = QStringLiteral("Task %1").arg(i);
            task.createdAt = now.addingSeconds(-86400.0 * (percent(random) + 1));
            task.priority = Priority(percent(random) % 3);
            const int p = project(random);
            if (p < projectCount)
                task.projectId = file.projects[p].id;
            if (percent(random) < 80) {
                // Steps by calendar days because the range, 4 January to 4 May, crosses the change
                // to summer time in Berlin.
                const Instant day = calendar.addingDays(now, dayOffset(random));
                task.due = TaskLists::dayKey(day, calendar);
                // Drawn only for dated tasks, so a time never stands without a day; about 24 % of
                // all tasks get one. A draw of 31 gives "07:30".
                if (percent(random) < 30)
                    task.dueTime = QStringLiteral("%1:30").arg(percent(random) % 24, 2, 10, QLatin1Char('0'));
            }
            if (percent(random) < 35) {
                task.done = true;
                task.doneAt = now.addingSeconds(-3600.0 * percent(random));
            }
            file.tasks.append(task);
        }
    }
};

// Built on the first call and then shared read-only. Each benchmark calls it before its loop,
// which keeps the generation out of the timing.
const Setup& setup()
{
    static const Setup s;
    return s;
}

void BM_Today(benchmark::State& state)
{
    const Setup& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskLists::tasks(ListSelection::today(), s.file, s.now, s.calendar));
    // Worked out once more after the loop, so counting the result adds nothing to the measured
    // time.
    state.counters["tasks"] = double(TaskLists::tasks(ListSelection::today(), s.file, s.now, s.calendar).size());
}

void BM_UpcomingGroups(benchmark::State& state)
{
    const Setup& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskLists::upcomingGroups(s.file, s.now, s.calendar));
    state.counters["groups"] = double(TaskLists::upcomingGroups(s.file, s.now, s.calendar).size());
}

void BM_ProjectList(benchmark::State& state)
{
    const Setup& s = setup();
    const ListSelection list = ListSelection::project(s.file.projects.first().id);
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskLists::tasks(list, s.file, s.now, s.calendar));
    state.counters["tasks"] = double(TaskLists::tasks(list, s.file, s.now, s.calendar).size());
}

// What one redraw of the sidebar and the shown list costs: the three lists together.
void BM_TodayUpcomingAndProject(benchmark::State& state)
{
    const Setup& s = setup();
    // Each project gets about one task in 21, so this list selects roughly 2,400 tasks.
    const ListSelection list = ListSelection::project(s.file.projects.first().id);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TaskLists::tasks(ListSelection::today(), s.file, s.now, s.calendar));
        benchmark::DoNotOptimize(TaskLists::upcomingGroups(s.file, s.now, s.calendar));
        benchmark::DoNotOptimize(TaskLists::tasks(list, s.file, s.now, s.calendar));
    }
}

} // namespace

BENCHMARK(BM_Today)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpcomingGroups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayUpcomingAndProject)->Unit(benchmark::kMillisecond);
