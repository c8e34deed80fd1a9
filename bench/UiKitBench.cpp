// Lookups that views make while painting: a theme colour resolved for a widget, and a symbol image that
// is already cached. Both sit in paint paths of long lists, so they must stay far below a microsecond.

#include "ui/Appearance.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

using namespace pelmora;

static void colourLookup(benchmark::State& state)
{
    QWidget window;
    QWidget* row = new QWidget(new QWidget(&window));
    for (auto _ : state)
        benchmark::DoNotOptimize(Theme::sidebar().resolve(row).rgba());
}
BENCHMARK(colourLookup);

// With one window drawn in an appearance of its own (as while snapshots are taken), each lookup walks up
// to the row's window.
static void colourLookupWithWindowOverride(benchmark::State& state)
{
    QWidget window;
    QWidget other;
    QWidget* row = new QWidget(new QWidget(&window));
    Appearance::shared().setWindowOverride(&other, ColorScheme::dark);
    for (auto _ : state)
        benchmark::DoNotOptimize(Theme::sidebar().resolve(row).rgba());
    Appearance::shared().setWindowOverride(&other, std::nullopt);
}
BENCHMARK(colourLookupWithWindowOverride);

static void cachedIconLookup(benchmark::State& state)
{
    const QString symbol = QStringLiteral("checkmark.circle.fill");
    const QColor colour = Theme::accentInk().resolve(ColorScheme::light);
    Icons::image(symbol, 16, colour, 2.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Icons::image(symbol, 16, colour, 2.0));
}
BENCHMARK(cachedIconLookup);

static void iconFirstRender(benchmark::State& state)
{
    const QString symbol = QStringLiteral("arrow.triangle.2.circlepath");
    for (auto _ : state) {
        Icons::clearCache();
        benchmark::DoNotOptimize(Icons::image(symbol, 16, Qt::black, 2.0));
    }
}
BENCHMARK(iconFirstRender);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
