// Brightness against the system (wine): no monitor answers over DDC/CI there, so a step goes
// on to the built-in panel's path and fails with one of its notices, never with a crash.

#include "platform/display_list.hpp"
#include "platform/win32/win32_brightness.hpp"
#include "platform/win32/win32_screen.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace velmora::platform::win32 {
namespace {

TEST(Win32Brightness, AnUnknownDisplayIsNamedAsSuch)
{
    auto control = make_win32_brightness();
    const auto stepped = control->step_brightness("\\\\.\\DISPLAY99", true);
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().message(), "the display under the pointer could not be identified");
}

TEST(Win32Brightness, AMonitorThatDoesNotAnswerFallsThroughToThePanelPathAndFailsCleanly)
{
    auto displays = make_system_display_list();
    ASSERT_TRUE(displays);
    auto monitors = (*displays)->monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const auto monitor = monitor_of_id(monitors->front().id);
    ASSERT_TRUE(monitor);
    // Wine has no monitor configuration API (the calls answer "not implemented"); on Windows a
    // monitor without DDC/CI is skipped the same way.
    EXPECT_FALSE(step_monitor_over_ddc(*monitor, true));

    const std::set<std::string> notices {
        "the selected display does not expose DDC brightness control",
        "the selected display is not in Windows' active display topology",
        "Windows display topology changed while brightness was being routed",
        "Windows WMI brightness service is unavailable",
        "Windows could not read integrated display brightness",
        "the selected internal display does not expose WMI brightness control",
        "Windows exposed multiple integrated brightness devices but none uniquely matched the selected "
        "display",
        "Windows could not find the integrated brightness setter",
        "Windows did not expose a setter for this display",
        "Windows rejected the integrated brightness adjustment",
    };
    auto control = make_win32_brightness();
    for (const bool up : { true, false }) {
        const auto stepped = control->step_brightness(monitors->front().id, up);
        if (stepped) continue;
        const std::string& notice = stepped.error().message();
        EXPECT_TRUE(notices.contains(notice)
            || notice.starts_with("Windows could not enumerate active display paths (")
            || notice.starts_with("Windows could not query active display paths ("))
            << fmt::format("{}", stepped.error());
    }
}

TEST(Win32Brightness, ThePanelPathReadsTheTopologyAndAsksWmiForPanels)
{
    auto displays = make_system_display_list();
    ASSERT_TRUE(displays);
    auto monitors = (*displays)->monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const auto monitor = monitor_of_id(monitors->front().id);
    ASSERT_TRUE(monitor);
    // Wine shows its display as an external DisplayPort monitor with a device path, so it is
    // found in the topology and refused as no built-in panel.
    const auto path = built_in_panel_path(*monitor);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "the selected display does not expose DDC brightness control");
    // Wine's WMI answers the panel query with no instance.
    const auto panel = step_panel_over_wmi(std::nullopt, true);
    ASSERT_FALSE(panel);
    EXPECT_EQ(
        panel.error().message(), "the selected internal display does not expose WMI brightness control");
}

} // namespace
} // namespace velmora::platform::win32
