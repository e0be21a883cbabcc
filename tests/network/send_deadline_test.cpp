// The kept link's send deadline: a send that outlives it has its link closed and is told so; a
// send that ends in time leaves the link usable even when the deadline passes later, and the
// same deadline serves send after send, each bounded by its own limit from its own start.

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
        // The deadline's wait outlives the send, so the loop is not run dry here.
        secure::testing::run_until(
            io, [&] { return outcome->has_value(); }, "the send's end");
        EXPECT_FALSE((*outcome)->expired);
        EXPECT_TRUE((*outcome)->sent);
        time.pass(io, 300ms);
        EXPECT_FALSE(links.initiator.is_broken()) << "round " << round;
        auto read = secure::testing::run_one(io, secure::read_secure_bytes(links.responder));
        ASSERT_TRUE(read && *read) << "round " << round;
        EXPECT_EQ((*read)->size(), event.size());
    }
}

// A stalled send after one that ended in time: the wait left from the first send must neither
// close the link at the first send's deadline nor let the second outlive its own.
TEST(SendDeadline, StalledSendAfterAnEarlierOneGetsItsOwnLimit)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds first_limit;
        std::chrono::milliseconds pause; // between the two sends
        std::chrono::milliseconds second_limit;
    };
    const Case cases[] = {
        { "same limit, the earlier wait fires during the stall", 250ms, 200ms, 250ms },
        { "a nearer limit than the pending wait", 1000ms, 0ms, 250ms },
        { "a farther limit than the pending wait", 250ms, 100ms, 1000ms },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenClock time;
        asio::io_context io;
        auto links = secure::testing::establish_tcp_links(io);
        SendDeadline deadline;
        const std::vector<std::uint8_t> event(40, 0x11);
        auto first = spawn_on_strand(io, send_with(deadline, links.initiator, event, c.first_limit));
        secure::testing::run_until(
            io, [&] { return first->has_value(); }, "the first send's end");
        ASSERT_TRUE((*first)->sent);
        time.clock.advance(c.pause);

        const std::vector<std::uint8_t> large(24u << 20, 0x5a);
        auto stalled = spawn_on_strand(io, send_with(deadline, links.initiator, large, c.second_limit));
        secure::testing::settle(io);
        ASSERT_FALSE(stalled->has_value()) << "the send should be waiting for the peer";
        // Every earlier moment at which a wait was set: none may end the stalled send.
        const auto short_of_limit = c.second_limit - 1ms;
        time.clock.advance(short_of_limit);
        secure::testing::settle(io);
        EXPECT_FALSE(stalled->has_value()) << "closed before its own limit";
        EXPECT_FALSE(links.initiator.is_broken());
        time.pass(io, 1ms);
        ASSERT_TRUE(stalled->has_value());
        EXPECT_TRUE((*stalled)->expired);
        EXPECT_FALSE((*stalled)->sent);
        EXPECT_TRUE(links.initiator.is_broken());
    }
}

} // namespace
} // namespace velmora::network
