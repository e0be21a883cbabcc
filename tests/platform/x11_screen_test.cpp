// Monitors, desktop, pointer and cursor on an Xvfb server of this suite's own.

#include "platform/linux/x11_screen.hpp"
#include "support/eventually.hpp"
#include "support/xvfb_server.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

// X's macros only after GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace velmora::platform::x11 {
namespace {

using namespace std::chrono_literals;

class X11ScreenTest : public ::testing::Test {
protected:
    // One X server for the whole suite.
    static inline std::optional<test::XvfbServer> server;
    static inline std::string server_problem;

    static void SetUpTestSuite()
    {
        if (auto started = test::XvfbServer::start(server_problem)) server.emplace(std::move(*started));
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "no X server: " << server_problem;
    }
};

TEST_F(X11ScreenTest, MonitorsMadeWithSetmonitorAreListedWithTheirGeometry)
{
    ASSERT_TRUE(server->run({ "xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen" }));
    ASSERT_TRUE(server->run({ "xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none" }));
    auto displays = make_x11_display_list(server->display_name());
    ASSERT_TRUE(displays) << displays.error().chain_text();
    auto listed = (*displays)->monitors();
    ASSERT_TRUE(listed) << listed.error().chain_text();
    std::sort(listed->begin(), listed->end(),
        [](const auto& a, const auto& b) { return a.rect.left < b.rect.left; });
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "LEFT");
    EXPECT_EQ((*listed)[0].rect, (model::PixelRect { 0, 0, 1920, 1080 }));
    EXPECT_EQ((*listed)[1].id, "RIGHT");
    EXPECT_EQ((*listed)[1].rect, (model::PixelRect { 1920, 0, 1920, 1080 }));
    // Ids do not change between queries.
    auto again = (*displays)->monitors();
    ASSERT_TRUE(again);
    std::sort(
        again->begin(), again->end(), [](const auto& a, const auto& b) { return a.rect.left < b.rect.left; });
    EXPECT_EQ(*again, *listed);
    EXPECT_EQ((*displays)->desktop_rect(), (model::PixelRect { 0, 0, 3840, 1080 }));
}

// The list is kept between the server's notices, and a notice makes it list again.
TEST_F(X11ScreenTest, ListedMonitorsFollowAMonitorAddedAndRemoved)
{
    auto displays = make_x11_display_list(server->display_name());
    ASSERT_TRUE(displays) << displays.error().chain_text();
    const auto listed = [&] {
        auto monitors = (*displays)->monitors();
        EXPECT_TRUE(monitors);
        return monitors ? std::any_of(monitors->begin(), monitors->end(),
                   [](const MonitorInfo& monitor) { return monitor.id == "FOLLOWED"; })
                        : false;
    };
    ASSERT_FALSE(listed());
    ASSERT_TRUE(server->run({ "xrandr", "--setmonitor", "FOLLOWED", "300/78x300/78+0+0", "none" }));
    EXPECT_TRUE(velmora::testing::eventually(listed, 5s)) << "the added monitor was not listed";
    ASSERT_TRUE(server->run({ "xrandr", "--delmonitor", "FOLLOWED" }));
    EXPECT_TRUE(velmora::testing::eventually([&] { return !listed(); }, 5s))
        << "the removed monitor was still listed";
}

// The display watcher sleeps on the server's notices: the exit's wake ends its wait with no
// change, and a monitor added or removed ends it with one.
TEST_F(X11ScreenTest, AWaitEndsWithAWakeOrAMonitorChange)
{
    auto displays = make_x11_display_list(server->display_name());
    ASSERT_TRUE(displays) << displays.error().chain_text();
    ASSERT_TRUE((*displays)->notices_changes());
    // Bounds only for a broken run: each wait below ends by the event it waits for.
    constexpr auto hung = std::chrono::milliseconds(20000);
    {
        std::optional<bool> changed;
        std::thread watcher([&] { changed = (*displays)->wait_for_change(hung); });
        (*displays)->wake();
        watcher.join();
        ASSERT_TRUE(changed.has_value());
        EXPECT_FALSE(*changed) << "nothing changed since the list was made";
    }
    for (const std::vector<std::string>& change :
        { std::vector<std::string> { "xrandr", "--setmonitor", "WATCHED", "200/52x200/52+0+0", "none" },
            std::vector<std::string> { "xrandr", "--delmonitor", "WATCHED" } }) {
        std::optional<bool> changed;
        std::thread watcher([&] { changed = (*displays)->wait_for_change(hung); });
        ASSERT_TRUE(server->run(change));
        watcher.join();
        ASSERT_TRUE(changed.has_value());
        EXPECT_TRUE(*changed) << change[1] << " ended no wait";
        // The rest of one change's notices, so the next wait is ended by the next change.
        while ((*displays)->wait_for_change(std::chrono::milliseconds(300))) { }
    }
}

// The root's size as a fresh client sees it.
model::PixelRect root_rect(const std::string& display_name)
{
    Display* display = XOpenDisplay(display_name.c_str());
    XWindowAttributes root {};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XCloseDisplay(display);
    return { 0, 0, static_cast<std::uint32_t>(root.width), static_cast<std::uint32_t>(root.height) };
}

TEST_F(X11ScreenTest, DesktopFollowsASizeChangeWithoutBeingAsked)
{
    auto displays = make_x11_display_list(server->display_name());
    ASSERT_TRUE(displays);
    ASSERT_EQ((*displays)->desktop_rect(), (model::PixelRect { 0, 0, 3840, 1080 }));
    // Xvfb changes the screen's size and then refuses the output's new mode, so xrandr
    // reports failure either way; what counts is the size another client sees.
    server->run({ "xrandr", "--fb", "2560x1080" });
    const model::PixelRect changed = root_rect(server->display_name());
    if (changed.width == 3840) GTEST_SKIP() << "this Xvfb cannot change its size";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    model::PixelRect now;
    while ((now = (*displays)->desktop_rect()) != changed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(now, changed);
    server->run({ "xrandr", "--fb", "3840x1080" });
}

TEST_F(X11ScreenTest, PointerPosition)
{
    auto pointer = make_x11_pointer_locator(server->display_name());
    ASSERT_TRUE(pointer);
    Display* display = XOpenDisplay(server->display_name().c_str());
    ASSERT_NE(display, nullptr);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 777, 333);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ((*pointer)->pointer_position(), (model::PixelPoint { 777, 333 }));
}

TEST_F(X11ScreenTest, HidingAndShowingStayBalanced)
{
    auto cursor = make_x11_cursor_visibility(server->display_name());
    ASSERT_TRUE(cursor);
    // A show before any hide would be BadMatch if it reached the server.
    EXPECT_TRUE((*cursor)->set_cursor_state(CursorState::Visible));
    const CursorState sequence[] = { CursorState::Hidden, CursorState::Hidden, CursorState::Visible,
        CursorState::Visible, CursorState::Hidden, CursorState::Visible };
    for (CursorState state : sequence) {
        const auto result = (*cursor)->set_cursor_state(state);
        EXPECT_TRUE(result) << result.error().chain_text();
        EXPECT_EQ((*cursor)->cursor_state(), state);
    }
}

// Puts `edid` on the server's first output, as a driver does when a monitor is connected.
bool give_first_output_edid(const std::string& display_name, const std::vector<std::uint8_t>& edid)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    const bool has_output = resources != nullptr && resources->noutput > 0;
    if (has_output)
        XRRChangeOutputProperty(display, resources->outputs[0], XInternAtom(display, "EDID", False),
            XA_INTEGER, 8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
    if (resources != nullptr) XRRFreeScreenResources(resources);
    XSync(display, False);
    XCloseDisplay(display);
    return has_output;
}

TEST_F(X11ScreenTest, AMonitorsOutputsComeWithTheirConnectorAndEdid)
{
    std::vector<std::uint8_t> edid(256);
    for (std::size_t at = 0; at < edid.size(); ++at)
        edid[at] = static_cast<std::uint8_t>(at * 7);
    ASSERT_TRUE(give_first_output_edid(server->display_name(), edid));
    ASSERT_TRUE(server->run({ "xrandr", "--setmonitor", "BARE", "100/26x100/26+0+0", "none" }));
    auto displays = make_x11_display_list(server->display_name());
    auto connections = make_x11_monitor_connections(server->display_name());
    ASSERT_TRUE(displays && connections);
    auto listed = (*displays)->monitors();
    ASSERT_TRUE(listed);

    // Whichever monitor the suite's other tests left on Xvfb's one output, it is found by its id.
    std::optional<MonitorConnection> screen;
    for (const MonitorInfo& monitor : *listed) {
        auto outputs = (*connections)->connections(monitor.id);
        ASSERT_TRUE(outputs) << outputs.error().chain_text();
        if (outputs->size() == 1 && outputs->front().connector == "screen") screen = outputs->front();
    }
    ASSERT_TRUE(screen);
    // The first block is what the DDC side compares.
    EXPECT_EQ(screen->edid, std::vector<std::uint8_t>(edid.begin(), edid.begin() + 128));

    auto bare = (*connections)->connections("BARE");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->empty());
    auto unknown = (*connections)->connections("no such monitor");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->empty());
    server->run({ "xrandr", "--delmonitor", "BARE" });
}

} // namespace
} // namespace velmora::platform::x11
