#pragma once
// Allocations counted on one thread while `counting` is on; the bench binary's operator new
// (secure_bench.cpp) keeps the count.

#include <cstddef>

namespace allocation_tracking {
extern thread_local bool counting;
extern thread_local std::size_t allocations;
} // namespace allocation_tracking
