#pragma once

// Bounded polling for tests that wait on other threads, processes or servers.

#include <algorithm>
#include <chrono>
#include <thread>

namespace velmora::testing {

// Polls until `predicate` holds or `limit` passes, and looks once more at the end; the limit
// only keeps a broken run from hanging, it is never what a test measures. The pause between
// looks grows from 1 ms to `longest_pause`: a quick change is seen at once, a slow one costs
// few looks. A look that is itself costly (a screen capture, a program run) takes a longer one.
template <typename Predicate, typename Rep, typename Period>
bool eventually(Predicate&& predicate, std::chrono::duration<Rep, Period> limit,
    std::chrono::milliseconds longest_pause = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds pause { 1 };
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longest_pause);
    }
    return predicate();
}

} // namespace velmora::testing
