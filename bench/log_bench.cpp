#include "base/log.hpp"

#include <benchmark/benchmark.h>

namespace {

// A debug call with arguments under the default filter (velmora at info): the level check
// alone, nothing formatted.
void log_disabled_level(benchmark::State& state)
{
    velmora::replace_logger(
        velmora::LogSettings { velmora::LogFilter(), velmora::LogColour::Off }, [](std::string_view) {});
    int value = 0;
    for (auto _ : state) {
        VELMORA_DEBUG(velmora::log_targets::network, "probe {} to {} failed", value, "192.0.2.1");
        benchmark::DoNotOptimize(value);
        ++value;
    }
}
BENCHMARK(log_disabled_level);

// The same loop without the log call.
void log_disabled_level_baseline(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        ++value;
    }
}
BENCHMARK(log_disabled_level_baseline);

} // namespace
