// Capture start-up on the simulated backend: the hook threads' install retry and its notice,
// the first event clearing it, and the display watcher's passes over the routing state.
#include "base/log_capture.hpp"
#include "evtap/sim/sim_hook_backend.hpp"
#include "input/capture/input_capture.hpp"
#include "input_test_support.hpp"
#include "platform/sim/scripted_screen.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using model::Key;
using model::KeyInput;
using model::KeyName;
using testing::GroupedCore;
using velmora::testing::eventually;

std::shared_ptr<InputService> sim_service(const std::shared_ptr<core::AppCore>& core,
    std::shared_ptr<evtap::sim::SimHookBackend> backend, InputConfig config = {})
{
    InputServiceParts parts;
    parts.backend = std::move(backend);
    parts.injection_displays = std::make_unique<platform::sim::ScriptedDisplayList>();
    parts.config = config;
    return std::make_shared<InputService>(std::make_shared<core::CoreHandle>(core), std::move(parts));
}

TEST(InputCapture, AHookThatCannotBeInstalledLeavesOneNoticeUntilItsFirstEvent)
{
    GroupedCore node { {} };
    auto backend = std::make_shared<evtap::sim::SimHookBackend>();
    backend->fail_install(evtap::HookKind::Keyboard, evtap::HookError::key_hook(5));
    InputConfig config;
    config.hook_retry_step = 1ms;
    config.hook_retry_steps = 2;
    CapturedLog log;
    auto capture = start_input_capture(core::InputView(*node.core),
        CaptureServices { sim_service(node.core, backend, config), nullptr, {}, {} });

    ASSERT_TRUE(eventually([&] { return backend->install_attempts(evtap::HookKind::Keyboard) >= 4; }, 5s));
    EXPECT_EQ(node.core->leases().runtime().read()->last_error,
        "Keyboard and mouse sharing could not start: KeyHookError(5)");
    EXPECT_EQ(log.count_containing("Keyboard and mouse sharing could not start: KeyHookError(5)"), 1u)
        << "the same failure is reported once";
    ASSERT_TRUE(eventually([&] { return backend->hook_running(evtap::HookKind::Mouse); }, 5s));

    backend->fail_install(evtap::HookKind::Keyboard, std::nullopt);
    ASSERT_TRUE(eventually([&] { return backend->hook_running(evtap::HookKind::Keyboard); }, 5s));
    EXPECT_TRUE(node.core->leases().runtime().read()->last_error)
        << "the notice stays until an event arrives";
    EXPECT_EQ(backend->deliver(evtap::KeyDown { KeyName::KeyA }), evtap::sim::Delivery::Passed);
    EXPECT_FALSE(node.core->leases().runtime().read()->last_error);
}

class DisplayWatcher : public ::testing::Test {
protected:
    DisplayWatcher()
    {
        service->start_injection_worker(core);
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        state.local_device_id = node.own_id();
        state.target_device_id = node.own_id();
        state.desktop = desktop;
        state.pointer = { 1500, 900 };
    }
    void go_remote(std::vector<core::HeldInput> held)
    {
        std::lock_guard lock(channels.routing.mutex);
        channels.routing.state.target_device_id = neighbour.identity.id;
        channels.routing.state.held_inputs = std::move(held);
        channels.routing.state.position = { 0.2, 0.3 };
    }
    std::vector<ForwardedInput> forwarded()
    {
        std::vector<ForwardedInput> items;
        while (auto item = channels.discrete.try_receive())
            items.push_back(std::move(*item));
        return items;
    }
    InputRoutingState state()
    {
        std::lock_guard lock(channels.routing.mutex);
        return channels.routing.state;
    }

    testing::PeerKey neighbour = testing::make_peer("Neighbour", model::Platform::Linux);
    GroupedCore node { { neighbour.identity } };
    std::shared_ptr<evtap::sim::SimHookBackend> backend = std::make_shared<evtap::sim::SimHookBackend>();
    std::shared_ptr<InputService> service = sim_service(node.core, backend);
    core::InputView core { *node.core };
    CaptureChannels channels;
    model::DesktopRect desktop { 0, 0, 1920, 1080 };
};

TEST_F(DisplayWatcher, AGrowingDesktopKeepsInputLocalAndClampsThePointer)
{
    CapturedLog log;
    watch_displays_once(core, *service, channels, desktop);
    EXPECT_EQ(log.count_containing("desktop bounds changed"), 0u);
    watch_displays_once(core, *service, channels, model::DesktopRect { 0, 0, 1280, 720 });
    EXPECT_EQ(state().pointer, (model::PixelPosition { 1279, 719 }));
    EXPECT_TRUE(state().input_is_local());
    EXPECT_EQ(log.count_containing("desktop bounds changed to (0, 0, 1280, 720)"), 1u);
}

TEST_F(DisplayWatcher, PermissionsWithdrawnWhileRemoteBringInputHomeAndReleaseEverything)
{
    go_remote({ Key(KeyName::ShiftLeft), model::Button(model::ButtonName::Left), Key(KeyName::CapsLock) });
    node.harness.flags->set_permissions_complete(false);
    watch_displays_once(core, *service, channels, desktop);
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& item : sent)
        EXPECT_EQ(item.target_device_id, neighbour.identity.id);
    EXPECT_EQ(sent[0].input, (model::RemoteInput { KeyInput { KeyName::CapsLock, false } }));
    EXPECT_EQ(sent[1].input, (model::RemoteInput { model::ButtonInput { model::ButtonName::Left, false } }));
    EXPECT_EQ(sent[2].input, (model::RemoteInput { KeyInput { KeyName::ShiftLeft, false } }));
    const auto now = state();
    EXPECT_TRUE(now.input_is_local());
    EXPECT_TRUE(now.held_inputs.empty());
    EXPECT_EQ(now.pointer, (model::PixelPosition { 960, 540 }));
    // The worker moves the cursor to the centre.
    ASSERT_TRUE(eventually([&] { return !backend->injections().empty(); }, 5s));
    EXPECT_EQ(backend->injections().back(), (evtap::HookEventKind { evtap::Move { 960, 540 } }));
}

TEST_F(DisplayWatcher, ADesktopChangeWhileRemoteReclaimsAndCarriesHeldInputHome)
{
    go_remote({ Key(KeyName::ShiftLeft), Key(KeyName::CapsLock) });
    watch_displays_once(core, *service, channels, model::DesktopRect { 0, 0, 2560, 1440 });
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].input, (model::RemoteInput { KeyInput { KeyName::CapsLock, false } }));
    EXPECT_EQ(sent[1].input, (model::RemoteInput { KeyInput { KeyName::ShiftLeft, false } }));
    EXPECT_TRUE(state().input_is_local());
    EXPECT_EQ(state().held_inputs.size(), 2u) << "carrying leaves the list as it is";
    // This computer sees Shift pressed again (Caps Lock is not), then the cursor at the centre.
    ASSERT_TRUE(eventually([&] { return backend->injections().size() >= 2; }, 5s));
    EXPECT_EQ(backend->injections(),
        (std::vector<evtap::HookEventKind> {
            evtap::KeyDown { KeyName::ShiftLeft }, evtap::Move { 1280, 720 } }));
}

TEST(RoutingState, ANewIdentityMovesTheLocalIdAndALocalTargetWithIt)
{
    InputRoutingState local;
    local.local_device_id = local.target_device_id = "old";
    follow_local_device_id(local, "new");
    EXPECT_EQ(local.target_device_id, "new");
    InputRoutingState remote;
    remote.local_device_id = "old";
    remote.target_device_id = "other";
    follow_local_device_id(remote, "new");
    EXPECT_EQ(remote.local_device_id, "new");
    EXPECT_EQ(remote.target_device_id, "other");
}

} // namespace
} // namespace velmora::input
