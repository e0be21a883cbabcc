#include "platform/sim/sim_screen_capture.hpp"
#include "video/display_under_cursor.hpp"

#include <gtest/gtest.h>

namespace velmora::video {
namespace {

using model::PixelPoint;
using platform::CaptureDisplay;

TEST(DisplayUnderCursor, PicksTheDisplayHoldingThePointerElseThePrimaryElseTheFirst)
{
    const CaptureDisplay left { 1, 0, 0, 1920, 1080, false };
    const CaptureDisplay right { 2, 1920, 0, 1280, 1024, true };
    const CaptureDisplay above { 3, -500, -900, 800, 900, false };
    struct Case {
        const char* reason;
        std::vector<CaptureDisplay> displays;
        Result<model::PixelPoint> pointer;
        std::uint32_t expected;
    };
    const std::vector<Case> cases {
        { "inside the first", { left, right }, model::PixelPoint { 10, 10 }, 1 },
        { "exactly on the second's left edge", { left, right }, model::PixelPoint { 1920, 500 }, 2 },
        { "the last pixel of the first", { left, right }, model::PixelPoint { 1919, 1079 }, 1 },
        { "negative coordinates", { left, right, above }, model::PixelPoint { -1, -1 }, 3 },
        { "below every display: the primary", { left, right }, model::PixelPoint { 100, 1080 }, 2 },
        { "no pointer: the primary", { left, right }, fail("no pointer"), 2 },
        { "no primary: the first", { above, left }, fail("no pointer"), 3 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        platform::SimScreenCapture capture;
        capture.set_displays(test.displays);
        capture.set_pointer(test.pointer);
        auto display = display_under_cursor(capture);
        ASSERT_TRUE(display) << display.error().chain_text();
        EXPECT_EQ(display->id, test.expected);
    }
}

TEST(DisplayUnderCursor, FailsWithoutDisplays)
{
    platform::SimScreenCapture capture;
    capture.set_displays(std::vector<CaptureDisplay> {});
    auto empty = display_under_cursor(capture);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "no display is available");

    capture.set_displays(fail("no monitors"));
    auto failing = display_under_cursor(capture);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().chain_text(), "could not enumerate displays: no monitors");
}

} // namespace
} // namespace velmora::video
