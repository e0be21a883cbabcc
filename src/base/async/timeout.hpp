#pragma once
// Deadlines for coroutines, on the program's time source (timer.hpp): a test that drives a
// manual clock makes them pass without waiting.
//
// with_timeout(operation, limit) runs the operation against a timer. Whichever ends first
// cancels the other (and both have ended when it returns):
// - the operation first: its value (or its exception, rethrown);
// - the timer first: nullopt (false for void operations), after the operation saw the
//   cancellation. A value the operation produced while being cancelled is dropped; the
//   caller treats the whole operation as timed out (and a link it used as broken).
// Cancelling the caller cancels both and throws operation_aborted.
//
// with_deadline(operation, point) and sleep_until(point) do the same up to a point of program
// time. A wait up to a computed point takes these, not `point - now`: the race is armed on
// another strand a while after the clock was read, and a limit moves with any time that passed
// meanwhile (on a manual clock, a whole step a test took).
//
// The race runs on the caller's strand (a new one when the caller has none): cancellation is
// not thread-safe, and on the multi-threaded runtime the timer's completion would otherwise
// cancel the operation while it resumes on another thread. See strand.hpp.

#include "base/async/guard_check.hpp"
#include "base/async/strand.hpp"
#include "base/async/task.hpp"
#include "base/async/timer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <optional>

namespace velmora::async {

using Duration = TimerClock::duration;

namespace detail {

template <typename T> Task<std::optional<T>> as_optional(Task<T> operation)
{
    co_return std::optional<T>(co_await std::move(operation));
}

// The race itself, against a timer armed with `expiry` (a length or a point of time);
// with_timeout and with_deadline run it on a strand.
template <typename T, typename Expiry> Task<std::optional<T>> race_timer(Task<T> operation, Expiry expiry)
{
    auto executor = co_await asio::this_coro::executor;
    BasicTimer timer(executor, expiry);
    auto [order, operation_error, value, timer_error]
        = co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, as_optional(std::move(operation)), asio::deferred),
            timer.async_wait(asio::deferred))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable_t<Executor> {});
    if (order[0] == 0) {
        if (operation_error) std::rethrow_exception(operation_error);
        co_return std::move(value);
    }
    // A timer that ended with an error was cancelled from outside, not expired.
    if (timer_error) throw boost::system::system_error(timer_error);
    co_return std::nullopt;
}

template <typename Expiry> Task<bool> race_timer(Task<void> operation, Expiry expiry)
{
    auto executor = co_await asio::this_coro::executor;
    BasicTimer timer(executor, expiry);
    auto [order, operation_error, timer_error]
        = co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(operation), asio::deferred), timer.async_wait(asio::deferred))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable_t<Executor> {});
    if (order[0] == 0) {
        if (operation_error) std::rethrow_exception(operation_error);
        co_return true;
    }
    if (timer_error) throw boost::system::system_error(timer_error);
    co_return false;
}

// Runs the race on the caller's strand, or on a new one when the caller has none.
template <typename T, typename Expiry>
auto race_on_strand(Task<T> operation, Expiry expiry, const char* name)
    -> decltype(race_timer(std::move(operation), expiry))
{
    check_no_guard_held(name);
    auto executor = co_await asio::this_coro::executor;
    if (is_strand(executor)) co_return co_await race_timer(std::move(operation), expiry);
    co_return co_await asio::co_spawn(asio::make_strand(executor), race_timer(std::move(operation), expiry),
        asio::use_awaitable_t<Executor> {});
}

} // namespace detail

template <typename T> Task<std::optional<T>> with_timeout(Task<T> operation, Duration limit)
{
    return detail::race_on_strand(std::move(operation), limit, "with_timeout");
}

// True when the operation finished in time.
inline Task<bool> with_timeout(Task<void> operation, Duration limit)
{
    return detail::race_on_strand(std::move(operation), limit, "with_timeout");
}

template <typename T> Task<std::optional<T>> with_deadline(Task<T> operation, TimerClock::time_point deadline)
{
    return detail::race_on_strand(std::move(operation), deadline, "with_deadline");
}

// True when the operation finished before the deadline.
inline Task<bool> with_deadline(Task<void> operation, TimerClock::time_point deadline)
{
    return detail::race_on_strand(std::move(operation), deadline, "with_deadline");
}

// Suspends for `length` of program time.
inline Task<void> sleep_for(Duration length)
{
    check_no_guard_held("sleep_for");
    BasicTimer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable_t<Executor> {});
}

// Suspends until `point` of program time (at once when it has passed).
inline Task<void> sleep_until(TimerClock::time_point point)
{
    check_no_guard_held("sleep_until");
    BasicTimer timer(co_await asio::this_coro::executor, point);
    co_await timer.async_wait(asio::use_awaitable_t<Executor> {});
}

} // namespace velmora::async
