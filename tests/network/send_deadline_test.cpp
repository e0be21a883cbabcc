// The kept link's send deadline: a send that outlives it has its link closed and is told so; a
// send that ends in time leaves the link usable even when the deadline passes later, and the
// same deadline serves send after send.

#include "network/send_deadline.hpp"
#include "protocol/secure/secure_test_support.hpp"

#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

namespace velmora::network {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using secure::testing::DrivenClock;

struct Outcome {
    Result<void> sent;
    bool expired = false;
};

async::Task<Outcome> send_with(SendDeadline& deadline, secure::SecureLink& link,
    const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit)
{
    const auto executor = co_await asio::this_coro::executor;
    auto armed = deadline.arm(executor, link, limit);
    Outcome outcome;
    outcome.sent = co_await secure::send_secure_bytes(link, bytes);
    outcome.expired = armed.expired();
    co_return outcome;
}

template <typename T>
std::shared_ptr<std::optional<T>> spawn_on_strand(asio::io_context& io, async::Task<T> task)
{
    auto slot = std::make_shared<std::optional<T>>();
    asio::co_spawn(asio::make_strand(io), secure::testing::store_result(std::move(task), slot),
        [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
    return slot;
}

TEST(SendDeadline, TakesOnlyStrands)
{
    asio::io_context io;
    EXPECT_FALSE(SendDeadline::usable_on(io.get_executor()));
    EXPECT_TRUE(SendDeadline::usable_on(asio::make_strand(io.get_executor())));
}

TEST(SendDeadline, StalledSendIsClosedWhenItPasses)
{
    DrivenClock time;
    asio::io_context io;
    auto links = secure::testing::establish_tcp_links(io);
    SendDeadline deadline;
    // Far more than loopback buffers hold while the peer reads nothing.
    const std::vector<std::uint8_t> large(24u << 20, 0x5a);
    auto outcome = spawn_on_strand(io, send_with(deadline, links.initiator, large, 250ms));
    secure::testing::settle(io);
    ASSERT_FALSE(outcome->has_value()) << "the send should be waiting for the peer";
    time.pass(io, 250ms);
    ASSERT_TRUE(outcome->has_value());
    EXPECT_TRUE((*outcome)->expired);
    EXPECT_FALSE((*outcome)->sent);
    EXPECT_TRUE(links.initiator.is_broken());
}

TEST(SendDeadline, SendInTimeKeepsTheLinkAcrossLaterExpiries)
{
    DrivenClock time;
    asio::io_context io;
    auto links = secure::testing::establish_tcp_links(io);
    SendDeadline deadline;
    const std::vector<std::uint8_t> event(40, 0x11);
    for (int round = 0; round < 3; ++round) {
        auto outcome = spawn_on_strand(io, send_with(deadline, links.initiator, event, 250ms));
        secure::testing::run(io);
        ASSERT_TRUE(outcome->has_value());
        EXPECT_FALSE((*outcome)->expired);
        EXPECT_TRUE((*outcome)->sent);
        time.pass(io, 300ms);
        EXPECT_FALSE(links.initiator.is_broken()) << "round " << round;
        auto read = secure::testing::run_one(io, secure::read_secure_bytes(links.responder));
        ASSERT_TRUE(read && *read) << "round " << round;
        EXPECT_EQ((*read)->size(), event.size());
    }
}

} // namespace
} // namespace velmora::network
