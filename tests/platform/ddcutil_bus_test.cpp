// The libddcutil bus: which connector owns an I2C bus, and the system's own library loading
// quietly.
#include "model/state/temporary_directory.hpp"
#include "platform/linux/ddcutil_bus.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace velmora::platform {
namespace {

TEST(DrmConnectors, AnI2cBusBelongsToTheConnectorThatOwnsOrLinksIt)
{
    testing::TemporaryDirectory root;
    const auto drm = root.path() / "drm";
    std::filesystem::create_directories(drm / "card0-DP-1" / "i2c-6");
    std::filesystem::create_directories(drm / "card0-HDMI-A-1");
    std::filesystem::create_directories(root.path() / "i2c-3");
    std::filesystem::create_symlink("../../i2c-3", drm / "card0-HDMI-A-1" / "ddc");
    std::filesystem::create_directories(drm / "card0-eDP-1");
    std::filesystem::create_directories(drm / "card0");
    std::filesystem::create_directories(drm / "version");

    EXPECT_EQ(drm_connector_of_i2c_bus(drm, 6), "DP-1");
    EXPECT_EQ(drm_connector_of_i2c_bus(drm, 3), "HDMI-A-1");
    EXPECT_EQ(drm_connector_of_i2c_bus(drm, 4), std::nullopt);
    EXPECT_EQ(drm_connector_of_i2c_bus(root.path() / "missing", 6), std::nullopt);
}

// The system's own library on this machine, whatever its buses hold: it loads, answers and
// says nothing on standard output, where velmora-node speaks its protocol.
TEST(DdcutilBus, LoadingAndProbingWriteNothingToStandardOutput)
{
    testing::TemporaryDirectory root;
    const auto captured_path = root.path() / "stdout";
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_NE(std::freopen(captured_path.c_str(), "w", stdout), nullptr);
    auto bus = make_ddcutil_bus();
    auto displays = bus->displays(DdcDetection::Cached);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);

    if (!displays && displays.error().message().find("could not be loaded") != std::string::npos)
        GTEST_SKIP() << displays.error().chain_text();
    EXPECT_TRUE(displays) << displays.error().chain_text();
    std::ifstream captured(captured_path);
    const std::string text((std::istreambuf_iterator<char>(captured)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace velmora::platform
