#include <benchmark/benchmark.h>

// Keeps velmora-bench linkable before the first subsystem registers a benchmark.
static void empty_loop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::ClobberMemory();
}
BENCHMARK(empty_loop);
