// Absolute move scaling and wheel amounts.

#include "evtap/injection_math.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::evtap {
namespace {

TEST(InjectionMathTest, AbsoluteScaling)
{
    const VirtualDesktop desktop { -1920, 0, 3840, 1080 };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        const char* why;
        Move move;
        AbsoluteMove expected;
    };
    const Row rows[] = {
        { "top-left corner", { -1920, 0 }, { 0, 0 } },
        { "bottom-right corner", { 1919, 1079 }, { 65535, 65535 } },
        { "left of and above the desktop", { -5000, -3 }, { 0, 0 } },
        { "right of and below it", { 9000, 2000 }, { 65535, 65535 } },
        { "the middle of the primary's left edge", { 0, 539.5 },
            { 1920 * 65535 / 3839, 540 * 65535 / 1079 } },
        { "halves round away from zero", { -1919.5, 0.4 }, { 0, 0 } },
        { "NaN counts as 0", { nan, nan }, { 1920 * 65535 / 3839, 0 } },
        { "infinities saturate", { infinity, -infinity }, { 65535, 0 } },
    };
    for (const Row& row : rows) {
        const auto scaled = scale_absolute_move(row.move, desktop);
        ASSERT_TRUE(scaled) << row.why;
        EXPECT_EQ(*scaled, row.expected) << row.why;
    }
}

TEST(InjectionMathTest, DegenerateDesktops)
{
    EXPECT_FALSE(scale_absolute_move({ 0, 0 }, { 0, 0, 0, 1080 }));
    EXPECT_FALSE(scale_absolute_move({ 0, 0 }, { 0, 0, 1920, 0 }));
    // A one-pixel desktop still has a span of one.
    EXPECT_EQ(scale_absolute_move({ 0, 0 }, { 0, 0, 1, 1 }), (AbsoluteMove { 0, 0 }));
    EXPECT_EQ(scale_absolute_move({ 5, 5 }, { 0, 0, 1, 1 }), (AbsoluteMove { 65535, 65535 }));
}

TEST(InjectionMathTest, PixelClamp)
{
    const VirtualDesktop desktop { 0, 0, 3840, 1080 };
    EXPECT_EQ(clamp_move_to_desktop({ -4, 5000 }, desktop), (model::PixelPoint { 0, 1079 }));
    EXPECT_EQ(clamp_move_to_desktop({ 1919.5, 0.49 }, desktop), (model::PixelPoint { 1920, 0 }));
    EXPECT_EQ(clamp_move_to_desktop({ std::nan(""), 1e300 }, desktop), (model::PixelPoint { 0, 1079 }));
    EXPECT_FALSE(clamp_move_to_desktop({ 0, 0 }, { 0, 0, 0, 0 }));
}

TEST(InjectionMathTest, WheelSteps)
{
    struct Row {
        const char* why;
        Wheel wheel;
        std::vector<WheelStep> steps;
    };
    const Row rows[] = {
        { "two notches toward the user", { 0, -2 }, { { WheelAxis::Vertical, -240 } } },
        { "one notch away", { 0, 1 }, { { WheelAxis::Vertical, 120 } } },
        { "horizontal goes first", { 3, -1 },
            { { WheelAxis::Horizontal, 360 }, { WheelAxis::Vertical, -120 } } },
        { "nothing turned sends nothing", { 0, 0 }, {} },
        { "the largest count that fits", { -273, 273 },
            { { WheelAxis::Horizontal, -32760 }, { WheelAxis::Vertical, 32760 } } },
    };
    for (const Row& row : rows) {
        const auto steps = wheel_steps(row.wheel);
        ASSERT_TRUE(steps) << row.why;
        EXPECT_EQ(std::vector<WheelStep>(steps->begin(), steps->end()), row.steps) << row.why;
    }
}

TEST(InjectionMathTest, WheelCountsTooLargeFailWhole)
{
    const Wheel rows[]
        = { { 0, 274 }, { 0, -274 }, { 274, 1 }, { 1, INT64_MIN }, { INT64_MAX, 0 }, { 0, 32767 } };
    for (const Wheel& wheel : rows)
        EXPECT_FALSE(wheel_steps(wheel)) << wheel.delta_x << ", " << wheel.delta_y;
}

} // namespace
} // namespace velmora::evtap
