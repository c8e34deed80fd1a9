// Localised texts of a long task list: one numeric date per row and the sentences of a screenful of
// views, in a language with a table.
#include "model/TaskLists.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::Instant;

namespace {

struct Setup {
    QTemporaryDir home;
    std::unique_ptr<Preferences> preferences;
    Calendar calendar{QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
    Instant now = calendar.date(2026, 3, 2, 10, 0);
    QStringList keys;

    Setup()
    {
        preferences = std::make_unique<Preferences>(home.filePath(QStringLiteral("preferences.json")));
        preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
        Preferences::setStandard(preferences.get());
        // 5,000 rows over about a year and a half, most of them in this year.
        for (int i = 0; i < 5000; ++i)
            keys.append(veltrum::TaskLists::dayKey(calendar.addingDays(now, i % 500 - 60), calendar));
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void numericDates(benchmark::State& state)
{
    Setup& s = setup();
    const AppLanguage language = AppLanguage(state.range(0));
    for (auto _ : state) {
        for (const QString& key : s.keys)
            benchmark::DoNotOptimize(L10n::numericDate(key, s.now, s.calendar, language));
    }
    state.SetItemsProcessed(state.iterations() * s.keys.size());
}
BENCHMARK(numericDates)
    ->Arg(int(AppLanguage::english))
    ->Arg(int(AppLanguage::japanese))
    ->Arg(int(AppLanguage::thai))
    ->Unit(benchmark::kMillisecond);

// The first drawing after a start or a change of day: nothing kept yet.
void numericDatesCold(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        L10n::resetCache();
        state.ResumeTiming();
        for (const QString& key : s.keys)
            benchmark::DoNotOptimize(L10n::numericDate(key, s.now, s.calendar, AppLanguage::english));
    }
    state.SetItemsProcessed(state.iterations() * s.keys.size());
}
BENCHMARK(numericDatesCold)->Unit(benchmark::kMillisecond);

void lookups(benchmark::State& state)
{
    setup();
    const QString keys[] = {
        QStringLiteral("Saved on this Mac"),
        QStringLiteral("Today"),
        QStringLiteral("Tomorrow"),
        QStringLiteral("Show icon in menu bar"),
        QStringLiteral("A sentence no table has"),
    };
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(L10n::tr(keys[i % 5]));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(lookups)->Unit(benchmark::kMillisecond);

} // namespace
