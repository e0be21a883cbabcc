#pragma once

// Bounded polling for tests that wait on other threads, processes or servers.

#include <chrono>
#include <thread>

namespace velmora::testing {

// Polls until `predicate` holds or `limit` passes, and looks once more at the end; the limit
// only keeps a broken run from hanging, it is never what a test measures.
template <typename Predicate, typename Rep, typename Period>
bool eventually(Predicate&& predicate, std::chrono::duration<Rep, Period> limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return predicate();
}

} // namespace velmora::testing
