// The desktop rectangle, the nearest-monitor clamp and the one conversion of outside values
// to pixels.
#include "input/capture/desktop_geometry.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::input {
namespace {

using platform::MonitorInfo;

TEST(SaturatingPixel, NotANumberIsZeroAndHugeValuesSaturate)
{
    struct Case {
        double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        { std::nan(""), 0 },
        { INFINITY, INT32_MAX },
        { -INFINITY, INT32_MIN },
        { 1e300, INT32_MAX },
        { -1e300, INT32_MIN },
        { 2.5, 3 },
        { -2.5, -3 },
        { 959.5, 960 },
    };
    for (const auto& row : cases)
        EXPECT_EQ(saturating_pixel(row.value), row.expected) << row.value;
    EXPECT_EQ(unit_fraction(std::nan("")), 0.0);
    EXPECT_EQ(unit_fraction(-INFINITY), 0.0);
    EXPECT_EQ(unit_fraction(7.0), 1.0);
}

TEST(VirtualDesktopRect, SystemSizeThenTheMonitorsThenTheFallback)
{
    const std::vector<MonitorInfo> monitors { { "1", "", { -1920, 0, 1920, 1080 }, false },
        { "2", "", { 0, -200, 2560, 1440 }, true } };
    EXPECT_EQ(virtual_desktop_rect_of({ 5, 6, 100, 200 }, monitors), (model::DesktopRect { 5, 6, 100, 200 }));
    EXPECT_EQ(virtual_desktop_rect_of({ 0, 0, 0, 1080 }, monitors),
        (model::DesktopRect { -1920, -200, 4480, 1440 }));
    EXPECT_EQ(virtual_desktop_rect_of({}, {}), (model::DesktopRect { 0, 0, 1920, 1080 }));
}

TEST(ClampToMonitor, APointOffEveryMonitorLandsOnTheNearest)
{
    const std::vector<MonitorInfo> monitors { { "1", "", { 0, 0, 1920, 1080 }, true },
        { "2", "", { 1920, 300, 1280, 720 }, false } };
    EXPECT_EQ(clamp_to_monitor({ 2000, 290 }, monitors), (model::PixelPosition { 2000, 300 }));
    EXPECT_EQ(clamp_to_monitor({ 2000, 100 }, monitors), (model::PixelPosition { 1919, 100 }));
    EXPECT_EQ(clamp_to_monitor({ 1900, 1079 }, monitors), (model::PixelPosition { 1900, 1079 }));
    EXPECT_EQ(clamp_to_monitor({ 5000, 5000 }, monitors), (model::PixelPosition { 3199, 1019 }));
    EXPECT_EQ(clamp_to_monitor({ std::nan(""), -1e300 }, monitors), (model::PixelPosition { 0, 0 }));
    EXPECT_EQ(clamp_to_monitor({ 10.4, 20.6 }, {}), (model::PixelPosition { 10, 21 }));
}

TEST(PixelOnDesktop, CornersAndOutsideFractions)
{
    const model::DesktopRect desktop { 0, 0, 1920, 1080 };
    EXPECT_EQ(pixel_on_desktop(desktop, 1.0, 1.0), (model::PixelPosition { 1919, 1079 }));
    EXPECT_EQ(pixel_on_desktop(desktop, -0.5, 2.0), (model::PixelPosition { 0, 1079 }));
    EXPECT_EQ(pixel_on_desktop({ -100, 50, 0, 0 }, 0.5, 0.5), (model::PixelPosition { -100, 50 }));
}

} // namespace
} // namespace velmora::input
