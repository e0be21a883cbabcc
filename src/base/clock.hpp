#pragma once
// Time seams. Tables that age entries take a MonotonicClock so tests can move time by hand;
// wall-clock milliseconds appear only in messages and records.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmora {

class MonotonicClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~MonotonicClock() = default;
    virtual time_point now() const = 0;
};

// std::chrono::steady_clock.
class SteadyClock final : public MonotonicClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

// The process-wide real monotonic clock.
MonotonicClock& real_monotonic_clock();

// A clock that moves only when told. Starts at an arbitrary fixed point well after the
// clock's epoch, so subtracting ages from it never underflows. Thread-safe.
class ManualClock final : public MonotonicClock {
public:
    ManualClock() = default;
    explicit ManualClock(time_point start)
        : m_now(start.time_since_epoch().count())
    {
    }

    time_point now() const override { return time_point(duration(m_now.load(std::memory_order_acquire))); }
    void advance(duration step) { m_now.fetch_add(step.count(), std::memory_order_acq_rel); }
    void set(time_point at) { m_now.store(at.time_since_epoch().count(), std::memory_order_release); }

private:
    static constexpr duration default_start = std::chrono::hours(24 * 365);
    std::atomic<duration::rep> m_now { default_start.count() };
};

// Milliseconds since the Unix epoch; 0 for any time before it.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point at);
std::uint64_t epoch_millis_now();

} // namespace velmora
