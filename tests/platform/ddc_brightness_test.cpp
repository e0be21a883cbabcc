// Brightness over DDC/CI against a scripted bus: matching monitors to bus displays, the step
// on each display, and every way a display can decline, which leaves the built-in panel's path
// to answer.
#include "base/log_capture.hpp"
#include "model/state/temporary_directory.hpp"
#include "platform/ddc_brightness.hpp"
#include "platform/linux/sysfs_backlight.hpp"
#include "platform/sim/sim_ddc_bus.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using sim::SimDdcMonitor;

constexpr std::string_view no_ddc_text = "the selected display does not expose DDC brightness control";

std::vector<std::uint8_t> edid_of(std::uint8_t serial)
{
    std::vector<std::uint8_t> edid(128, 0);
    for (std::size_t at = 1; at < 7; ++at)
        edid[at] = 0xFF;
    edid[12] = serial;
    return edid;
}

DdcDisplay display(std::uint64_t token, std::string connector, std::vector<std::uint8_t> edid)
{
    return { token, std::move(connector), std::move(edid), "i2c-" + std::to_string(token) };
}

std::vector<std::uint64_t> tokens(const std::vector<DdcDisplay>& displays)
{
    std::vector<std::uint64_t> result;
    for (const auto& d : displays)
        result.push_back(d.token);
    return result;
}

TEST(DdcDisplayMatching, OutputsFindTheirDisplaysByEdidThenByConnector)
{
    struct Case {
        const char* reason;
        std::vector<MonitorConnection> outputs;
        std::vector<DdcDisplay> displays;
        std::vector<std::uint64_t> expected;
    };
    const Case cases[] = {
        { "the EDID decides even when the server names the connector otherwise",
            { { "DisplayPort-0", edid_of(1) } },
            { display(1, "DP-1", edid_of(2)), display(2, "DP-2", edid_of(1)) }, { 2 } },
        { "an EDID with extension blocks matches the 128 bytes the bus reports",
            { { "DP-1",
                [] {
                    auto e = edid_of(1);
                    e.resize(256, 7);
                    return e;
                }() } },
            { display(4, "", edid_of(1)) }, { 4 } },
        { "identical twins are told apart by connector", { { "HDMI-1", edid_of(3) } },
            { display(1, "DP-1", edid_of(3)), display(2, "HDMI-1", edid_of(3)) }, { 2 } },
        { "twins without a known connector are both stepped", { { "HDMI-1", edid_of(3) } },
            { display(1, "", edid_of(3)), display(2, "", edid_of(3)) }, { 1, 2 } },
        { "an output without an EDID is matched by connector", { { "DP-2", {} } },
            { display(1, "DP-1", edid_of(1)), display(2, "DP-2", edid_of(2)) }, { 2 } },
        { "a bus display without an EDID never matches an output without one by EDID", { { "DP-9", {} } },
            { display(1, "DP-1", {}) }, {} },
        { "a mirrored monitor has two outputs and two displays, in bus order",
            { { "DP-2", edid_of(2) }, { "DP-1", edid_of(1) } },
            { display(1, "DP-1", edid_of(1)), display(2, "DP-2", edid_of(2)) }, { 1, 2 } },
        { "a monitor no output drives matches nothing", {}, { display(1, "DP-1", edid_of(1)) }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(ddc_displays_behind(c.outputs, c.displays)), c.expected) << c.reason;
}

// One computer's desktop: monitors, their outputs, a DDC bus and the backlight folder.
class DdcBrightnessTest : public ::testing::Test {
protected:
    DdcBrightnessTest()
    {
        auto bus = std::make_unique<sim::SimDdcBus>();
        auto connections = std::make_unique<sim::SimMonitorConnections>();
        m_bus = bus.get();
        m_connections = connections.get();
        m_control = make_ddc_brightness(std::move(bus), std::move(connections),
            make_sysfs_backlight(m_backlight.path()), m_clock,
            DdcBrightnessConfig { .redetect_interval = 30s });
    }

    void plug_monitor(std::string id, std::uint64_t token, SimDdcMonitor monitor = {})
    {
        monitor.display = display(token, id, edid_of(static_cast<std::uint8_t>(token)));
        m_connections->set_monitor(id, { { id, monitor.display.edid } });
        m_bus->plug(std::move(monitor));
    }

    void give_backlight(std::uint32_t current, std::uint32_t maximum)
    {
        std::filesystem::create_directories(m_backlight.path() / "panel");
        std::ofstream(m_backlight.path() / "panel" / "max_brightness") << maximum << '\n';
        std::ofstream(m_backlight.path() / "panel" / "brightness") << current << '\n';
    }

    std::string backlight_value() const
    {
        std::ifstream in(m_backlight.path() / "panel" / "brightness");
        std::string value;
        std::getline(in, value);
        return value;
    }

    testing::TemporaryDirectory m_backlight;
    ManualClock m_clock;
    sim::SimDdcBus* m_bus = nullptr;
    sim::SimMonitorConnections* m_connections = nullptr;
    std::unique_ptr<BrightnessControl> m_control;
};

TEST_F(DdcBrightnessTest, AStepIsATenthOfTheMonitorsRangeAndEndsAtItsLimits)
{
    struct Case {
        const char* reason;
        DdcBrightness brightness;
        bool up;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "up from the middle", { 0, 55, 100 }, true, 65 },
        { "down from the middle", { 0, 55, 100 }, false, 45 },
        { "a small range steps by one", { 0, 3, 7 }, true, 4 },
        { "up at the maximum sets the maximum again", { 0, 100, 100 }, true, 100 },
        { "down near the bottom stops at the minimum", { 0, 4, 100 }, false, 0 },
        { "a wide range uses both bytes", { 0, 300, 1000 }, true, 400 },
    };
    // All plugged before the first step: the buses are probed once, at the first.
    std::uint64_t token = 1;
    for (const auto& c : cases) {
        plug_monitor("DP-" + std::to_string(token), token, { .brightness = c.brightness });
        ++token;
    }
    token = 1;
    for (const auto& c : cases) {
        EXPECT_TRUE(m_control->step_brightness("DP-" + std::to_string(token), c.up)) << c.reason;
        EXPECT_EQ(m_bus->monitor(token)->brightness.current, c.expected) << c.reason;
        ++token;
    }
    EXPECT_EQ(m_bus->open_handles(), 0u);
}

TEST_F(DdcBrightnessTest, EachOperationReadsOpensAndClosesItsOwnDisplay)
{
    plug_monitor("DP-1", 1);
    ASSERT_TRUE(m_control->step_brightness("DP-1", true));
    EXPECT_EQ(m_bus->calls(),
        (std::vector<std::string> {
            "detect cached", "open 1", "capabilities 1", "read 1", "write 1 60", "close 1" }));
}

TEST_F(DdcBrightnessTest, EveryDisplayBehindTheMonitorIsStepped)
{
    SimDdcMonitor first { .brightness = { 0, 50, 100 } };
    first.display = display(1, "DP-1", edid_of(1));
    SimDdcMonitor second { .brightness = { 0, 10, 20 } };
    second.display = display(2, "DP-2", edid_of(2));
    m_bus->plug(first);
    m_bus->plug(second);
    m_connections->set_monitor("mirror", { { "DP-1", edid_of(1) }, { "DP-2", edid_of(2) } });
    ASSERT_TRUE(m_control->step_brightness("mirror", false));
    EXPECT_EQ(m_bus->monitor(1)->brightness.current, 40u);
    EXPECT_EQ(m_bus->monitor(2)->brightness.current, 8u);
}

TEST_F(DdcBrightnessTest, ADisplayThatDeclinesLeavesTheWordToTheBuiltInPanelPath)
{
    struct Case {
        const char* reason;
        SimDdcMonitor monitor;
    };
    const Case cases[] = {
        { "no brightness in its capabilities", { .offers_brightness = false } },
        { "capabilities that cannot be read", { .capabilities_failure = "DDCRC_RETRIES" } },
        { "a brightness that cannot be read", { .read_failure = "DDCRC_DDC_DATA" } },
        { "an empty range", { .brightness = { 0, 0, 0 } } },
        { "a display that cannot be opened", { .open_failure = "DDCRC_LOCKED" } },
        { "a display that refuses the new value", { .write_failure = "DDCRC_NULL_RESPONSE" } },
    };
    std::uint64_t token = 1;
    for (const auto& c : cases) {
        plug_monitor("HDMI-" + std::to_string(token), token, c.monitor);
        ++token;
    }
    token = 1;
    for (const auto& c : cases) {
        const std::string id = "HDMI-" + std::to_string(token);
        auto stepped = m_control->step_brightness(id, true);
        ASSERT_FALSE(stepped) << c.reason;
        EXPECT_EQ(stepped.error().message(), no_ddc_text) << c.reason;
        EXPECT_EQ(m_bus->monitor(token)->brightness.current, c.monitor.brightness.current) << c.reason;
        ++token;
    }
    EXPECT_EQ(m_bus->open_handles(), 0u);
}

TEST_F(DdcBrightnessTest, OneDisplayThatAnswersIsEnoughWhenItsTwinDeclines)
{
    SimDdcMonitor refusing { .write_failure = "DDCRC_NULL_RESPONSE" };
    refusing.display = display(1, "DP-1", edid_of(1));
    SimDdcMonitor answering;
    answering.display = display(2, "DP-2", edid_of(2));
    m_bus->plug(refusing);
    m_bus->plug(answering);
    m_connections->set_monitor("mirror", { { "DP-1", edid_of(1) }, { "DP-2", edid_of(2) } });
    EXPECT_TRUE(m_control->step_brightness("mirror", true));
    EXPECT_EQ(m_bus->monitor(2)->brightness.current, 60u);
}

TEST_F(DdcBrightnessTest, WithoutAnyDdcTheBuiltInPanelStillStepsAndOthersKeepTheirText)
{
    struct Case {
        const char* reason;
        std::function<void(sim::SimDdcBus&, sim::SimMonitorConnections&)> script;
    };
    const Case cases[] = {
        { "no display on any bus", [](auto&, auto&) {} },
        { "the library or the buses are missing",
            [](auto& bus, auto&) { bus.fail_detection("libddcutil.so.4 could not be loaded"); } },
        { "the monitors' outputs cannot be read",
            [](auto&, auto& connections) { connections.fail("the connection to the X server was lost"); } },
    };
    give_backlight(50, 100);
    for (const auto& c : cases) {
        auto bus = std::make_unique<sim::SimDdcBus>();
        auto connections = std::make_unique<sim::SimMonitorConnections>();
        connections->set_monitor("eDP-1", { { "eDP-1", edid_of(9) } });
        connections->set_monitor("HDMI-1", { { "HDMI-1", edid_of(8) } });
        c.script(*bus, *connections);
        auto control = make_ddc_brightness(
            std::move(bus), std::move(connections), make_sysfs_backlight(m_backlight.path()), m_clock);
        const std::string before = backlight_value();
        EXPECT_TRUE(control->step_brightness("eDP-1", true)) << c.reason;
        EXPECT_NE(backlight_value(), before) << c.reason;
        auto external = control->step_brightness("HDMI-1", true);
        ASSERT_FALSE(external) << c.reason;
        EXPECT_EQ(external.error().message(), no_ddc_text) << c.reason;
    }
}

TEST_F(DdcBrightnessTest, AMonitorPluggedInLaterIsFoundByProbingAgainAtMostOnceAnInterval)
{
    plug_monitor("DP-1", 1);
    ASSERT_TRUE(m_control->step_brightness("DP-1", true));

    // Plugged after the first detection: not seen until the buses are probed again.
    plug_monitor("DP-2", 2);
    m_clock.advance(29s);
    EXPECT_FALSE(m_control->step_brightness("DP-2", true));
    m_clock.advance(1s);
    EXPECT_TRUE(m_control->step_brightness("DP-2", true));
    EXPECT_EQ(m_bus->monitor(2)->brightness.current, 60u);

    // A monitor with no display behind it does not make every press probe.
    m_connections->set_monitor("HDMI-1", { { "HDMI-1", edid_of(7) } });
    m_clock.advance(1s);
    EXPECT_FALSE(m_control->step_brightness("HDMI-1", true));
    const auto calls = m_bus->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "detect fresh"), 1);
}

TEST_F(DdcBrightnessTest, AHandleThatCannotBeReleasedIsLoggedAndTheStepStands)
{
    CapturedLog log("warn");
    plug_monitor("DP-1", 1, { .close_failure = "DDCRC_ARG" });
    EXPECT_TRUE(m_control->step_brightness("DP-1", true));
    EXPECT_TRUE(log.contains("the system could not release DDC monitor handles: DDCRC_ARG"));
}

} // namespace
} // namespace velmora::platform
