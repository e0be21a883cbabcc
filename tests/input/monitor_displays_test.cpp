#include "input/displays/monitor_displays.hpp"

#include <gtest/gtest.h>

namespace velmora::input {
namespace {

using platform::MonitorInfo;

MonitorInfo monitor(std::string id, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
    bool primary = false, std::string name = "")
{
    return { std::move(id), std::move(name), { x, y, width, height }, primary };
}

struct Placed {
    std::string id;
    std::int32_t column;
    std::int32_t row;
    bool primary;
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::vector<Placed> placed(const std::vector<MonitorInfo>& monitors)
{
    std::vector<Placed> result;
    for (const auto& display : displays_from_monitors(monitors))
        result.push_back({ display.id, display.offsetX, display.offsetY, display.primary });
    return result;
}

TEST(DisplaysFromMonitors, SideBySideWithThePrimaryOnTheRight)
{
    EXPECT_EQ(placed({ monitor("DP-1", 0, 0, 1920, 1080), monitor("DP-2", 1920, 0, 2560, 1440, true) }),
        (std::vector<Placed> { { "DP-2", 0, 0, true }, { "DP-1", -1, 0, false } }));
}

TEST(DisplaysFromMonitors, StackedAndSlightlyMisalignedEdgesShareAColumn)
{
    // The lower monitor starts 20 pixels right of the upper one: still the same column.
    EXPECT_EQ(placed({ monitor("top", 0, 0, 1920, 1080, true), monitor("bottom", 20, 1080, 1920, 1080),
                  monitor("right", 1940, 1080, 1280, 1024) }),
        (std::vector<Placed> { { "top", 0, 0, true }, { "bottom", 0, 1, false }, { "right", 1, 1, false } }));
}

TEST(DisplaysFromMonitors, EdgesThirtyTwoPixelsApartStartANewColumn)
{
    // Right edges at 1000 and 1032 are two groups, so the third monitor is two columns on.
    EXPECT_EQ(placed({ monitor("a", 0, 0, 1000, 800, true), monitor("b", 0, 800, 1032, 800),
                  monitor("c", 1032, 0, 800, 800) }),
        (std::vector<Placed> { { "a", 0, 0, true }, { "c", 2, 0, false }, { "b", 0, 1, false } }));
}

TEST(DisplaysFromMonitors, AnEdgeJoinsAGroupByItsFirstEdgeNotByAChain)
{
    // Right edges at 1000, 1020 and 1040: each within 31 pixels of the one before, but 1040 is
    // 40 past the group's first edge, so it starts a second group and the monitor right of
    // them all is two columns on (a chained reading would make it one).
    EXPECT_EQ(placed({ monitor("a", 0, 0, 1000, 800, true), monitor("b", 0, 800, 1020, 800),
                  monitor("c", 0, 1600, 1040, 800), monitor("d", 1042, 0, 800, 800) }),
        (std::vector<Placed> {
            { "a", 0, 0, true }, { "d", 2, 0, false }, { "b", 0, 1, false }, { "c", 0, 2, false } }));
}

TEST(DisplaysFromMonitors, MirroredAndEmptyMonitorsAreDroppedAndNamesFilledIn)
{
    auto displays = displays_from_monitors({ monitor("eDP-1", 0, 0, 1920, 1080, true, "  "),
        monitor("HDMI-1", 0, 0, 1920, 1080, false, "mirror"), monitor("off", 1920, 0, 0, 0) });
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, "Display 1");
    EXPECT_EQ(displays[0].width, 1920u);
    EXPECT_TRUE(displays[0].primary);
}

TEST(DisplaysFromMonitors, WithoutAPrimaryTheFirstInOrderIsPrimary)
{
    EXPECT_EQ(placed({ monitor("low", 0, 1080, 1920, 1080), monitor("high", 0, 0, 1920, 1080) }),
        (std::vector<Placed> { { "high", 0, 0, true }, { "low", 0, 1, false } }));
}

TEST(DisplaysFromMonitors, NoMonitorGivesTheFallbackDisplay)
{
    EXPECT_EQ(displays_from_monitors({}), std::vector { model::fallback_display() });
    EXPECT_EQ(
        displays_from_monitors({ monitor("off", 0, 0, 0, 1080) }), std::vector { model::fallback_display() });
}

TEST(DisplaysFromMonitors, EdgesNearTheLimitsOfThirtyTwoBitsDoNotWrap)
{
    const std::int32_t far_x = std::numeric_limits<std::int32_t>::max() - 10;
    EXPECT_EQ(placed({ monitor("p", 0, 0, 1920, 1080, true), monitor("far", far_x, 0, 4000000000u, 1080) }),
        (std::vector<Placed> { { "p", 0, 0, true }, { "far", 1, 0, false } }));
}

} // namespace
} // namespace velmora::input
