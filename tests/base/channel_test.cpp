#include "base/async/channel.hpp"
#include "base/async/one_shot_channel.hpp"
#include "base/async/timeout.hpp"
#include "support/run_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmora::async {
namespace {

using namespace std::chrono_literals;
using velmora::testing::run_task;

TEST(Channel, DeliversInOrderAndEndsWhenTheLastSenderGoes)
{
    run_task([]() -> Task<void> {
        auto [sender, receiver] = make_channel<int>();
        auto second = sender;
        EXPECT_TRUE(sender.try_send(1));
        EXPECT_TRUE(second.try_send(2));
        sender.reset();
        EXPECT_EQ(co_await receiver.receive(), 1);
        EXPECT_FALSE(receiver.senders_gone()); // `second` is still there
        EXPECT_EQ(co_await receiver.receive(), 2);
        second.reset();
        EXPECT_EQ(co_await receiver.receive(), std::nullopt);
    });
}

TEST(Channel, ABoundedChannelRefusesWhenFullAndSendsFailOnceTheReceiverIsGone)
{
    auto [sender, receiver] = make_channel<int>(64);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(sender.try_send(i)) << i;
    EXPECT_FALSE(sender.try_send(64)) << "the 65th item does not fit";
    EXPECT_EQ(receiver.try_receive(), 0);
    EXPECT_TRUE(sender.try_send(65)) << "one place came free";
    EXPECT_FALSE(sender.receiver_gone());
    receiver.close();
    EXPECT_TRUE(sender.receiver_gone());
    EXPECT_FALSE(sender.try_send(66));
}

TEST(Channel, WaitingRacedAgainstADeadlineNeverLosesAnItem)
{
    run_task([]() -> Task<void> {
        auto [sender, receiver] = make_channel<std::string>();
        // Nothing queued: the deadline wins and nothing is taken.
        EXPECT_FALSE(co_await with_timeout(receiver.wait_ready(), 1ms));
        EXPECT_TRUE(sender.try_send("kept"));
        // The item arrived before the wait: the wait ends at once and leaves it queued.
        EXPECT_TRUE(co_await with_timeout(receiver.wait_ready(), 1h));
        EXPECT_EQ(receiver.queued(), 1u);
        EXPECT_EQ(receiver.try_receive(), "kept");
    });
}

TEST(Channel, DroppedItemsAreDestroyedWithTheReceiver)
{
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto item = std::make_shared<int>(7);
    std::weak_ptr<int> watch = item;
    EXPECT_TRUE(sender.try_send(std::move(item)));
    receiver.close();
    EXPECT_TRUE(watch.expired());
}

TEST(OneShot, GivesTheAnswerOrTheEndWhenTheSenderIsDropped)
{
    run_task([]() -> Task<void> {
        auto answered = make_one_shot<int>();
        EXPECT_TRUE(answered.sender.send(5));
        EXPECT_FALSE(answered.sender.send(6)) << "only one answer";
        EXPECT_EQ(co_await answered.receiver.receive(), 5);

        auto dropped = make_one_shot<int>();
        {
            auto gone = std::move(dropped.sender);
        }
        EXPECT_EQ(co_await dropped.receiver.receive(), std::nullopt);

        auto abandoned = make_one_shot<int>();
        {
            auto gone = std::move(abandoned.receiver);
        }
        EXPECT_TRUE(abandoned.sender.receiver_gone());
        EXPECT_FALSE(abandoned.sender.send(1));
    });
}

} // namespace
} // namespace velmora::async
