// The X11 capture against a private Xvfb whose root window shows four known colours.
#include "jpeg_decode.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "support/private_display.hpp"
#include "video/display_under_cursor.hpp"
#include "video/one_shot_capture.hpp"

#include <array>
#include <gtest/gtest.h>
// Last: Xlib's macros would clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace velmora::video {
namespace {

constexpr int screen_width = 2560;
constexpr int screen_height = 1440;
// Top left, top right, bottom left, bottom right.
constexpr std::array<std::array<int, 3>, 4> quadrant_colours { { { 200, 40, 40 }, { 40, 200, 40 },
    { 40, 40, 200 }, { 230, 230, 60 } } };

velmora::testing::PrivateDisplay& xvfb()
{
    static velmora::testing::PrivateDisplay server(
        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24");
    return server;
}

// Paints the quadrants on the root window with a connection of the test's own.
bool paint_quadrants()
{
    Display* display = XOpenDisplay(xvfb().display().c_str());
    if (display == nullptr) return false;
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    for (int index = 0; index < 4; ++index) {
        const auto& colour = quadrant_colours[index];
        XSetForeground(display, gc, (colour[0] << 16) | (colour[1] << 8) | colour[2]);
        XFillRectangle(display, root, gc, (index % 2) * screen_width / 2, (index / 2) * screen_height / 2,
            screen_width / 2, screen_height / 2);
    }
    XFreeGC(display, gc);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

class X11CaptureTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!xvfb().ready()) GTEST_SKIP() << "no private X server: " << xvfb().problem;
        ASSERT_TRUE(paint_quadrants()) << "could not draw on the test display";
        platform::X11CaptureConfig config;
        config.display_name = xvfb().display();
        config.use_shared_memory = GetParam();
        auto made = platform::make_x11_screen_capture(config);
        ASSERT_TRUE(made) << made.error().chain_text();
        capture = std::move(*made);
    }
    std::shared_ptr<platform::ScreenCapture> capture;
};

TEST_P(X11CaptureTest, CapturesTheScreenAsItIs)
{
    auto display = display_under_cursor(*capture);
    ASSERT_TRUE(display) << display.error().chain_text();
    EXPECT_EQ(display->width, static_cast<std::uint32_t>(screen_width));
    EXPECT_EQ(display->height, static_cast<std::uint32_t>(screen_height));
    auto picture = capture->capture(*display);
    ASSERT_TRUE(picture) << picture.error().chain_text();
    ASSERT_EQ(picture->rgba.size(), std::size_t { screen_width } * screen_height * 4);
    for (int index = 0; index < 4; ++index) {
        const int x = (index % 2) * screen_width / 2 + screen_width / 4;
        const int y = (index / 2) * screen_height / 2 + screen_height / 4;
        const std::uint8_t* pixel
            = picture->rgba.data() + (static_cast<std::size_t>(y) * screen_width + x) * 4;
        EXPECT_EQ((std::array<int, 3> { pixel[0], pixel[1], pixel[2] }), quadrant_colours[index])
            << "quadrant " << index;
    }
}

TEST_P(X11CaptureTest, TheEncodedPreviewDecodesBackToRoughlyTheScreen)
{
    auto encoded = capture_compatible_frame(*capture, model::VideoQuality::Balanced);
    ASSERT_TRUE(encoded) << encoded.error().chain_text();
    EXPECT_EQ(encoded->width, 1440u);
    EXPECT_EQ(encoded->height, 810u);
    auto decoded = testing::decode_jpeg(encoded->jpeg);
    ASSERT_TRUE(decoded);
    for (int index = 0; index < 4; ++index) {
        const int x = (index % 2) * 720 + 360;
        const int y = (index / 2) * 405 + 200;
        const auto got = decoded->at(x, y);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(got[channel], quadrant_colours[index][channel], 10) << "quadrant " << index;
    }
}

TEST_P(X11CaptureTest, TheRecorderDeliversFramesOfAStillScreen)
{
    auto display = display_under_cursor(*capture);
    ASSERT_TRUE(display);
    auto recorder = capture->create_recorder(*display);
    ASSERT_TRUE(recorder) << recorder.error().chain_text();
    ASSERT_TRUE((*recorder)->start());
    int frames = 0;
    for (int wait = 0; wait < 100 && frames < 3; ++wait)
        if ((*recorder)->next_frame(std::chrono::milliseconds(120)).status
            == platform::RecorderWaitStatus::Frame)
            ++frames;
    EXPECT_EQ(frames, 3);
    ASSERT_TRUE((*recorder)->stop());
    EXPECT_EQ(
        (*recorder)->next_frame(std::chrono::milliseconds(120)).status, platform::RecorderWaitStatus::Closed);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, X11CaptureTest, ::testing::Values(true, false),
    [](const auto& info) { return info.param ? std::string("XShm") : std::string("XGetImage"); });

} // namespace
} // namespace velmora::video
