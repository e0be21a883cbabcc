// Writes to a relay that stops reading: they queue up to the cap and then fail at once.

#include "base/async/checked_io.hpp"
#include "relay/relay_constants.hpp"
#include "relay/relay_socket.hpp"
#include "relay/relay_url.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

// Accepts one WebSocket with the relay's subprotocol on loopback and then never reads.
class NonReadingRelay {
public:
    NonReadingRelay()
        : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_thread = std::thread([this] {
            boost::system::error_code error;
            asio::ip::tcp::socket socket(m_io);
            m_acceptor.accept(socket, error);
            if (error) return;
            m_ws = std::make_unique<websocket::stream<asio::ip::tcp::socket>>(std::move(socket));
            m_ws->set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
                response.set(beast::http::field::sec_websocket_protocol, subprotocol);
            }));
            m_ws->accept(error);
        });
    }
    ~NonReadingRelay()
    {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        if (m_thread.joinable()) m_thread.join();
        if (m_ws) beast::get_lowest_layer(*m_ws).close(ignored);
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::unique_ptr<websocket::stream<asio::ip::tcp::socket>> m_ws;
    std::thread m_thread;
};

struct WriteOutcome {
    int failed = 0;
    int succeeded = 0;
    std::string first_failure;
};

// Coroutines here are free functions with their inputs as parameters: a lambda coroutine's
// captures die with its temporary closure while the coroutine still runs.
async::Task<void> write_once(std::shared_ptr<RelaySocket> socket, std::shared_ptr<WriteOutcome> outcome,
    std::shared_ptr<const std::vector<std::uint8_t>> message)
{
    auto error = co_await socket->write(false, *message);
    if (!error) {
        ++outcome->succeeded;
    } else if (outcome->failed++ == 0) {
        outcome->first_failure = *error;
    }
}

async::Task<WriteOutcome> write_many(ValidatedRelayUrl url, std::size_t message_size, int writes)
{
    auto connected = co_await connect_relay(url, 10s);
    if (!connected.socket) co_return WriteOutcome { -1, 0, connected.end->text };
    auto socket = std::shared_ptr<RelaySocket>(std::move(connected.socket));
    auto outcome = std::make_shared<WriteOutcome>();
    auto message = std::make_shared<const std::vector<std::uint8_t>>(message_size, 0x5a);
    auto executor = co_await asio::this_coro::executor;
    for (int i = 0; i < writes && outcome->failed == 0; ++i) {
        asio::co_spawn(executor, write_once(socket, outcome, message), asio::detached);
        // Let the write start (or queue) before the next one.
        co_await asio::post(executor, async::checked_tuple_awaitable);
    }
    co_return *outcome;
}

TEST(RelayWriteQueue, WritesBeyondTheCapFailWhileTheRelayDoesNotRead)
{
    std::optional<NonReadingRelay> relay;
    relay.emplace();
    auto url = validate_relay_url("ws://127.0.0.1:" + std::to_string(relay->port()) + "/v2/connect");
    ASSERT_TRUE(url.has_value());

    asio::io_context io;
    constexpr std::size_t message_size = 128 * 1024;
    // Enough to fill the loopback socket's buffers many times over; bounded all the same.
    constexpr int writes = 400;
    auto future = asio::co_spawn(io, write_many(*url, message_size, writes), asio::use_future);
    // The blocked writes never finish, so run only until the outcome is there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (future.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        io.run_one_for(100ms);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready) << "the writes did not settle";
    auto outcome = future.get();
    ASSERT_GE(outcome.failed, 1) << "every write was taken: " << outcome.first_failure;
    EXPECT_EQ(outcome.first_failure, write_queue_full_text);
    // Whatever was accepted but not yet written stays within the cap.
    EXPECT_LT(outcome.succeeded, writes);

    // The relay's end goes away: the blocked writes fail and release the socket they share.
    relay.reset();
    io.run_for(10s);
}

} // namespace
} // namespace velmora::relay
