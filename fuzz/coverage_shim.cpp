// Edge coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc.
//
// g++ calls __sanitizer_cov_trace_pc at the start of every basic block; clang's libFuzzer
// runtime no longer collects that form itself (its own definition, weakened at build time,
// only reports so and exits). Here each caller's address is hashed onto an array of 8-bit
// counters, which is registered with libFuzzer as if a clang-instrumented module had put it
// there, together with a table of the same size that libFuzzer requires beside it. Hash
// collisions merge a few edges; the search still sees new code as new counters.
//
// This file must be compiled without coverage instrumentation and without sanitizers: it runs
// inside every instrumented block.

#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);
}

namespace {

constexpr unsigned counter_bits = 16;
constexpr std::size_t counter_count = std::size_t { 1 } << counter_bits;

alignas(64) std::uint8_t counters[counter_count];

// libFuzzer's table: one {pc, flags} pair per counter. The "pc" is a stand-in (the counter's
// number), since a counter stands for every block hashed onto it.
struct PcEntry {
    std::uintptr_t pc;
    std::uintptr_t flags;
};
PcEntry pc_table[counter_count];

__attribute__((constructor(101))) void register_counters()
{
    for (std::size_t i = 0; i < counter_count; ++i)
        pc_table[i] = { i + 1, 0 };
    __sanitizer_cov_8bit_counters_init(counters, counters + counter_count);
    __sanitizer_cov_pcs_init(reinterpret_cast<const std::uintptr_t*>(pc_table),
        reinterpret_cast<const std::uintptr_t*>(pc_table + counter_count));
}

} // namespace

extern "C" {

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc()
{
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Fibonacci hashing spreads nearby block addresses over the whole array.
    const std::size_t index = static_cast<std::size_t>((pc * 0x9e3779b97f4a7c15ULL) >> (64 - counter_bits));
    ++counters[index];
}

// g++ also reports floating-point comparisons under trace-cmp; libFuzzer has no use for them.
void __sanitizer_cov_trace_cmpf(float, float) { }
void __sanitizer_cov_trace_cmpd(double, double) { }

} // extern "C"
