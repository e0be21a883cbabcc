// The injection worker on the simulated hook backend: pointer pixels, echo windows on the
// monotonic clock, keys and media codes, brightness requests, the screenshot sequence and its
// failure, cursor transitions, and the releases still queued when the core exits.
#include "evtap/sim/sim_hook_backend.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/injection_worker.hpp"
#include "input/input_service.hpp"
#include "input/receive/held_remote_input.hpp"
#include "input_test_support.hpp"
#include "platform/sim/scripted_screen.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using evtap::HookEventKind;
using model::Key;
using model::KeyInput;
using model::KeyName;
using testing::GroupedCore;

// The simulated backend that refuses from the nth injection on.
class FailingAfter final : public evtap::HookBackend {
public:
    FailingAfter(evtap::HookBackend& inner, std::size_t working)
        : m_inner(inner)
        , m_working(working)
    {
    }
    std::expected<void, evtap::HookError> run_hook(
        evtap::HookKind kind, evtap::HookCallback callback, const async::StopFlag& stop) override
    {
        return m_inner.run_hook(kind, std::move(callback), stop);
    }
    std::expected<void, evtap::SimulateError> inject_event(const HookEventKind& kind) override
    {
        if (m_working == 0) return std::unexpected(evtap::SimulateError {});
        --m_working;
        return m_inner.inject_event(kind);
    }
    evtap::SwallowModel swallow_model() const override { return m_inner.swallow_model(); }
    using HookBackend::set_swallowing;
    Result<void> set_swallowing(evtap::Swallowing swallowing, std::uint64_t crossing) override
    {
        return m_inner.set_swallowing(swallowing, crossing);
    }
    evtap::Swallowing swallowing() const override { return m_inner.swallowing(); }
    std::optional<evtap::Move> cursor_position() const override { return m_inner.cursor_position(); }
    model::Platform platform() const override { return m_inner.platform(); }

private:
    evtap::HookBackend& m_inner;
    std::size_t m_working;
};

class Injection : public ::testing::Test {
protected:
    Injection()
    {
        displays.set_monitors({ { "1", "left", { 0, 0, 1920, 1080 }, true },
            { "2", "right", { 1920, 0, 1920, 1080 }, false } });
        displays.set_desktop({ 0, 0, 3840, 1080 });
        backend.set_desktop({ 0, 0, 3840, 1080 });
        pointer.set_position({ 2500, 500 });
    }
    InjectionServices services(evtap::HookBackend& with)
    {
        InjectionServices made { with, displays, &cursor, &pointer, {}, leases, node.core, brightness, {} };
        made.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        made.echoes = echoes;
        return made;
    }
    void run(const InjectionCommand& command)
    {
        auto made = services(backend);
        execute_injection_command(core_view, made, command);
    }
    std::optional<std::string> last_error() { return node.core->leases().runtime().read()->last_error; }

    GroupedCore node { {} };
    // What the worker reaches of the core.
    InjectionCore core_view = injection_core_of(core::InputView(*node.core));
    evtap::sim::SimHookBackend backend { model::Platform::Windows };
    platform::sim::ScriptedDisplayList displays;
    platform::sim::RecordingCursorVisibility cursor;
    platform::sim::ScriptedPointer pointer;
    LeaseHooks leases;
    std::shared_ptr<BrightnessQueue> brightness;
    // The windows the worker opens for the hooks.
    std::shared_ptr<EchoHandoffs> echoes = std::make_shared<EchoHandoffs>();
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(Injection, PointerPositionsBecomePixelsOnTheNearestMonitor)
{
    displays.set_monitors({ { "1", "only", { 0, 0, 1920, 1080 }, true } });
    displays.set_desktop({ 0, 0, 1920, 1080 });
    run(model::RemoteInput { model::PointerInput { 1.0, 1.0 } });
    run(model::RemoteInput { model::PointerInput { -0.5, 2.0 } });
    // A desktop wider than its monitors: a point in the gap lands on the nearest monitor.
    displays.set_desktop({ 0, 0, 3840, 1080 });
    run(model::RemoteInput { model::PointerInput { 0.75, 0.5 } });
    EXPECT_EQ(backend.injections(),
        (std::vector<HookEventKind> {
            evtap::Move { 1919, 1079 }, evtap::Move { 0, 1079 }, evtap::Move { 1919, 540 } }));
    EXPECT_EQ(node.core->counters().pointer_events_injected.load(), 3u);
}

TEST_F(Injection, EchoWindowsAreOpenedOnTheMonotonicClockBeforeEachInjection)
{
    auto& clock = node.harness.clock;
    run(model::RemoteInput { KeyInput { KeyName::KeyA, true } });
    EXPECT_TRUE(echoes->within_window(node.core->clock(), EchoKind::Keys));
    EXPECT_FALSE(echoes->within_window(node.core->clock(), EchoKind::Moves));
    clock.advance(12ms);
    EXPECT_TRUE(echoes->within_window(node.core->clock(), EchoKind::Keys))
        << "the deadline itself still counts";
    clock.advance(1ms);
    EXPECT_FALSE(echoes->within_window(node.core->clock(), EchoKind::Keys));
    // The deadline is the core's monotonic time, whatever the wall clock says.
    EXPECT_EQ(echoes->deadline(EchoKind::Keys), echo_clock_millis(clock) - 1);
    run(model::RemoteInput { model::WheelInput { 0, 1 } });
    run(model::RemoteInput { model::ButtonInput { model::ButtonName::Left, true } });
    EXPECT_TRUE(echoes->within_window(node.core->clock(), EchoKind::Wheel));
    EXPECT_TRUE(echoes->within_window(node.core->clock(), EchoKind::Buttons));
}

TEST_F(Injection, PrivateCodesActOrAreIgnored)
{
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'000C), true } });
    run(model::RemoteInput { KeyInput { Key::unknown(0x5159'0010), true } });
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0004), false } });
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'000A), false } });
    EXPECT_TRUE(backend.injections().empty());
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0001), true } });
    EXPECT_EQ(
        backend.injections(), (std::vector<HookEventKind> { evtap::KeyDown { Key::unknown(0x5158'0001) } }));
    EXPECT_FALSE(last_error());
}

TEST_F(Injection, BrightnessKeysQueueOneRequestPerMonitorAndDirection)
{
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0004), true } });
    EXPECT_EQ(last_error(), "Remote brightness control stopped unexpectedly");

    brightness = std::make_shared<BrightnessQueue>();
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0004), true } });
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0004), true } });
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0005), true } });
    EXPECT_EQ(brightness->waiting, (std::deque<BrightnessRequest> { { "2", true }, { "2", false } }));
    EXPECT_TRUE(backend.injections().empty());

    brightness->wake.close();
    run(model::RemoteInput { KeyInput { Key::unknown(0x5158'0004), true } });
    EXPECT_EQ(last_error(), "Remote brightness control stopped unexpectedly");
}

TEST_F(Injection, TheScreenshotShortcutIsPlayedWithAPauseAfterEachKey)
{
    run(model::RemoteInput { model::ScreenshotSelection {} });
    EXPECT_EQ(backend.injections(),
        (std::vector<HookEventKind> { evtap::KeyDown { KeyName::MetaLeft },
            evtap::KeyDown { KeyName::ShiftLeft }, evtap::KeyDown { KeyName::KeyS },
            evtap::KeyUp { KeyName::KeyS }, evtap::KeyUp { KeyName::ShiftLeft },
            evtap::KeyUp { KeyName::MetaLeft } }));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(6, 12ms));

    // A Linux receiver opens its area screenshot with Shift+Print.
    evtap::sim::SimHookBackend linux_backend { model::Platform::Linux };
    auto made = services(linux_backend);
    execute_injection_command(core_view, made, model::RemoteInput { model::ScreenshotSelection {} });
    EXPECT_EQ(linux_backend.injections(),
        (std::vector<HookEventKind> { evtap::KeyDown { KeyName::ShiftLeft },
            evtap::KeyDown { KeyName::PrintScreen }, evtap::KeyUp { KeyName::PrintScreen },
            evtap::KeyUp { KeyName::ShiftLeft } }));
}

TEST_F(Injection, AScreenshotSequenceThatFailsHalfwayReleasesWhatItPressed)
{
    // Two keys go down, the third is refused: nothing may stay down.
    FailingAfter failing(backend, 2);
    auto made = services(failing);
    execute_injection_command(core_view, made, model::RemoteInput { model::ScreenshotSelection {} });
    EXPECT_EQ(backend.injections(),
        (std::vector<HookEventKind> {
            evtap::KeyDown { KeyName::MetaLeft }, evtap::KeyDown { KeyName::ShiftLeft } }));
    EXPECT_EQ(last_error(), "Remote input injection was rejected: SimulateError");
}

TEST_F(Injection, AFailedSequenceTriesEveryReleaseEvenWhenOneIsRefused)
{
    // Down, down, down, then everything refused: the releases are still attempted in reverse.
    struct Recording final : public evtap::HookBackend {
        std::vector<HookEventKind> attempts;
        std::expected<void, evtap::HookError> run_hook(
            evtap::HookKind, evtap::HookCallback, const async::StopFlag&) override
        {
            return {};
        }
        std::expected<void, evtap::SimulateError> inject_event(const HookEventKind& kind) override
        {
            attempts.push_back(kind);
            if (attempts.size() <= 3) return {};
            return std::unexpected(evtap::SimulateError {});
        }
        evtap::SwallowModel swallow_model() const override { return evtap::SwallowModel::PerEvent; }
        using HookBackend::set_swallowing;
        Result<void> set_swallowing(evtap::Swallowing, std::uint64_t) override { return {}; }
        evtap::Swallowing swallowing() const override { return evtap::Swallowing::Off; }
        std::optional<evtap::Move> cursor_position() const override { return std::nullopt; }
        model::Platform platform() const override { return model::Platform::Windows; }
    } recording;
    auto made = services(recording);
    execute_injection_command(core_view, made, model::RemoteInput { model::ScreenshotSelection {} });
    EXPECT_EQ(recording.attempts,
        (std::vector<HookEventKind> { evtap::KeyDown { KeyName::MetaLeft },
            evtap::KeyDown { KeyName::ShiftLeft }, evtap::KeyDown { KeyName::KeyS },
            evtap::KeyUp { KeyName::KeyS }, evtap::KeyUp { KeyName::KeyS },
            evtap::KeyUp { KeyName::ShiftLeft }, evtap::KeyUp { KeyName::MetaLeft } }));
}

TEST_F(Injection, AWheelCountTooLargeForOneEventIsRefusedWithANotice)
{
    run(model::RemoteInput { model::WheelInput { 0, 273 } });
    EXPECT_FALSE(last_error());
    run(model::RemoteInput { model::WheelInput { 0, 274 } });
    run(model::RemoteInput { model::WheelInput { -model::wheel_notch_limit, 0 } });
    EXPECT_EQ(backend.injections(), (std::vector<HookEventKind> { evtap::Wheel { 0, 273 } }));
    EXPECT_EQ(last_error(), "Remote input injection was rejected: SimulateError");
}

TEST_F(Injection, AReclaimOlderThanARemoteMoveInjectedSinceLeavesTheCursorWhereThatMovePutIt)
{
    struct Case {
        std::string name;
        // How many remote moves the hook had seen when it read the hand's move.
        std::uint64_t seen_by_hook;
        bool cursor_moved;
    };
    const std::vector<Case> cases {
        { "the hook had seen every remote move: the hand came last", 2, true },
        { "a remote move went out after the hand's was read", 1, false },
    };
    for (const auto& c : cases) {
        auto echoes = std::make_shared<RemotePointerEchoes>();
        const std::size_t before = backend.injections().size();
        auto made = services(backend);
        made.pointer_echoes = echoes;
        execute_injection_command(core_view, made, model::RemoteInput { model::PointerInput { 0.1, 0.5 } });
        ASSERT_TRUE(echoes->seen_own({ 384, 540 })) << c.name << ": " << echoes->describe();
        execute_injection_command(core_view, made, model::RemoteInput { model::PointerInput { 0.2, 0.5 } });
        CursorTransition reclaim { model::PixelPosition { 1920, 540 }, node.own_id(), nullptr, true, false };
        reclaim.unless_remote_moves_after = c.seen_by_hook;
        execute_injection_command(core_view, made, reclaim);
        const auto injected = backend.injections();
        ASSERT_EQ(injected.size(), before + (c.cursor_moved ? 3 : 2)) << c.name;
        EXPECT_EQ((injected.back() == HookEventKind { evtap::Move { 1920, 540 } }), c.cursor_moved) << c.name;
        // The rest of the transition happens either way.
        EXPECT_EQ(cursor.cursor_state(), platform::CursorState::Visible) << c.name;
    }
}

TEST_F(Injection, CursorTransitionsMoveHideRouteAndFinishTheWarp)
{
    std::vector<std::string> lease_calls;
    leases.end_lease_on_input_return = [&](std::shared_ptr<core::AppCore>) { lease_calls.push_back("end"); };
    leases.propose_remote_view = [&](std::shared_ptr<core::AppCore>, std::string target) {
        lease_calls.push_back("propose " + target);
    };
    CursorTransition away { model::PixelPosition { 1920, 540 }, "neighbour", nullptr, false, true };
    run(away);
    const auto first = node.core->leases().runtime().read()->active_routes;
    run(away);
    const auto second = node.core->leases().runtime().read()->active_routes;
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first.at(node.own_id()).targetDeviceId, "neighbour");
    EXPECT_NE(first.at(node.own_id()).routeId, second.at(node.own_id()).routeId);
    EXPECT_EQ(cursor.changes(), std::vector { platform::CursorState::Hidden });

    node.core->leases().runtime().write()->video_lease
        = model::VideoLease { "lease-1", node.own_id(), "neighbour", "Neighbour" };
    auto warp = std::make_shared<CursorWarp>();
    run(CursorTransition { model::PixelPosition { 10, 20 }, node.own_id(), warp, true, false });
    EXPECT_TRUE(warp->done.load());
    EXPECT_TRUE(node.core->leases().runtime().read()->active_routes.empty());
    EXPECT_EQ(
        cursor.changes(), (std::vector { platform::CursorState::Hidden, platform::CursorState::Visible }));
    EXPECT_EQ(lease_calls, (std::vector<std::string> { "propose neighbour", "propose neighbour", "end" }));
    EXPECT_EQ(backend.injections().back(), (HookEventKind { evtap::Move { 10, 20 } }));

    // A refused move still finishes the transition.
    backend.fail_injection(true);
    auto refused = std::make_shared<CursorWarp>();
    run(CursorTransition { model::PixelPosition { 5, 5 }, node.own_id(), refused, true, false });
    EXPECT_TRUE(refused->done.load());
    EXPECT_EQ(last_error(), "Local cursor transition was rejected: SimulateError");
}

// The input service on the simulated backend, its injection worker started by start_worker().
class InjectionService : public ::testing::Test {
protected:
    InjectionService()
    {
        InputServiceParts parts;
        parts.backend = backend;
        parts.injection_displays = std::make_unique<platform::sim::ScriptedDisplayList>();
        service
            = std::make_shared<InputService>(std::make_shared<core::CoreHandle>(node.core), std::move(parts));
    }
    void start_worker()
    {
        node.core->ports().input = service;
        service->start_injection_worker(core::InputView(*node.core));
    }

    GroupedCore node { {} };
    std::shared_ptr<evtap::sim::SimHookBackend> backend = std::make_shared<evtap::sim::SimHookBackend>();
    std::shared_ptr<InputService> service;
};

TEST_F(InjectionService, ReleasesPostedAsTheCoreExitsAreStillInjected)
{
    service->post_remote_input(KeyInput { KeyName::KeyA, true });
    EXPECT_FALSE(service->injection_started()) << "nothing is injected before capture starts";
    // A warp nobody will carry out must not stay pending, or every local move would be swallowed.
    auto warp = std::make_shared<CursorWarp>();
    service->post_cursor_transition(
        CursorTransition { model::PixelPosition { 1, 1 }, "x", warp, true, false });
    EXPECT_TRUE(warp->done.load());
    service->start_injection_worker(core::InputView(*node.core));
    service->start_injection_worker(core::InputView(*node.core));
    {
        auto table = service->held_remote_input().lock();
        table->emplace(
            "sender", input::SenderHeldInput { "link", { Key(KeyName::ShiftLeft), Key(KeyName::KeyB) } });
    }
    node.core->ports().input = service;
    node.core->shutdown();
    EXPECT_EQ(backend->injections(),
        (std::vector<HookEventKind> { evtap::KeyUp { KeyName::KeyB }, evtap::KeyUp { KeyName::ShiftLeft } }));
    // The worker is gone: a later input reports it.
    service->post_remote_input(KeyInput { KeyName::KeyA, true });
    EXPECT_EQ(
        node.core->leases().runtime().read()->last_error, "Remote input injection stopped unexpectedly");
    auto late = std::make_shared<CursorWarp>();
    service->post_cursor_transition(
        CursorTransition { model::PixelPosition { 1, 1 }, "x", late, true, false });
    EXPECT_TRUE(late->done.load());
}

TEST_F(InjectionService, TheWorkerLetsGoOfWhatInjectionLeftHeldAndOfWhatASilentSenderHolds)
{
    start_worker();
    auto sweeps_seen = [&] { return backend->held_input_sweeps() == 1; };
    for (int step = 0; step < 500 && !sweeps_seen(); ++step)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(sweeps_seen()) << "a crash before this start may have left keys down";

    auto& clock = node.harness.clock;
    {
        auto table = service->held_remote_input().lock();
        table->emplace(
            "sender", input::SenderHeldInput { "link", { Key(KeyName::ShiftLeft), Key(KeyName::KeyV) } });
    }
    service->note_sender_heard("sender", "link", node.core->clock().now());
    // The worker's clock is the core's: until it moves on, the sender is not silent.
    clock.advance(service->config().held_silence_limit - 1ms);
    std::this_thread::sleep_for(4 * service->config().held_silence_check);
    EXPECT_TRUE(backend->injections().empty());
    clock.advance(1ms);
    const std::vector<HookEventKind> releases { evtap::KeyUp { KeyName::KeyV },
        evtap::KeyUp { KeyName::ShiftLeft } };
    for (int step = 0; step < 500 && backend->injections() != releases; ++step)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(backend->injections(), releases);
    EXPECT_TRUE(service->held_remote_input().lock()->empty());
    node.core->shutdown();
}

// Remote input is injected by the receiving thread itself while the worker is idle, and waits
// behind whatever the worker has queued or is doing: a cursor transition posted first always
// moves the cursor before the event posted after it reaches the desktop.
TEST_F(InjectionService, EventsReachTheDesktopInPostingOrderWhicheverThreadInjectsThem)
{
    start_worker();
    const std::string own_id = node.own_id();

    constexpr int rounds = 200;
    std::vector<HookEventKind> expected;
    for (int round = 0; round < rounds; ++round) {
        const double x = 10 + round;
        CursorTransition transition;
        transition.cursor = model::PixelPosition { x, 20 };
        transition.target_device_id = own_id;
        service->post_cursor_transition(std::move(transition));
        service->post_remote_input(model::KeyInput { KeyName::KeyA, round % 2 == 0 });
        service->post_remote_input(model::ButtonInput { model::ButtonName::Left, round % 2 == 0 });
        expected.push_back(evtap::Move { x, 20 });
        if (round % 2 == 0) {
            expected.push_back(evtap::KeyDown { KeyName::KeyA });
            expected.push_back(evtap::ButtonDown { model::ButtonName::Left });
        } else {
            expected.push_back(evtap::KeyUp { KeyName::KeyA });
            expected.push_back(evtap::ButtonUp { model::ButtonName::Left });
        }
    }
    for (int step = 0; step < 1000 && backend->injections().size() < expected.size(); ++step)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(backend->injections(), expected);
    node.core->shutdown();
}

// While the worker is held up in a transition, an event posted behind it waits for it: the
// poster's thread never injects beside the worker.
TEST_F(InjectionService, AnEventPostedWhileTheWorkerIsBusyWaitsBehindTheTransition)
{
    start_worker();

    std::vector<HookEventKind> expected { evtap::Move { 5, 6 }, evtap::KeyDown { KeyName::KeyB } };
    {
        const auto hold = backend->hold_injections();
        CursorTransition transition;
        transition.cursor = model::PixelPosition { 5, 6 };
        transition.target_device_id = node.own_id();
        service->post_cursor_transition(std::move(transition));
        // Returns at once: the event is queued, not injected on this thread under the hold.
        service->post_remote_input(model::KeyInput { KeyName::KeyB, true });
        EXPECT_TRUE(backend->injections().empty());
    }
    for (int step = 0; step < 500 && backend->injections().size() < expected.size(); ++step)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(backend->injections(), expected);
    node.core->shutdown();
}

} // namespace
} // namespace velmora::input
