#pragma once
// A completion token adapter that runs check_no_guard_held() when an asynchronous operation
// starts, so library operations (sockets, timers, channels) get the same debug check as our
// own awaitables:
//
//   auto [ec, n] = co_await socket.async_read_some(buffer, checked_tuple_awaitable);

#include "base/async/guard_check.hpp"
#include "base/async/task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::async {

template <typename Token> struct guard_checked_t {
    Token token;
    std::string_view await_point;
};

template <typename Token>
constexpr guard_checked_t<std::decay_t<Token>> guard_checked(
    Token&& token, std::string_view await_point = "an asynchronous operation")
{
    return { std::forward<Token>(token), await_point };
}

// The project's default token for I/O in coroutines: errors as values, guard-checked.
inline constexpr auto checked_tuple_awaitable
    = guard_checked(asio::as_tuple(asio::use_awaitable_t<Executor> {}));

} // namespace velmora::async

namespace boost::asio {

template <typename Token, typename... Signatures>
struct async_result<velmora::async::guard_checked_t<Token>, Signatures...> {
    template <typename Initiation, typename RawToken, typename... Args>
    static auto initiate(Initiation&& initiation, RawToken&& token, Args&&... args)
    {
        velmora::async::check_no_guard_held(token.await_point);
        return boost::asio::async_initiate<const Token&, Signatures...>(
            std::forward<Initiation>(initiation), token.token, std::forward<Args>(args)...);
    }
};

} // namespace boost::asio
