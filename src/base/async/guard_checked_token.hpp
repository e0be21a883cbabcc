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
    Token token {};
    std::string_view await_point = "an asynchronous operation";

    // The executor of an I/O object whose operations take this token when given none
    // (as_default_on_t, as Asio's own tokens offer it).
    template <typename InnerExecutor> struct executor_with_default : InnerExecutor {
        using default_completion_token_type = guard_checked_t;

        template <typename InnerExecutor1>
        requires(!std::is_same_v<InnerExecutor1,
                     executor_with_default> && std::is_convertible_v<InnerExecutor1, InnerExecutor>)
            executor_with_default(const InnerExecutor1& executor)
        noexcept
            : InnerExecutor(executor)
        {
        }
    };

    // `T` (a socket, timer, acceptor ...) with this token as its default.
    template <typename T>
    using as_default_on_t =
        typename T::template rebind_executor<executor_with_default<typename T::executor_type>>::other;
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
// Guard-checked, with a failure thrown: for operations whose failure is an exception anyway
// (a spawned task's, a parallel group's).
inline constexpr auto checked_awaitable = guard_checked(asio::use_awaitable_t<Executor> {});

} // namespace velmora::async

namespace boost::asio {

template <typename Token, typename... Signatures>
struct async_result<velmora::async::guard_checked_t<Token>, Signatures...> {
    // Named by operations that spell out their result type (Beast's SSL handshake).
    using return_type = typename async_result<Token, Signatures...>::return_type;

    template <typename Initiation, typename RawToken, typename... Args>
    static auto initiate(Initiation&& initiation, RawToken&& token, Args&&... args)
    {
        velmora::async::check_no_guard_held(token.await_point);
        return boost::asio::async_initiate<const Token&, Signatures...>(
            std::forward<Initiation>(initiation), token.token, std::forward<Args>(args)...);
    }
};

} // namespace boost::asio
