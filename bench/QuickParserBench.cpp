// Parse throughput of typical quick-add lines, reported as lines per second (items_per_second).

#include "model/QuickParser.h"

#include <benchmark/benchmark.h>

using namespace veltrum;

namespace {

// With a count of 10 this gives 11 projects: Project 0 to Project 9, then Personal with order 10.
// Personal is the one name in the list that the sample lines use, and it stands last.
QList<Project> someProjects(int count)
{
    QList<Project> projects;
    for (int i = 0; i < count; ++i)
        projects.append(Project{Uuid::generate(), QStringLiteral("Project %1").arg(i), QStringLiteral("#7048C9"), i});
    projects.append(Project{Uuid::generate(), QStringLiteral("Personal"), QStringLiteral("#D9731A"), count});
    return projects;
}

// "#nope" matches no project of the list, so the set also holds a tag without a project.
const QStringList lines = {
    QStringLiteral("dentist tomorrow 9am #Personal !high"),
    QStringLiteral("call mom 8am"),
    QStringLiteral("buy milk and bread on the way home"),
    QStringLiteral("review the quarterly report next week !medium"),
    QStringLiteral("reunión con el equipo mañana 10:30 !alta"),
    QStringLiteral("开会 明天 9 pm #Personal"),
    QStringLiteral("pay the rent friday"),
    QStringLiteral("#nope water the plants today 18:00"),
};

void parseLines(benchmark::State& state)
{
    const QList<Project> projects = someProjects(int(state.range(0)));
    const Calendar calendar(QTimeZone("Europe/Madrid"));
    // A fixed instant keeps words such as "tomorrow" on the same day in every run.
    const Instant now = Instant::fromSecondsSince1970(1773050400.0); // 2026-03-09 10:00 UTC
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuickParser::parse(lines[i], projects, now, calendar));
        // One iteration parses one line, going from index 7 back to 0, so the rate is a mean over
        // the mixture.
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(parseLines)->Arg(10)->Arg(200);
