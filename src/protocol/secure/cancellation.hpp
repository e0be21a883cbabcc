#pragma once
// Stepping out of a multi-step secure-link routine cleanly once it has been cancelled.

#include "base/error.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

// Asio throws out of a cancelled coroutine at its next wait; a routine that goes on after one
// wait checks first and returns an error value instead, so no exception crosses the task.
#define VELMORA_SECURE_RETURN_IF_CANCELLED(error_value)                                                      \
    do {                                                                                                     \
        auto velmora_cancellation_state_ = co_await ::boost::asio::this_coro::cancellation_state;            \
        if (velmora_cancellation_state_.cancelled() != ::boost::asio::cancellation_type::none) {             \
            co_return ::velmora::fail(error_value);                                                          \
        }                                                                                                    \
    } while (false)
