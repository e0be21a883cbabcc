// The record of remote pointer moves injected here, as the hook sees them come back: in order,
// late, some never reported, some refused.
#include "input/inject/remote_pointer_echoes.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora::input {
namespace {

struct EchoCase {
    std::string name;
    std::function<void(RemotePointerEchoes&)> arrange;
    // What the hook reports next, and what it should say of it.
    model::PixelPosition reported;
    bool remote_move = false;
    EchoStanding after;
};

TEST(RemotePointerEchoes, TheHookTakesRemoteMovesInOrderAndKnowsWhatIsStillOnItsWay)
{
    const std::vector<EchoCase> cases {
        { "nothing injected: a move is nobody's remote move", [](RemotePointerEchoes&) {}, { 10, 10 }, false,
            { 0, 0 } },
        { "the one move on its way comes back",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100, 200 });
            },
            { 100, 200 }, true, { 1, 0 } },
        { "a fractional pixel comes back rounded by the server",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100.5, 199.6 });
            },
            { 101, 200 }, true, { 1, 0 } },
        { "a cursor transition's move is not a remote one",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100, 200 });
            },
            { 960, 540 }, false, { 0, 1 } },
        { "a later move seen first: the earlier one was never reported",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100, 200 });
                echoes.injecting({ 300, 400 });
                echoes.injecting({ 500, 600 });
            },
            { 300, 400 }, true, { 2, 1 } },
        { "a refused move is not waited for",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100, 200 });
                echoes.not_injected();
            },
            { 100, 200 }, false, { 1, 0 } },
        { "a refused move behind one on its way leaves that one waited for",
            [](RemotePointerEchoes& echoes) {
                echoes.injecting({ 100, 200 });
                echoes.injecting({ 300, 400 });
                echoes.not_injected();
            },
            { 5, 5 }, false, { 0, 1 } },
        { "a hook that reads nothing lets the oldest go",
            [](RemotePointerEchoes& echoes) {
                for (std::size_t index = 0; index < RemotePointerEchoes::capacity + 3; ++index)
                    echoes.injecting({ static_cast<double>(index), 0 });
            },
            { 0, 50 }, false, { 3, RemotePointerEchoes::capacity } },
    };
    for (const auto& c : cases) {
        RemotePointerEchoes echoes;
        c.arrange(echoes);
        EXPECT_EQ(echoes.seen_own(c.reported), c.remote_move) << c.name;
        EXPECT_EQ(echoes.standing(), c.after) << c.name << ": " << echoes.describe();
    }
}

TEST(RemotePointerEchoes, AReclaimIsStaleOnceARemoteMoveWasInjectedThatTheHookHadNotSeen)
{
    RemotePointerEchoes echoes;
    echoes.injecting({ 100, 200 });
    ASSERT_TRUE(echoes.seen_own({ 100, 200 }));
    // The hand's move is read now, with every remote move seen.
    const EchoStanding read_at = echoes.standing();
    EXPECT_FALSE(echoes.injected_since(read_at));
    // The next remote move goes out before the reclaim's cursor move does.
    echoes.injecting({ 300, 400 });
    EXPECT_TRUE(echoes.injected_since(read_at));
    ASSERT_TRUE(echoes.seen_own({ 300, 400 }));
    EXPECT_FALSE(echoes.injected_since(echoes.standing()));
}

// The injection worker notes moves while a hook thread takes them, as in the program.
TEST(RemotePointerEchoes, TheWorkerAndTheHookUseTheRecordAtOnce)
{
    constexpr int moves = 20'000;
    const auto pixel = [](int index) {
        return model::PixelPosition { double(index % 1000) * 3, double(index / 1000) * 3 };
    };
    RemotePointerEchoes echoes;
    std::jthread worker([&] {
        for (int index = 0; index < moves; ++index) {
            // A hook that keeps up: the record never has to let a move go unseen.
            while (echoes.standing().on_the_way >= RemotePointerEchoes::capacity / 2)
                std::this_thread::yield();
            echoes.injecting(pixel(index));
        }
    });
    int taken = 0;
    for (int index = 0; index < moves; ++index) {
        while (!echoes.seen_own(pixel(index)))
            std::this_thread::yield();
        ++taken;
        if (index % 97 == 0) (void)echoes.injected_since(echoes.standing());
    }
    worker.join();
    EXPECT_EQ(taken, moves);
    EXPECT_EQ(echoes.standing(), (EchoStanding { moves, 0 }));
}

} // namespace
} // namespace velmora::input
