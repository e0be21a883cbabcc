#pragma once
// Shared pieces of the secure-link tests: running coroutines to completion, loopback TCP
// pairs, established link pairs and socket-option fakes.

#include "base/async/socket_options.hpp"
#include "base/async/timer.hpp"
#include "base/base64.hpp"
#include "protocol/secure/memory_relay_stream.hpp"
#include "protocol/secure/secure_handshake.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

namespace velmora::secure::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

template <typename T> using Slot = std::shared_ptr<std::optional<T>>;

template <typename T> async::Task<void> store_result(async::Task<T> task, Slot<T> slot)
{
    slot->emplace(co_await std::move(task));
}

// GCC 12 miscompiles braced lists inside co_await expressions ("array used as initializer"):
// coroutines here build their byte vectors in named variables first.

// Starts `task` on `io`; its result lands in the slot once io has run. An exception escaping
// the task fails the test loudly by leaving io.run().
template <typename T> Slot<T> spawn(asio::io_context& io, async::Task<T> task)
{
    auto slot = std::make_shared<std::optional<T>>();
    asio::co_spawn(io, store_result(std::move(task), slot), [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
    });
    return slot;
}

// How long a test's loop may run in real time before the test is taken as hung.
inline constexpr auto hang_limit = std::chrono::seconds(60);

// Ends a test that would otherwise hang, saying why. The loop still holds coroutines that point
// into the test's locals, so the process ends here rather than unwinding past them.
[[noreturn]] inline void give_up(const std::string& why)
{
    ADD_FAILURE() << why;
    std::fflush(stdout);
    std::_Exit(1);
}

// Runs io until it has no more work.
inline void run(asio::io_context& io)
{
    io.run_for(hang_limit);
    if (!io.stopped()) give_up("the test's loop still had work after 60 s of real time (hung)");
    io.restart();
}

// Runs io until `reached()` holds, `what` naming the state for the failure message.
// Real time is bounded by `limit`.
inline void run_until(asio::io_context& io, const std::function<bool()>& reached, std::string_view what,
    std::chrono::milliseconds limit = hang_limit)
{
    const auto give_up_at = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() > give_up_at)
            give_up(fmt::format("never reached: {} (within {} ms of real time)", what, limit.count()));
        io.run_one_for(std::chrono::milliseconds(10));
        if (io.stopped()) io.restart();
    }
}

// Runs every handler that is ready now, until none is left: what remains waits for a peer or
// for time to pass.
inline void settle(asio::io_context& io)
{
    while (io.poll() > 0) { }
    io.restart();
}

// Program time for one test: every timer reads `clock`, which moves only when the test says.
// Declare it before the loop and anything that makes a timer.
struct DrivenClock {
    ManualClock clock;
    async::DrivenTime driven { clock };

    // Lets work that now waits on its deadline see `length` pass, then runs io to the end.
    void pass(asio::io_context& io, std::chrono::milliseconds length)
    {
        settle(io);
        clock.advance(length);
        run(io);
    }
};

template <typename T> T run_one(asio::io_context& io, async::Task<T> task)
{
    auto slot = spawn(io, std::move(task));
    run(io);
    EXPECT_TRUE(slot->has_value());
    return std::move(**slot);
}

// Keep-alive that always works, and one that the system refuses.
class AcceptingSocketOptions final : public async::SocketOptions {
public:
    Result<void> enable_keep_alive(async::TcpSocket&, async::KeepAliveTiming) const override { return {}; }
};

class RefusingSocketOptions final : public async::SocketOptions {
public:
    Result<void> enable_keep_alive(async::TcpSocket&, async::KeepAliveTiming) const override
    {
        return fail(Error::wrap("TCP_KEEPIDLE", Error::from_text("Operation not permitted")));
    }
};

struct TcpPair {
    TcpStream client;
    TcpStream server;
};

inline TcpPair connected_tcp_pair(asio::io_context& io)
{
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    TcpStream client(io);
    client.connect(acceptor.local_endpoint());
    TcpStream server = acceptor.accept();
    return TcpPair { std::move(client), std::move(server) };
}

struct Identity {
    KeyPair keys;
    std::string public_key_text() const { return base64url_encode(keys.public_key); }
};

inline Identity fresh_identity()
{
    return Identity { *model::generate_device_keypair() };
}

inline LanDialTarget dial_target(const asio::ip::tcp::endpoint& endpoint, const Identity& responder)
{
    return LanDialTarget { endpoint.address(), endpoint.port(), responder.public_key_text() };
}

struct LinkPair {
    SecureLink initiator;
    SecureLink responder;
};

// Both ends of a finished handshake; a handshake that failed stops the test with both sides' errors.
inline LinkPair take_link_pair(
    Slot<Result<SecureLink>>& connected, Slot<Result<SecureLink>>& responded, const char* what)
{
    const auto error_of = [](const Slot<Result<SecureLink>>& side) {
        return side->has_value() && !(*side)->has_value() ? (*side)->error().chain_text() : std::string();
    };
    if (!connected->has_value() || !(*connected)->has_value() || !responded->has_value()
        || !(*responded)->has_value()) {
        ADD_FAILURE() << what << " failed: " << error_of(connected) << " / " << error_of(responded);
        std::abort();
    }
    return LinkPair { std::move(***connected), std::move(***responded) };
}

inline async::Task<Result<SecureLink>> accept_and_respond(async::TcpAcceptor& acceptor, Identity identity,
    const async::SocketOptions& options, SecureLinkConfig config)
{
    auto [error, stream] = co_await acceptor.async_accept();
    if (error) co_return fail(Error::from_error_code("accept failed", error));
    co_return co_await respond_lan_handshake(std::move(stream), identity.keys.private_key, options, config);
}

// Two ends of one authenticated TCP link on loopback, made by the real handshake routines.
inline LinkPair establish_tcp_links(asio::io_context& io, const Identity& initiator = fresh_identity(),
    const Identity& responder = fresh_identity())
{
    static const AcceptingSocketOptions options;
    const SecureLinkConfig config;
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    auto responded = spawn(io, accept_and_respond(acceptor, responder, options, config));
    auto connected = spawn(io,
        connect_lan_initiator(dial_target(acceptor.local_endpoint(), responder), initiator.keys.private_key,
            4000ms, options, config));
    run(io);
    return take_link_pair(connected, responded, "handshake");
}

// The same over a pair of in-memory relay streams.
inline LinkPair establish_relay_links(asio::io_context& io, MemoryRelayConfig relay_config = {},
    const Identity& initiator = fresh_identity(), const Identity& responder = fresh_identity())
{
    const SecureLinkConfig config;
    auto [initiator_stream, responder_stream]
        = make_memory_relay_stream_pair(io.get_executor(), relay_config);
    auto responded
        = spawn(io, respond_relay_handshake(std::move(responder_stream), responder.keys.private_key, config));
    auto connected = spawn(io,
        connect_relay_initiator(
            std::move(initiator_stream), initiator.keys.private_key, responder.public_key_text(), config));
    run(io);
    return take_link_pair(connected, responded, "relay handshake");
}

inline Bytes patterned_bytes(std::size_t length)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xff);
    return bytes;
}

} // namespace velmora::secure::testing
