// Crossing screen edges on an Xvfb server of the test's own, with the real hooks and routing:
// pushing the pointer into the edge that leads to a neighbour moves input there and holds the
// desktop's input; the pointer then stays at the anchor while its moves drive the neighbour's
// position; coming back across the neighbour's edge lets the desktop have input again and puts
// the cursor where the layout maps it. The other X client drives the pointer with XTest.
#include "evtap/x11/x11_hook_backend.hpp"
#include "input/capture/hook_routing.hpp"
#include "input_test_support.hpp"
#include "platform/linux/x11_screen.hpp"
#include "support/eventually.hpp"
#include "support/x_display_handle.hpp"
#include "support/xvfb_server.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using testing::GroupedCore;
using velmora::testing::eventually;

using test::DisplayCloser;

model::LayoutNode screen_at(std::string id, double x)
{
    return model::LayoutNode { std::move(id), x, 0, 1, 1,
        { model::DisplayInfo { "0", "", 0, 0, 1920, 1080, true } } };
}

class X11EdgeCrossing : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::XvfbServer::start(problem, "1920x1080x24");
        if (!started) GTEST_SKIP() << "no X server: " << problem;
        server.emplace(std::move(*started));
        driver.reset(XOpenDisplay(server->display_name().c_str()));
        ASSERT_TRUE(driver);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(driver.get(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest";
        // No acceleration, so the pointer moves by exactly what is sent.
        XChangePointerControl(driver.get(), True, True, 1, 1, 0);
        XSync(driver.get(), False);

        auto backend = evtap::x11::make_x11_hook_backend(server->display_name());
        ASSERT_TRUE(backend) << backend.error().chain_text();
        hooks = std::move(*backend);
        auto injection_displays = platform::x11::make_x11_display_list(server->display_name());
        auto watcher_displays = platform::x11::make_x11_display_list(server->display_name());
        ASSERT_TRUE(injection_displays && watcher_displays);
        InputServiceParts parts;
        parts.backend = hooks;
        parts.injection_displays = std::move(*injection_displays);
        service
            = std::make_shared<InputService>(std::make_shared<core::CoreHandle>(node.core), std::move(parts));
        const auto layout = std::vector { screen_at(node.own_id(), 0), screen_at(neighbour.identity.id, 1) };
        node.core->modify_persisted(
            [&](model::PersistedState& state) { state.group->state.layout = layout; });
        node.harness.relay_presence->put(neighbour.identity.id, "relay");
        capture = start_input_capture(core::InputView(*node.core),
            CaptureServices { service, std::move(*watcher_displays),
                std::shared_ptr<const core::PresenceView>(node.core, &node.core->presence()), {} });
    }
    void TearDown() override
    {
        if (hooks) (void)hooks->set_swallowing(evtap::Swallowing::Off);
        node.core->shutdown();
    }

    void move_to(int x, int y)
    {
        XTestFakeMotionEvent(driver.get(), -1, x, y, CurrentTime);
        XSync(driver.get(), False);
    }
    void move_by(int dx, int dy)
    {
        XTestFakeRelativeMotionEvent(driver.get(), dx, dy, CurrentTime);
        XSync(driver.get(), False);
    }
    std::pair<int, int> pointer()
    {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(driver.get(), DefaultRootWindow(driver.get()), &root, &child, &x, &y, &wx, &wy, &mask);
        return { x, y };
    }
    InputRoutingState state()
    {
        std::lock_guard lock(capture.channels->routing.mutex);
        return capture.channels->routing.state;
    }
    bool route_recorded() { return !node.core->leases().runtime().read()->active_routes.empty(); }
    // Echo windows and warps read the core's manual clock: moving it on closes them.
    void let_echo_windows_pass() { node.harness.clock.advance(1s); }

    std::string problem;
    std::optional<test::XvfbServer> server;
    std::unique_ptr<Display, DisplayCloser> driver;
    std::shared_ptr<evtap::HookBackend> hooks;
    std::shared_ptr<InputService> service;
    testing::PeerKey neighbour = testing::make_peer("Right", model::Platform::Linux);
    GroupedCore node { { neighbour.identity } };
    RunningCapture capture;
};

TEST_F(X11EdgeCrossing, CrossingToTheNeighbourGrabsHoldsTheAnchorAndReturningPlacesTheCursor)
{
    // The hooks are installed once a local move shows in the routing state.
    ASSERT_TRUE(eventually(
        [&] {
            move_to(1500, 500);
            move_to(1501, 500);
            return state().pointer == model::PixelPosition { 1501, 500 };
        },
        5s));

    move_to(1919, 500);
    ASSERT_TRUE(eventually([&] { return !state().input_is_local(); }, 5s)) << "no crossing";
    EXPECT_EQ(state().target_device_id, neighbour.identity.id);
    EXPECT_EQ(hooks->swallowing(), evtap::Swallowing::On);
    std::uint64_t seen = 0;
    const auto entered = capture.channels->pointer.take_if_newer(seen);
    ASSERT_TRUE(entered);
    EXPECT_DOUBLE_EQ(entered->input.x, 0.015);
    EXPECT_NEAR(entered->input.y, 500.0 / 1080.0, 1e-9);
    ASSERT_TRUE(eventually([&] { return route_recorded(); }, 5s)) << "the transition was not applied";
    let_echo_windows_pass();

    // Under the grab the pointer goes back to the anchor; its moves drive the position.
    move_by(48, 0);
    ASSERT_TRUE(eventually([&] { return state().position.x > 0.015; }, 5s));
    EXPECT_NEAR(state().position.x, 0.015 + 48.0 / 1920.0 * 1.32, 1e-9);
    EXPECT_TRUE(eventually(
        [&] {
            return pointer() == std::pair { 960, 540 };
        },
        5s))
        << "the cursor left the anchor";

    // Far enough left to leave the neighbour's screen: home, just inside the right edge.
    move_by(-150, 0);
    ASSERT_TRUE(eventually([&] { return state().input_is_local(); }, 5s)) << "input did not come home";
    EXPECT_TRUE(eventually([&] { return hooks->swallowing() == evtap::Swallowing::Off; }, 5s));
    const auto mapped = state().warp_target;
    EXPECT_NEAR(mapped.x, 0.985 * 1919, 1.0);
    EXPECT_TRUE(eventually(
        [&] {
            const auto [x, y] = pointer();
            return std::abs(x - mapped.x) <= 1.0 && std::abs(y - mapped.y) <= 1.0;
        },
        5s))
        << "the cursor is not at the mapped position";
    EXPECT_TRUE(eventually([&] { return !route_recorded(); }, 5s));
}

} // namespace
} // namespace velmora::input
