#pragma once
// Vocabulary of the asynchronous code: tasks are Boost.Asio C++20 coroutines on a type-erased
// executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::async {

namespace asio = boost::asio;

using Executor = asio::any_io_executor;

template <typename T = void> using Task = asio::awaitable<T, Executor>;

} // namespace velmora::async
