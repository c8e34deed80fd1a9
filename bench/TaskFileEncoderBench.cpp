// Encoding a whole task file as the rolling backup writes it: by a new encoder, which has no earlier text
// to reuse (the first save after opening), and by the straightforward whole-file encoding for comparison.
//   task_file_encoder_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "Corpus.h"
#include "model/TaskFileEncoder.h"

#include <benchmark/benchmark.h>

using namespace veltrum;

namespace {

void BM_EncodeFromNothing(benchmark::State& state)
{
    const TodoFile file = pelmora::bench::makeCorpus(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        TaskFileEncoder encoder;
        const QByteArray out = encoder.encode(file);
        bytes = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeFromNothing)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_EncodeWhole(benchmark::State& state)
{
    const TodoFile file = pelmora::bench::makeCorpus(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray out = file.encode();
        benchmark::DoNotOptimize(out.constData());
    }
}
BENCHMARK(BM_EncodeWhole)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
