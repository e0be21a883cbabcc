// velmora-node on X11: the node's clipboard watcher follows another program's copies on the X
// server it was given, and the node refuses to start on X11 without one.
#include "core/support/node_process.hpp"
#include "model/state/temporary_directory.hpp"
#include "support/child_program.hpp"
#include "support/private_display.hpp"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

PrivateDisplay& xvfb()
{
    static PrivateDisplay server("1024x768x24");
    return server;
}

TEST(VelmoraNodeOnX11, TheWatcherSeesCopiesOnItsDisplay)
{
    if (!xvfb().ready()) GTEST_SKIP() << "no private X server: " << xvfb().problem;
    if (!have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
    TemporaryDirectory directory;
    NodeProcess node(directory.path(), { "--no-discovery", "--platform", "x11" },
        { { "DISPLAY", xvfb().display() }, { "SPDLOG_LEVEL", "velmora=debug" } });
    ASSERT_TRUE(node.read_line()) << node.error_text();
    ASSERT_TRUE(node.wait_for_error_text("clipboard watcher started")) << node.error_text();
    BackgroundProgram copy(
        { "xclip", "-selection", "clipboard", "-i", "-quiet" }, xvfb().display(), "copied");
    EXPECT_TRUE(node.wait_for_error_text("local clipboard change detected")) << node.error_text();
    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

TEST(VelmoraNodeOnX11, NoDisplayOrAnUnknownPlatformEndsTheStart)
{
    TemporaryDirectory directory;
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "--no-discovery", "--platform", "x11" }, { "--platform", "wayland" }, { "--platform" } }) {
        SCOPED_TRACE(arguments.back());
        NodeProcess node(directory.path(), arguments, { { "DISPLAY", "" } });
        EXPECT_FALSE(node.read_line());
        EXPECT_EQ(node.wait_exit(), 2) << node.error_text();
    }
}

} // namespace
} // namespace velmora::testing
