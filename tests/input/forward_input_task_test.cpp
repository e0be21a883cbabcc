// The forwarding task with a scripted real-time send: priorities, one send in flight, the
// pointer coalesced behind a slow send, failures bringing input home, and the lease cursor.
#include "base/async/signal.hpp"
#include "evtap/sim/sim_hook_backend.hpp"
#include "input/capture/hook_routing.hpp"
#include "input/forward/forward_input_task.hpp"
#include "input/forward/held_keep_alive.hpp"
#include "input_test_support.hpp"
#include "platform/sim/scripted_screen.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <ranges>
#include <set>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using model::KeyInput;
using model::KeyName;
using testing::GroupedCore;
using velmora::testing::eventually;

// Records each send; while held, a send waits until released; failing targets fail.
struct ScriptedSend {
    struct Sent {
        std::string target;
        model::DatagramEvent event;
    };
    std::mutex mutex;
    std::vector<Sent> sent;
    std::set<std::string, std::less<>> failing;
    bool hold = false;
    std::shared_ptr<async::PermitSignal> release = std::make_shared<async::PermitSignal>();

    RealtimeSend function()
    {
        return [this](std::shared_ptr<core::AppCore>, std::string_view target,
                   model::DatagramEvent event) -> async::Task<Result<void>> {
            bool held = false;
            bool fails = false;
            {
                std::lock_guard lock(mutex);
                sent.push_back({ std::string(target), std::move(event) });
                held = hold;
                fails = failing.contains(target);
            }
            if (held) co_await release->wait();
            if (fails) co_return fail("the link timed out");
            co_return Result<void> {};
        };
    }
    void let_go()
    {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        release->notify();
    }
    std::vector<Sent> snapshot()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }
};

class ForwardInputTaskTest : public ::testing::Test {
protected:
    explicit ForwardInputTaskTest(std::chrono::milliseconds keep_alive = InputConfig {}.held_keep_alive)
    {
        InputServiceParts parts;
        parts.config.held_keep_alive = keep_alive;
        parts.backend = std::make_shared<evtap::sim::SimHookBackend>();
        parts.injection_displays = std::make_unique<platform::sim::ScriptedDisplayList>();
        service
            = std::make_shared<InputService>(std::make_shared<core::CoreHandle>(node.core), std::move(parts));
        {
            std::lock_guard lock(channels->routing.mutex);
            auto& state = channels->routing.state;
            state.local_device_id = node.own_id();
            state.target_device_id = b.identity.id;
            state.desktop = { 0, 0, 1920, 1080 };
        }
    }
    void start() { forwarding_starter(node.core, service, send.function())(channels); }
    static model::DatagramEvent key(KeyName name, bool down)
    {
        return model::RemoteInput { KeyInput { name, down } };
    }
    void publish_move(double x)
    {
        channels->pointer.publish(PointerTarget { b.identity.id, model::PointerInput { x, 0.5 } });
    }

    testing::PeerKey b = testing::make_peer("Bench", model::Platform::Windows);
    GroupedCore node { { b.identity } };
    std::shared_ptr<InputService> service;
    std::shared_ptr<CaptureChannels> channels = std::make_shared<CaptureChannels>();
    ScriptedSend send;
};

TEST_F(ForwardInputTaskTest, KeysGoAheadOfMovesAndTenMovesDuringASlowSendLeaveAsOne)
{
    send.hold = true;
    start();
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyA, true } });
    ASSERT_TRUE(eventually([&] { return send.count() == 1; }, 5s));
    for (int i = 1; i <= 10; ++i)
        publish_move(i / 10.0);
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyA, false } });
    send.let_go();
    ASSERT_TRUE(eventually([&] { return send.count() == 3; }, 5s));
    const auto sent = send.snapshot();
    EXPECT_EQ(sent[0].event, key(KeyName::KeyA, true));
    EXPECT_EQ(sent[1].event, key(KeyName::KeyA, false)) << "the queued key goes before the move";
    EXPECT_EQ(
        sent[2].event, (model::DatagramEvent { model::RemoteInput { model::PointerInput { 1.0, 0.5 } } }));
    // Nothing more is pending.
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyB, true } });
    // B then holds a key: keep-alives may follow it.
    ASSERT_TRUE(eventually([&] { return send.count() >= 4; }, 5s));
    EXPECT_EQ(send.snapshot()[3].event, key(KeyName::KeyB, true));
}

TEST_F(ForwardInputTaskTest, AFailedSendBringsInputHomeOnceAndASuccessClearsTheNotice)
{
    send.failing.insert(b.identity.id);
    send.hold = true;
    start();
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyA, true } });
    ASSERT_TRUE(eventually([&] { return send.count() == 1; }, 5s));
    // Queued for B before the failure: still attempted.
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyA, false } });
    send.let_go();
    ASSERT_TRUE(eventually([&] { return send.count() == 2; }, 5s));
    ASSERT_TRUE(eventually([&] { return node.core->leases().runtime().read()->last_error.has_value(); }, 5s));
    EXPECT_EQ(node.core->leases().runtime().read()->last_error,
        "Input returned to this computer: Bench could not be reached (the link timed out)");
    {
        std::lock_guard lock(channels->routing.mutex);
        EXPECT_TRUE(channels->routing.state.input_is_local());
    }

    {
        std::lock_guard lock(send.mutex);
        send.failing.clear();
    }
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyC, true } });
    ASSERT_TRUE(
        eventually([&] { return !node.core->leases().runtime().read()->last_error.has_value(); }, 5s));
}

TEST_F(ForwardInputTaskTest, ALeaseCursorIsShownHereAndNotSent)
{
    start();
    channels->lease_cursor.publish(LeaseCursor { "lease-7", 0.25, 0.75, true });
    ASSERT_TRUE(
        eventually([&] { return node.harness.recording.shell->event_count(model::cursor_event) == 1; }, 5s));
    EXPECT_EQ(send.count(), 0u);
}

TEST(HeldKeepAliveTest, ATargetHoldingSomethingIsDueOncePerIntervalWithoutAWord)
{
    using Instant = HeldKeepAlive::Instant;
    const Instant start = Instant() + std::chrono::hours(1);
    HeldKeepAlive keep_alive(100ms);
    EXPECT_FALSE(keep_alive.next_due()) << "nothing held anywhere";
    keep_alive.note_sent("b", model::PointerInput { 0.5, 0.5 }, start);
    keep_alive.note_sent("b", KeyInput { KeyName::KeyA, false }, start);
    EXPECT_FALSE(keep_alive.next_due()) << "moves and a release of nothing hold nothing";

    keep_alive.note_sent("b", KeyInput { KeyName::ShiftLeft, true }, start);
    keep_alive.note_sent("c", model::ButtonInput { model::ButtonName::Left, true }, start + 30ms);
    EXPECT_EQ(keep_alive.next_due(), start + 100ms);
    EXPECT_FALSE(keep_alive.due(start + 99ms));
    EXPECT_EQ(keep_alive.due(start + 100ms), "b");
    // Any word counts, a move as well as the keep-alive itself.
    keep_alive.note_sent("b", model::PointerInput { 0.6, 0.5 }, start + 100ms);
    EXPECT_EQ(keep_alive.due(start + 130ms), "c");
    keep_alive.note_sent("c", HeldKeepAlive::keep_alive_input(), start + 130ms);
    EXPECT_EQ(keep_alive.next_due(), start + 200ms);

    keep_alive.note_sent("b", KeyInput { KeyName::ShiftLeft, false }, start + 150ms);
    EXPECT_EQ(keep_alive.next_due(), start + 230ms) << "B holds nothing now";
    keep_alive.forget("c");
    EXPECT_FALSE(keep_alive.next_due()) << "a failed link holds nothing";
}

class ForwardKeepAlive : public ForwardInputTaskTest {
protected:
    ForwardKeepAlive()
        : ForwardInputTaskTest(20ms)
    {
    }
};

TEST_F(ForwardKeepAlive, WhileAKeyIsHeldOnTheTargetAnEmptyWheelTurnKeepsTheLinkSpeaking)
{
    start();
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyV, true } });
    ASSERT_TRUE(eventually([&] { return send.count() >= 3; }, 5s)) << "no keep-alive while V is held";
    const model::DatagramEvent keep_alive { HeldKeepAlive::keep_alive_input() };
    for (const auto& sent : send.snapshot() | std::views::drop(1)) {
        EXPECT_EQ(sent.target, b.identity.id);
        EXPECT_EQ(sent.event, keep_alive);
    }
    channels->discrete.send(ForwardedInput { b.identity.id, KeyInput { KeyName::KeyV, false } });
    ASSERT_TRUE(eventually([&] { return send.snapshot().back().event == key(KeyName::KeyV, false); }, 5s));
    // Nothing is held: the link stays quiet. Five intervals without a send.
    const std::size_t after_release = send.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(send.count(), after_release);
}

} // namespace
} // namespace velmora::input
