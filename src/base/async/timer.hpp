#pragma once
// The program's timers, and the one time source they and the tables read.
//
// Every timer, deadline and sleep in the program is an async::Timer. Its clock reads the
// process's time source: the real monotonic clock, or in a test a ManualClock installed with
// DrivenTime. Tables take the same clock as a MonotonicClock&, so one manual clock moves table
// ages and loop timers together, and a test of a 4 s deadline or a 90 s age never sleeps.
//
//   async::Timer timer(co_await asio::this_coro::executor, 30s);   // a timer of our kind
//   co_await timer.async_wait();                                   // checked; see checked_io.hpp
//   co_await async::sleep_for(250ms);                              // timeout.hpp
//
// Driving time in a test:
//
//   ManualClock clock;
//   async::DrivenTime driven(clock);      // first, before any timer exists
//   PeerTable peers(clock);               // tables take the same clock
//   ... start the work and let it reach its wait (run what is ready) ...
//   clock.advance(4001ms);                // the 4 s deadline has passed; the loop sees it at once
//
// While a manual clock is installed the reactor re-reads it at least every millisecond of real
// time, so a test does not wake the loop itself after advancing.

#include "base/async/task.hpp"
#include "base/clock.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/basic_waitable_timer.hpp>
#include <chrono>

namespace velmora::async {

namespace detail {
inline std::atomic<const MonotonicClock*>& time_source_slot()
{
    static std::atomic<const MonotonicClock*> slot { &real_monotonic_clock() };
    return slot;
}
} // namespace detail

// The clock every timer reads now.
inline const MonotonicClock& time_source()
{
    return *detail::time_source_slot().load(std::memory_order_acquire);
}

inline bool time_is_driven()
{
    return &time_source() != &real_monotonic_clock();
}

// Installs `clock` as the time source for its lifetime and then puts the previous one back.
// Timers made before the switch keep expiries of the old clock, so install it first.
class DrivenTime {
public:
    explicit DrivenTime(const MonotonicClock& clock)
        : m_previous(detail::time_source_slot().exchange(&clock, std::memory_order_acq_rel))
    {
    }
    ~DrivenTime() { detail::time_source_slot().store(m_previous, std::memory_order_release); }
    DrivenTime(const DrivenTime&) = delete;
    DrivenTime& operator=(const DrivenTime&) = delete;

private:
    const MonotonicClock* m_previous;
};

// Clock of the program's timers: the time source's now(). Its time points are the monotonic
// clock's, so they compare with the tables' directly.
struct TimerClock {
    using duration = MonotonicClock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = MonotonicClock::time_point;
    static constexpr bool is_steady = true;

    static time_point now() noexcept { return time_source().now(); }
};

// How long the reactor may block for a timer: the time left on the real clock; on a driven
// clock at most a millisecond, so an advance made by a test is seen promptly.
struct TimerWaitTraits {
    static constexpr TimerClock::duration driven_poll = std::chrono::milliseconds(1);

    static TimerClock::duration to_wait_duration(const TimerClock::duration& length)
    {
        return time_is_driven() ? std::min(length, driven_poll) : length;
    }
    static TimerClock::duration to_wait_duration(const TimerClock::time_point& expiry)
    {
        const TimerClock::time_point now = TimerClock::now();
        if (expiry <= now) return TimerClock::duration::zero();
        return to_wait_duration(expiry - now);
    }
};

// A timer without the checked default token; use Timer (checked_io.hpp) in coroutines.
using BasicTimer = asio::basic_waitable_timer<TimerClock, TimerWaitTraits, Executor>;

} // namespace velmora::async
