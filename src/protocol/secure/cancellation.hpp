#pragma once
// Bounding one wait of a secure-link routine, and stepping out cleanly once cancelled.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <variant>

namespace velmora::secure {

// The operation's result, or std::nullopt when `limit` passed first. The operation is then
// cancelled and has finished before this returns, so whatever it used may be dropped at once.
template <typename T>
boost::asio::awaitable<std::optional<T>> within(
    std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> operation)
{
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto outcome = co_await (
        std::move(operation) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
    co_return std::nullopt;
}

} // namespace velmora::secure

// Asio throws out of a cancelled coroutine at its next wait; a routine that goes on after one
// wait checks first and returns an error value instead, so no exception crosses the task.
#define VELMORA_SECURE_RETURN_IF_CANCELLED(error_value)                                                      \
    do {                                                                                                     \
        auto velmora_cancellation_state_ = co_await ::boost::asio::this_coro::cancellation_state;            \
        if (velmora_cancellation_state_.cancelled() != ::boost::asio::cancellation_type::none) {             \
            co_return ::velmora::fail(error_value);                                                          \
        }                                                                                                    \
    } while (false)
