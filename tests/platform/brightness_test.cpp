// Brightness step rules, path keys, and the backlight backend over a folder of its own.
#include "model/state/temporary_directory.hpp"
#include "platform/brightness_control.hpp"
#include "platform/linux/sysfs_backlight.hpp"
#include "platform/sim/sim_brightness.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

using namespace std::string_view_literals;

TEST(BrightnessRules, AMonitorStepIsATenthOfItsRangeWithinTheRange)
{
    struct Case {
        std::uint32_t minimum, current, maximum;
        bool up;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        { 0, 55, 100, true, 65 },
        { 0, 55, 100, false, 45 },
        { 0, 3, 7, true, 4 },
        { 0, 100, 100, true, 100 },
        { 10, 12, 100, false, 10 },
        { 0, 0xFFFFFFFEu, 0xFFFFFFFFu, true, 0xFFFFFFFFu },
        { 5, 5, 5, true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranged_brightness_step(c.minimum, c.current, c.maximum, c.up), c.expected)
            << c.minimum << ".." << c.maximum << " at " << c.current;
}

TEST(BrightnessRules, APanelLevelIsTheNearestQualifyingOneAndTiesKeepTheFirst)
{
    struct Case {
        std::vector<std::uint8_t> levels;
        std::uint8_t current;
        bool up;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        { { 0, 25, 50, 75, 100 }, 95, true, 100 },
        { { 0, 25, 50, 75, 100 }, 100, true, std::nullopt },
        { { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }, 40, false, 30 },
        { { 120, 60, 200 }, 50, true, 60 },
        { { 40, 60 }, 45, true, 60 },
        { { 20, 40 }, 30, false, 20 },
        { { 70, 50 }, 50, true, 70 },
        { { 55, 65 }, 50, true, 55 },
        { { 65, 55 }, 50, true, 65 },
        { {}, 50, true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(panel_brightness_level(c.levels, c.current, c.up), c.expected) << int(c.current);
}

TEST(BrightnessRules, ADevicePathAndAPanelInstanceNameShareOneKey)
{
    EXPECT_EQ(normalize_display_path(
                  "\\\\?\\DISPLAY#BOE0900#4&1a2b3c&0&UID8388688#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"),
        "DISPLAY\\BOE0900\\4&1A2B3C&0&UID8388688");
    EXPECT_EQ(normalize_display_path("  DISPLAY\\boe0900\\4&1a2b3c&0&UID8388688_0 \0"sv),
        "DISPLAY\\BOE0900\\4&1A2B3C&0&UID8388688");
    EXPECT_EQ(normalize_display_path("MONITOR\\A\\B"), std::nullopt);
    EXPECT_EQ(normalize_display_path("DISPLAY\\A"), std::nullopt);
    EXPECT_EQ(normalize_display_path(""), std::nullopt);
}

TEST(BrightnessRules, APanelIsChosenByItsPathKeyElseAsTheOnlyOne)
{
    const std::string path = "\\\\?\\DISPLAY#BOE0900#4&1a2b3c&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    const std::string matching = "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1_0";
    const std::string other = "DISPLAY\\LGD0001\\4&9&0&UID2_0";
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> path;
        std::optional<std::size_t> expected;
        std::string_view error;
    };
    const Case cases[] = {
        { { other, matching }, path, 1, {} },
        { { other }, path, 0, {} },
        { { other }, std::nullopt, 0, {} },
        { { other, other }, path, std::nullopt,
            "Windows exposed multiple integrated brightness devices but none uniquely matched the selected "
            "display" },
        { { matching, matching }, path, std::nullopt,
            "Windows exposed multiple integrated brightness devices but none uniquely matched the selected "
            "display" },
        { {}, path, std::nullopt, "the selected internal display does not expose WMI brightness control" },
    };
    for (const auto& c : cases) {
        const auto chosen = choose_panel_instance(c.names, c.path);
        if (c.expected) {
            ASSERT_TRUE(chosen) << chosen.error().message();
            EXPECT_EQ(*chosen, *c.expected);
        } else {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().message(), c.error);
        }
    }
}

TEST(BrightnessRules, APanelSetterIsTheSameNameIgnoringCaseElseTheOnlyOneWithItsKey)
{
    const std::string instance = "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1_0";
    struct Case {
        std::vector<std::string> setters;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        { { "DISPLAY\\LGD\\1_0", "display\\boe0900\\4&1A2B3C&0&uid1_0" }, 1 },
        { { "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1", "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1_0" }, 1 },
        { { "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1" }, 0 },
        { { "DISPLAY\\BOE0900\\4&1a2b3c&0&UID1", "display\\boe0900\\4&1a2b3c&0&uid1" }, std::nullopt },
        { { "DISPLAY\\LGD\\1_0" }, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto chosen = choose_panel_setter(c.setters, instance);
        if (c.expected) {
            ASSERT_TRUE(chosen) << chosen.error().message();
            EXPECT_EQ(*chosen, *c.expected);
        } else {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().message(), "Windows did not expose a setter for this display");
        }
    }
}

void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

TEST(SysfsBacklight, StepsTheFirmwareBacklightOfABuiltInPanel)
{
    testing::TemporaryDirectory root;
    write_file(root.path() / "acpi_video0" / "max_brightness", "100\n");
    write_file(root.path() / "acpi_video0" / "brightness", "55\n");
    write_file(root.path() / "acpi_video0" / "type", "firmware\n");
    write_file(root.path() / "intel_backlight" / "max_brightness", "7\n");
    write_file(root.path() / "intel_backlight" / "brightness", "3\n");
    write_file(root.path() / "intel_backlight" / "type", "raw\n");
    auto backlight = make_sysfs_backlight(root.path());

    ASSERT_TRUE(backlight->step_brightness("eDP-1", true));
    EXPECT_EQ(read_file(root.path() / "acpi_video0" / "brightness"), "65");
    EXPECT_EQ(read_file(root.path() / "intel_backlight" / "brightness"), "3");

    auto external = backlight->step_brightness("HDMI-1", true);
    ASSERT_FALSE(external);
    EXPECT_EQ(external.error().message(), "the selected display does not expose DDC brightness control");
}

TEST(SysfsBacklight, AMissingOrUnreadableBacklightIsAnError)
{
    testing::TemporaryDirectory root;
    EXPECT_FALSE(make_sysfs_backlight(root.path())->step_brightness("eDP-1", true));
    write_file(root.path() / "panel" / "max_brightness", "many\n");
    write_file(root.path() / "panel" / "brightness", "1\n");
    auto garbled = make_sysfs_backlight(root.path())->step_brightness("eDP-1", false);
    ASSERT_FALSE(garbled);
    EXPECT_EQ(garbled.error().message(), "the backlight panel could not be read");
}

TEST(SimBrightness, StepsWithinTheRangeAndFailsWithoutAControl)
{
    sim::SimBrightness brightness;
    brightness.set_monitor("m1", { 0, 55, 100 });
    ASSERT_TRUE(brightness.step_brightness("m1", false));
    EXPECT_EQ(brightness.monitor("m1")->current, 45u);
    EXPECT_FALSE(brightness.step_brightness("m2", true));
}

} // namespace
} // namespace velmora::platform
