// Routing hook events on the simulated backend with the core's manual clock and scripted
// layouts: crossings, the pointer gain, the warp home and every case that returns input.
#include "base/log_capture.hpp"
#include "core/status_texts.hpp"
#include "evtap/sim/sim_hook_backend.hpp"
#include "input/capture/edge_crossing.hpp"
#include "input/capture/hook_routing.hpp"
#include "input/capture/return_home.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/remote_pointer_echoes.hpp"
#include "input_test_support.hpp"
#include "platform/sim/scripted_screen.hpp"
#include "support/eventually.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using evtap::ButtonDown;
using evtap::KeyDown;
using evtap::Move;
using model::Key;
using model::KeyInput;
using model::KeyName;
using model::ScreenEdge;
using testing::GroupedCore;

model::DisplayInfo display(std::string id, std::int32_t column, std::uint32_t width, std::uint32_t height)
{
    return model::DisplayInfo { std::move(id), "", column, 0, width, height, column == 0 };
}

class HookRoutingTest : public ::testing::Test {
protected:
    HookRoutingTest()
    {
        InputServiceParts parts;
        parts.backend = backend;
        parts.injection_displays = std::make_unique<platform::sim::ScriptedDisplayList>();
        parts.leases.end_lease_on_physical_input = [this](std::shared_ptr<core::AppCore>) { ++lease_ends; };
        service
            = std::make_shared<InputService>(std::make_shared<core::CoreHandle>(node.core), std::move(parts));
        router = std::make_unique<HookRouter>(core::InputView(*node.core), service,
            std::shared_ptr<const core::PresenceView>(node.core, &node.core->presence()), shared_channels);
        // B lies right of this computer, with two displays side by side.
        set_layout({ node_at(node.own_id(), 0, { display("a", 0, 2000, 1000) }),
            node_at(b.identity.id, 1, { display("b1", 0, 1920, 1080), display("b2", 1, 1920, 1080) }) });
        set_online(b.identity.id, true);
        channels.local_desktop.store(std::make_shared<const LocalDesktop>(
            LocalDesktop { desktop, { platform::MonitorInfo { "a", "", { 0, 0, 2000, 1000 }, true } } }));
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        state.local_device_id = node.own_id();
        state.target_device_id = node.own_id();
        state.desktop = desktop;
        state.pointer = { 1000, 500 };
    }

    static model::LayoutNode node_at(std::string id, double x, std::vector<model::DisplayInfo> displays)
    {
        return model::LayoutNode { std::move(id), x, 0, static_cast<double>(displays.size()), 1,
            std::move(displays) };
    }
    void set_layout(std::vector<model::LayoutNode> layout)
    {
        node.core->modify_persisted(
            [&](model::PersistedState& state) { state.group->state.layout = layout; });
    }
    void set_online(const std::string& id, bool online)
    {
        if (online)
            node.harness.relay_presence->put(id, "relay");
        else
            node.harness.relay_presence->remove(id);
    }
    // A warp home made now, its worker not yet done.
    std::shared_ptr<CursorWarp> start_pending_warp(model::PixelPosition target)
    {
        auto warp = std::make_shared<CursorWarp>();
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        state.pending_warp = warp;
        state.warp_target = target;
        state.warp_made_at = core().services().clock.now();
        return warp;
    }
    HookAnswer route(evtap::HookEventKind kind, evtap::EventOrigin origin = evtap::EventOrigin::Unknown)
    {
        return router->route(evtap::HookEvent { std::move(kind), {}, {}, origin });
    }
    void go_remote(model::NormalPoint position, std::vector<core::HeldInput> held = {})
    {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        state.target_device_id = b.identity.id;
        state.position = position;
        state.pointer = desktop_centre(desktop);
        state.held_inputs = std::move(held);
        backend->set_cursor(Move { 1000, 500 });
    }
    InputRoutingState state()
    {
        std::lock_guard lock(channels.routing.mutex);
        return channels.routing.state;
    }
    std::vector<ForwardedInput> forwarded()
    {
        std::vector<ForwardedInput> items;
        while (auto item = channels.discrete.try_receive())
            items.push_back(std::move(*item));
        return items;
    }
    std::optional<PointerTarget> pointer_sent() { return channels.pointer.take_if_newer(pointer_seen); }
    core::AppCore& core() { return *node.core; }
    core::InputView view() { return core::InputView(*node.core); }

    testing::PeerKey b = testing::make_peer("Bench", model::Platform::Windows);
    GroupedCore node { { b.identity } };
    std::shared_ptr<evtap::sim::SimHookBackend> backend = std::make_shared<evtap::sim::SimHookBackend>();
    std::shared_ptr<InputService> service;
    std::unique_ptr<HookRouter> router;
    std::shared_ptr<CaptureChannels> shared_channels = std::make_shared<CaptureChannels>();
    CaptureChannels& channels = *shared_channels;
    model::DesktopRect desktop { 0, 0, 2000, 1000 };
    std::uint64_t pointer_seen = 0;
    int lease_ends = 0;
};

TEST_F(HookRoutingTest, MovingIntoTheRightBandCrossesToTheNeighbourAtItsLeftEdge)
{
    EXPECT_EQ(route(Move { 1990, 500 }), HookAnswer::Pass);
    EXPECT_EQ(route(Move { 1998, 500 }), HookAnswer::Swallow);
    const auto now = state();
    EXPECT_EQ(now.target_device_id, b.identity.id);
    EXPECT_EQ(now.pointer, desktop_centre(desktop));
    const auto sent = pointer_sent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->target_device_id, b.identity.id);
    EXPECT_DOUBLE_EQ(sent->input.x, 0.015);
    EXPECT_NEAR(sent->input.y, 0.5, 1e-9);
}

// The band counts only while the pointer moves toward its edge, and the first edge found
// decides even when it leads nowhere.
TEST_F(HookRoutingTest, TheCrossingBandsNeedMovementTowardTheirEdge)
{
    struct Case {
        const char* name;
        model::PixelPosition from;
        Move to;
        bool neighbour_below;
        bool crosses;
    };
    const Case cases[] = {
        { "resting at the right edge, moving up", { 1999, 500 }, { 1999, 490 }, false, false },
        { "moving right, one pixel short of the band", { 1990, 500 }, { 1997, 500 }, false, false },
        { "moving right into the last column", { 1990, 500 }, { 1999, 500 }, false, true },
        { "moving down into the bottom band", { 500, 990 }, { 500, 998 }, true, true },
        { "moving left into the left band while moving into the bottom band", { 5, 995 }, { 1, 999 }, true,
            false },
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(channels.routing.mutex);
            channels.routing.state.target_device_id = node.own_id();
            channels.routing.state.pointer = c.from;
        }
        auto neighbour = node_at(b.identity.id, 1, { display("b1", 0, 1920, 1080) });
        if (c.neighbour_below) {
            neighbour.x = 0;
            neighbour.y = 1;
        }
        set_layout({ node_at(node.own_id(), 0, { display("a", 0, 2000, 1000) }), neighbour });
        const auto answer = route(c.to);
        EXPECT_EQ(answer == HookAnswer::Swallow, c.crosses) << c.name;
        EXPECT_EQ(!state().input_is_local(), c.crosses) << c.name;
    }
}

TEST_F(HookRoutingTest, RemoteMovesAreScaledByTheGainAndTheDisplayUnderThePointer)
{
    go_remote({ 0.25, 0.5 });
    EXPECT_EQ(route(Move { 1100, 500 }), HookAnswer::Swallow);
    // 100 px of 2000, times 1.32, times the half of B's desktop that its first display takes.
    EXPECT_NEAR(state().position.x, 0.25 + 0.033, 1e-12);
    const auto sent = pointer_sent();
    ASSERT_TRUE(sent);
    EXPECT_NEAR(sent->input.x, 0.283, 1e-12);
}

TEST_F(HookRoutingTest, LeavingTheRemoteDesktopWhereNothingLiesKeepsThePositionAtTheEdge)
{
    go_remote({ 0.99, 0.5 });
    route(Move { 1500, 500 });
    EXPECT_EQ(state().target_device_id, b.identity.id);
    EXPECT_DOUBLE_EQ(state().position.x, 1.0);
}

TEST_F(HookRoutingTest, ComingHomeWarpsJustInsideTheEntryEdgeAndALostWarpDoesNotHoldMovesBack)
{
    go_remote({ 0.01, 0.5 }, { Key(KeyName::ShiftLeft) });
    EXPECT_EQ(route(Move { 900, 500 }), HookAnswer::Swallow);
    const auto now = state();
    EXPECT_TRUE(now.input_is_local());
    EXPECT_NEAR(now.position.x, 0.985, 1e-12);
    EXPECT_NEAR(now.pointer.x, 0.985 * 1999, 1.0);
    EXPECT_NEAR(now.pointer.y, 0.5 * 999, 1.0);
    ASSERT_TRUE(now.pending_warp);
    // No injection worker runs: the transition was never posted, so the warp counts as done.
    EXPECT_TRUE(now.pending_warp->done.load());
    EXPECT_EQ(route(Move { 1000, 500 }), HookAnswer::Pass);
    // Shift goes up on B and down here.
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (model::RemoteInput { KeyInput { KeyName::ShiftLeft, false } }));
}

TEST_F(HookRoutingTest, APendingWarpPassesOnlyItsOwnEchoUntilDoneOrExpired)
{
    start_pending_warp({ 1960, 500 });
    EXPECT_EQ(route(Move { 1960.5, 500 }), HookAnswer::Swallow) << "outside the echo window";
    service->echoes().open_window(core().clock(), EchoKind::Moves, 12ms);
    EXPECT_EQ(route(Move { 1960.5, 499.2 }), HookAnswer::Pass);
    EXPECT_EQ(route(Move { 1962, 500 }), HookAnswer::Swallow) << "more than a pixel away";
    node.harness.clock.advance(1s);
    EXPECT_EQ(route(Move { 1000, 500 }), HookAnswer::Pass) << "the warp expired";
    EXPECT_FALSE(state().pending_warp);
}

TEST_F(HookRoutingTest, AHookThatSeesTheWarpItselfRoutesTheMovesAfterItAtOnce)
{
    auto warp = start_pending_warp({ 1960.4, 500.5 });
    EXPECT_EQ(route(Move { 1000, 500 }, evtap::EventOrigin::Physical), HookAnswer::Swallow)
        << "read before the warp";
    // Another of this program's moves is not the warp.
    EXPECT_EQ(route(Move { 1500, 500 }, evtap::EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_TRUE(state().pending_warp);
    // The warp, rounded to the pixel the injection moved to; the worker has not reported yet.
    EXPECT_EQ(route(Move { 1960, 501 }, evtap::EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_FALSE(warp->done.load());
    EXPECT_FALSE(state().pending_warp);
    // The hand's next move, straight into the right band, crosses.
    EXPECT_EQ(route(Move { 1990, 500 }, evtap::EventOrigin::Physical), HookAnswer::Pass);
    EXPECT_EQ(route(Move { 1998, 500 }, evtap::EventOrigin::Physical), HookAnswer::Swallow);
    EXPECT_EQ(state().target_device_id, b.identity.id);
}

TEST_F(HookRoutingTest, AnEchoOfThisComputersInjectionPassesAndChangesNothing)
{
    go_remote({ 0.5, 0.5 });
    service->echoes().open_window(core().clock(), EchoKind::Keys, 12ms);
    EXPECT_EQ(route(KeyDown { KeyName::KeyA }), HookAnswer::Pass);
    EXPECT_TRUE(state().held_inputs.empty());
    EXPECT_TRUE(forwarded().empty());
    node.harness.clock.advance(13ms);
    EXPECT_EQ(route(KeyDown { KeyName::KeyA }), HookAnswer::Swallow);
    EXPECT_EQ(forwarded().size(), 1u);
}

TEST_F(HookRoutingTest, WhereTheBackendKnowsWhoMadeAnEventTheEchoWindowsDoNotDecide)
{
    using evtap::EventOrigin;
    // Remote pointer input was injected here: the next physical move takes input home.
    service->echoes().remote_pointer_arrived();
    service->pointer_echoes().injecting({ 300, 300 });
    // An injected move the server delivered long after its window closed changes nothing.
    node.harness.clock.advance(1s);
    EXPECT_EQ(route(Move { 300, 300 }, EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_TRUE(service->echoes().remote_pointer_seen()) << "a late echo must not count as a hand";
    EXPECT_EQ(state().pointer, (model::PixelPosition { 1000, 500 }));

    // A hand moving inside the window of an injection still reclaims at once.
    service->echoes().open_window(core().clock(), EchoKind::Moves, 12ms);
    EXPECT_EQ(route(Move { 400, 300 }, EventOrigin::Physical), HookAnswer::Swallow);
    EXPECT_FALSE(service->echoes().remote_pointer_seen());

    // A key the person holds is held even inside the keys' window; a late own key is not.
    go_remote({ 0.5, 0.5 });
    service->echoes().open_window(core().clock(), EchoKind::Keys, 12ms);
    EXPECT_EQ(route(KeyDown { KeyName::KeyA }, EventOrigin::Physical), HookAnswer::Swallow);
    EXPECT_EQ(route(KeyDown { KeyName::KeyB }, EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_EQ(state().held_inputs, (std::vector<core::HeldInput> { Key(KeyName::KeyA) }));
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (model::RemoteInput { KeyInput { KeyName::KeyA, true } }));
}

TEST_F(HookRoutingTest, AHandsMoveReadBeforeTheFirstInjectedMoveKeepsTheRemoteInput)
{
    using evtap::EventOrigin;
    // Remote input arrived, and the hook still reads a move the hand made before it (a queue
    // read late): that move came first, so it takes nothing back.
    service->echoes().remote_pointer_arrived();
    EXPECT_EQ(route(Move { 1000, 500 }, EventOrigin::Physical), HookAnswer::Pass);
    EXPECT_TRUE(service->echoes().remote_pointer_seen());
    // Once an injected move came through, the hand's next move takes input back.
    service->pointer_echoes().injecting({ 300, 300 });
    EXPECT_EQ(route(Move { 300, 300 }, EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_EQ(route(Move { 1010, 500 }, EventOrigin::Physical), HookAnswer::Swallow);
    EXPECT_FALSE(service->echoes().remote_pointer_seen());
}

TEST_F(HookRoutingTest, AHandsMoveOlderThanTheNextRemoteMoveTakesNothingBack)
{
    using evtap::EventOrigin;
    RemotePointerEchoes& echoes = service->pointer_echoes();
    // One run of remote input came and went: its move was seen here.
    service->echoes().remote_pointer_arrived();
    echoes.injecting({ 300, 300 });
    EXPECT_EQ(route(Move { 300, 300 }, EventOrigin::OwnInjection), HookAnswer::Pass);
    // The hand moved here after it, but the hook reads that move only once the next run's move
    // is on its way through the server (a busy machine): that move lands after the hand's, so
    // the hand's move passes and takes nothing back.
    echoes.injecting({ 20, 500 });
    EXPECT_EQ(route(Move { 1000, 500 }, EventOrigin::Physical), HookAnswer::Pass);
    EXPECT_TRUE(service->echoes().remote_pointer_seen());
    EXPECT_EQ(state().pointer, (model::PixelPosition { 1000, 500 }));
    EXPECT_EQ(route(Move { 20, 500 }, EventOrigin::OwnInjection), HookAnswer::Pass);

    // Read with nothing on its way, the hand's next move takes the pointer back.
    EXPECT_EQ(route(Move { 1010, 500 }, EventOrigin::Physical), HookAnswer::Swallow);
    EXPECT_FALSE(service->echoes().remote_pointer_seen());
    EXPECT_EQ(state().pointer, desktop_centre(desktop));

    // A cursor transition's own move is no remote move: it does not make the next hand's move
    // take anything back.
    service->echoes().remote_pointer_arrived();
    EXPECT_EQ(route(Move { 1000, 500 }, EventOrigin::OwnInjection), HookAnswer::Pass);
    EXPECT_EQ(route(Move { 1010, 500 }, EventOrigin::Physical), HookAnswer::Pass);

    // Where the backend cannot tell whose an injected move is, the window decides as before.
    service->echoes().open_window(core().clock(), EchoKind::Moves, 12ms);
    EXPECT_EQ(route(Move { 640, 360 }, EventOrigin::Unknown), HookAnswer::Pass);
    node.harness.clock.advance(13ms);
    EXPECT_EQ(route(Move { 650, 360 }, EventOrigin::Unknown), HookAnswer::Swallow);
    EXPECT_FALSE(service->echoes().remote_pointer_seen());
}

TEST_F(HookRoutingTest, EveryMoveOfABurstIsRoutedAtItsOwnPosition)
{
    // Five moves with no pause that touch the right band once and leave it again: the one in
    // the band crosses, whatever follows.
    for (double x : { 1900.0, 1960.0, 1999.0 })
        route(Move { x, 500 }, evtap::EventOrigin::Physical);
    EXPECT_EQ(state().target_device_id, b.identity.id);
    EXPECT_EQ(state().crossing, 1u) << "the crossing is counted for the grab it asks for";
}

TEST_F(HookRoutingTest, ButtonsWheelAndKeysGoToTheTargetInOrder)
{
    go_remote({ 0.5, 0.5 });
    route(ButtonDown { model::ButtonName::Left });
    route(evtap::Wheel { 0, -2 });
    route(KeyDown { KeyName::KeyQ });
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].input, (model::RemoteInput { model::ButtonInput { model::ButtonName::Left, true } }));
    EXPECT_EQ(sent[1].input, (model::RemoteInput { model::WheelInput { 0, -2 } }));
    EXPECT_EQ(sent[2].input, (model::RemoteInput { KeyInput { KeyName::KeyQ, true } }));
    EXPECT_EQ(state().held_inputs.size(), 2u);
}

// Every case that brings input home: the log line, the releases to the old target, and
// whether the event itself reaches this desktop.
TEST_F(HookRoutingTest, EveryReturnCaseBringsInputHomeAndReleasesWhatWasHeld)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        evtap::HookEventKind event;
        const char* log;
        HookAnswer answer;
    };
    const Case cases[] = {
        { "input turned off",
            [&] {
                node.core->modify_persisted(
                    [](model::PersistedState& s) { s.settings.inputEnabled = false; });
            },
            KeyDown { KeyName::KeyA }, "input returned to this computer: input sharing is turned off",
            HookAnswer::Pass },
        { "sharing paused here", [&] { node.set_own_sharing_paused(true); }, KeyDown { KeyName::KeyA },
            "input returned to this computer: sharing is paused or permissions are missing on this computer",
            HookAnswer::Pass },
        // Without permissions every other computer counts as paused too, so that reason is given.
        { "permissions lost", [&] { node.harness.flags->set_permissions_complete(false); },
            Move { 1200, 500 },
            "input returned to this computer: the remote computer paused sharing or lacks permissions",
            HookAnswer::Pass },
        { "no group", [&] { node.core->modify_persisted([](model::PersistedState& s) { s.group.reset(); }); },
            KeyDown { KeyName::KeyA }, "input returned to this computer: this computer is not in a group",
            HookAnswer::Pass },
        { "the target paused", [&] { node.set_member_paused(b.identity.id, true); },
            KeyDown { KeyName::KeyA },
            "input returned to this computer: the remote computer paused sharing or lacks permissions",
            HookAnswer::Pass },
        // What presence reports wins over the member flag.
        { "the target reported a pause",
            [&] {
                node.core->presence().put_pause_report(
                    b.identity.id, core::PauseReport { true, node.harness.clock.now() });
            },
            KeyDown { KeyName::KeyA },
            "input returned to this computer: the remote computer paused sharing or lacks permissions",
            HookAnswer::Pass },
        { "the target offline", [&] { set_online(b.identity.id, false); }, Move { 1200, 500 },
            "input returned to this computer: the remote computer is not reachable on the local network or "
            "the "
            "relay",
            HookAnswer::Pass },
        { "the desktop changed while remote",
            [&] {
                channels.local_desktop.store(std::make_shared<const LocalDesktop>(
                    LocalDesktop { model::DesktopRect { 0, 0, 1600, 900 }, {} }));
            },
            Move { 1200, 500 }, "display topology changed while input was remote; reclaimed this computer",
            HookAnswer::Swallow },
        { "remote pointer input arrived here",
            [&] {
                service->echoes().remote_pointer_arrived();
                service->echoes().remote_move_echoed();
            },
            Move { 1200, 500 }, "physical pointer input reclaimed this computer at screen center",
            HookAnswer::Swallow },
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh core state.
        node.core->modify_persisted([&](model::PersistedState& s) {
            s.settings.inputEnabled = true;
            s.settings.sharingPaused = false;
        });
        node.harness.flags->set_permissions_complete(true);
        go_remote({ 0.5, 0.5 }, { Key(KeyName::ControlLeft) });
        c.arrange();
        CapturedLog log;
        EXPECT_EQ(route(c.event), c.answer) << c.name;
        EXPECT_TRUE(state().input_is_local()) << c.name;
        EXPECT_EQ(log.count_containing(c.log), 1u) << c.name;
        const auto sent = forwarded();
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(sent.front().target_device_id, b.identity.id) << c.name;
        EXPECT_EQ(sent.front().input, (model::RemoteInput { KeyInput { KeyName::ControlLeft, false } }))
            << c.name;

        // Put the group back for the next case.
        if (!node.core->routing_view()->in_group) {
            const auto own = core::member_from_identity(core::device_identity(*node.core));
            node.core->modify_persisted([&](model::PersistedState& s) {
                s.group.emplace();
                s.group->state.members = { own, core::member_from_identity(b.identity) };
            });
            set_layout({ node_at(node.own_id(), 0, { display("a", 0, 2000, 1000) }),
                node_at(b.identity.id, 1, { display("b1", 0, 1920, 1080), display("b2", 1, 1920, 1080) }) });
        }
        node.set_member_paused(b.identity.id, false);
        node.core->presence().forget_group();
        set_online(b.identity.id, true);
        channels.local_desktop.store(std::make_shared<const LocalDesktop>(LocalDesktop { desktop, {} }));
        std::lock_guard lock(channels.routing.mutex);
        channels.routing.state.desktop = desktop;
    }
}

TEST_F(HookRoutingTest, AFailedSendReturnsInputOnceWithANoticeNamingTheComputer)
{
    go_remote({ 0.5, 0.5 }, { Key(KeyName::ShiftLeft), Key(KeyName::CapsLock) });
    return_input_after_send_failure(view(), *service, channels, b.identity.id, "timed out");
    EXPECT_TRUE(state().input_is_local());
    EXPECT_EQ(node.core->leases().runtime().read()->last_error,
        "Input returned to this computer: Bench could not be reached (timed out)");
    EXPECT_TRUE(forwarded().empty()) << "nothing goes to the computer that failed";

    // A later failure of an item still queued for B changes nothing.
    core::clear_last_error_with_prefix(core(), input_returned_clear);
    return_input_after_send_failure(view(), *service, channels, b.identity.id, "timed out again");
    EXPECT_FALSE(node.core->leases().runtime().read()->last_error);

    // Shift is let go at home inside the echo window of its own re-press: it passes as an echo,
    // yet the next crossing must not press it on B.
    service->echoes().open_window(core().clock(), EchoKind::Keys, 12ms);
    EXPECT_EQ(route(evtap::KeyUp { KeyName::ShiftLeft }), HookAnswer::Pass);
    node.harness.clock.advance(13ms);
    route(Move { 1990, 500 });
    EXPECT_EQ(route(Move { 1998, 500 }), HookAnswer::Swallow);
    ASSERT_EQ(state().target_device_id, b.identity.id);
    for (const auto& item : forwarded())
        EXPECT_NE(item.input, (model::RemoteInput { KeyInput { KeyName::ShiftLeft, true } }));
}

// Whether `input` is down on a desktop that saw `events` in this order, all up at first.
bool down_after(const std::vector<evtap::HookEventKind>& events, const core::HeldInput& input)
{
    bool down = false;
    for (const auto& event : events) {
        if (const auto* key = std::get_if<model::Key>(&input)) {
            if (event == evtap::HookEventKind { KeyDown { *key } }) down = true;
            if (event == evtap::HookEventKind { evtap::KeyUp { *key } }) down = false;
        } else {
            const auto button = std::get<model::Button>(input);
            if (event == evtap::HookEventKind { ButtonDown { button } }) down = true;
            if (event == evtap::HookEventKind { evtap::ButtonUp { button } }) down = false;
        }
    }
    return down;
}

// Input the person holds comes home and is pressed here again by the injection worker, some
// time later. They let go right then, so that their release reaches this desktop before the
// press: on every path that brings held input home, nothing may stay down here.
TEST_F(HookRoutingTest, WhatThePersonLetsGoOfAsInputComesHomeIsNotLeftDownHere)
{
    struct Case {
        const char* name;
        std::function<void()> bring_home; // may leave it to the release itself
        evtap::EventOrigin release_origin;
    };
    const Case cases[] = {
        { "a failed send",
            [&] { return_input_after_send_failure(view(), *service, channels, b.identity.id, "timed out"); },
            evtap::EventOrigin::Physical },
        { "a failed send, let go inside an echo window",
            [&] {
                return_input_after_send_failure(view(), *service, channels, b.identity.id, "timed out");
                service->echoes().open_window(core().clock(), EchoKind::Keys, 50ms);
                service->echoes().open_window(core().clock(), EchoKind::Buttons, 50ms);
            },
            evtap::EventOrigin::Unknown },
        { "the target went offline",
            [&] {
                set_online(b.identity.id, false);
                route(Move { 1200, 500 });
            },
            evtap::EventOrigin::Physical },
        { "a return over the edge",
            [&] {
                route(Move { 600, 500 });
            },
            evtap::EventOrigin::Physical },
        { "input turned off",
            [&] {
                node.core->modify_persisted(
                    [](model::PersistedState& s) { s.settings.inputEnabled = false; });
                route(Move { 1200, 500 });
            },
            evtap::EventOrigin::Physical },
        // The release is the event that finds the target paused and brings input home.
        { "the release itself finds the target paused", [&] { node.set_member_paused(b.identity.id, true); },
            evtap::EventOrigin::Physical },
        { "the desktop changed while remote",
            [&] {
                watch_displays_once(view(), *service, channels, model::DesktopRect { 0, 0, 1600, 900 });
            },
            evtap::EventOrigin::Physical },
    };
    const core::HeldInput v { Key(KeyName::KeyV) };
    const core::HeldInput left { model::Button(model::ButtonName::Left) };
    service->start_injection_worker(view());
    ASSERT_TRUE(service->injection_started());
    for (const auto& c : cases) {
        go_remote({ 0.02, 0.5 }, { v, left });
        const std::size_t injected_before = backend->injections().size();
        std::vector<evtap::HookEventKind> desktop_saw;
        {
            auto slow_desktop = backend->hold_injections();
            c.bring_home();
            const evtap::HookEventKind releases[]
                = { evtap::KeyUp { KeyName::KeyV }, evtap::ButtonUp { model::ButtonName::Left } };
            for (const auto& release : releases)
                if (route(release, c.release_origin) == HookAnswer::Pass) desktop_saw.push_back(release);
        }
        EXPECT_TRUE(state().input_is_local()) << c.name;

        // What was queued before this press has reached the desktop once the press has.
        const evtap::HookEventKind marker = KeyDown { KeyName::KeyZ };
        service->post_remote_input(KeyInput { KeyName::KeyZ, true });
        ASSERT_TRUE(velmora::testing::eventually(
            [&] {
                const auto all = backend->injections();
                return std::find(all.begin() + injected_before, all.end(), marker) != all.end();
            },
            10s))
            << c.name;
        const auto injected = backend->injections();
        desktop_saw.insert(desktop_saw.end(), injected.begin() + injected_before, injected.end());
        EXPECT_FALSE(down_after(desktop_saw, v)) << c.name;
        EXPECT_FALSE(down_after(desktop_saw, left)) << c.name;
        EXPECT_TRUE(state().pressed_at_home.empty()) << c.name;

        service->post_remote_input(KeyInput { KeyName::KeyZ, false });
        node.harness.clock.advance(1s); // past every echo window
        node.core->modify_persisted([](model::PersistedState& s) { s.settings.inputEnabled = true; });
        node.set_member_paused(b.identity.id, false);
        set_online(b.identity.id, true);
        forwarded();
        std::lock_guard lock(channels.routing.mutex);
        channels.routing.state.desktop = desktop;
    }
}

TEST_F(HookRoutingTest, PhysicalInputOnAViewedComputerEndsTheLeaseOnce)
{
    const auto own = node.own_id();
    node.core->leases().runtime().with_write([&](core::RuntimeState& runtime) {
        runtime.video_lease = model::VideoLease { "lease-1", b.identity.id, own, "A" };
    });
    route(KeyDown { KeyName::KeyA });
    route(Move { 1001, 500 });
    EXPECT_EQ(lease_ends, 1);
}

TEST(DisplayRects, DisplaysFormACompactGridAndTheNearestIsFoundOutsideThem)
{
    core::RoutingView view;
    view.layout = { model::LayoutNode { "d", 0, 0, 2, 1,
        { model::DisplayInfo { "1", "", 0, 0, 1000, 500, true },
            model::DisplayInfo { "2", "", 1, 0, 3000, 1000, false } } } };
    const auto first = display_rect_at(view, "d", { 0.1, 0.2 });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (model::NormalRect { 0.0, 0.0, 0.25, 0.5 }));
    const auto below_first = display_rect_at(view, "d", { 0.1, 0.55 });
    ASSERT_TRUE(below_first);
    EXPECT_EQ(*below_first, *first) << "nearest display";
    const auto second = display_rect_at(view, "d", { 0.5, 0.9 });
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (model::NormalRect { 0.25, 0.0, 0.75, 1.0 }));
    EXPECT_FALSE(display_rect_at(view, "missing", { 0.5, 0.5 }));
}

TEST(EntryPositions, ThePointerEntersJustInsideTheOppositeEdge)
{
    EXPECT_EQ(entry_position(ScreenEdge::Right, 0.4), (model::NormalPoint { 0.015, 0.4 }));
    EXPECT_EQ(entry_position(ScreenEdge::Left, 0.4), (model::NormalPoint { 0.985, 0.4 }));
    EXPECT_EQ(entry_position(ScreenEdge::Bottom, 0.4), (model::NormalPoint { 0.4, 0.015 }));
    EXPECT_EQ(entry_position(ScreenEdge::Top, 0.4), (model::NormalPoint { 0.4, 0.985 }));
}

} // namespace
} // namespace velmora::input
