#pragma once
// The program's I/O objects: sockets, acceptors and timers whose operations, given no completion
// token, are guard-checked (guard_check.hpp) and hand back errors as values. Make every socket
// and timer of these types, and call their operations without a token:
//
//   async::TcpSocket socket(co_await asio::this_coro::executor);
//   auto [error] = co_await socket.async_connect(endpoint);
//   auto [error, length] = co_await asio::async_read(socket, asio::buffer(header));
//   async::Timer timer(executor, 4s);            // program time, see timer.hpp
//   auto [cancelled] = co_await timer.async_wait();
//
// Free functions (async_read, async_write) pick the token up from the stream. Anything else that
// takes a token (channels, posts) is given checked_tuple_awaitable. Code outside src/base/async
// never names use_awaitable: a source check fails the build's tests when it does.

#include "base/async/guard_checked_token.hpp"
#include "base/async/timer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace velmora::async {

using CheckedToken = std::decay_t<decltype(checked_tuple_awaitable)>;

using Timer = CheckedToken::as_default_on_t<BasicTimer>;
using TcpSocket = CheckedToken::as_default_on_t<asio::ip::tcp::socket>;
using TcpAcceptor = CheckedToken::as_default_on_t<asio::ip::tcp::acceptor>;
using UdpSocket = CheckedToken::as_default_on_t<asio::ip::udp::socket>;

} // namespace velmora::async
