// GDI capture of a window this test draws. Under wine only what wine itself drew can be read
// back, which is what this checks.

#include "platform/win32/win32_screen_capture.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace velmora::platform {
namespace {

constexpr COLORREF fill = RGB(20, 180, 60);
constexpr int window_x = 40;
constexpr int window_y = 50;
constexpr int window_side = 80;

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

struct BrushDeleter {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
};
using BrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter>;

// A topmost window whose background is the fill colour.
WindowHandle filled_window(HBRUSH brush)
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = brush;
    window_class.lpszClassName = L"VelmoraCaptureTestWindow";
    RegisterClassExW(&window_class);
    HWND window
        = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"capture", WS_POPUP | WS_VISIBLE,
            window_x, window_y, window_side, window_side, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window != nullptr) UpdateWindow(window);
    return WindowHandle(window);
}

void pump_messages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

TEST(Win32ScreenCapture, ReadsTheDisplaysAndTheirPixels)
{
    auto capture = make_win32_screen_capture();
    ASSERT_TRUE(capture) << capture.error().chain_text();
    auto displays = (*capture)->displays();
    ASSERT_TRUE(displays) << displays.error().chain_text();
    ASSERT_FALSE(displays->empty());
    const auto primary
        = std::find_if(displays->begin(), displays->end(), [](const auto& d) { return d.primary; });
    ASSERT_NE(primary, displays->end());
    EXPECT_GT(primary->width, static_cast<std::uint32_t>(window_x + window_side));

    BrushHandle brush(CreateSolidBrush(fill));
    WindowHandle window = filled_window(brush.get());
    ASSERT_TRUE(window);
    const CaptureDisplay area { primary->id, primary->x + window_x, primary->y + window_y, window_side,
        window_side, false };
    RgbaImage picture;
    // The window shows once wine has drawn it; until then the capture holds the desktop.
    const bool drawn = testing::eventually(
        [&] {
            pump_messages();
            auto captured = (*capture)->capture(area);
            if (!captured) return false;
            picture = std::move(*captured);
            const std::uint8_t* middle
                = picture.rgba.data() + (window_side / 2 * window_side + window_side / 2) * 4;
            return middle[0] == GetRValue(fill) && middle[1] == GetGValue(fill)
                && middle[2] == GetBValue(fill);
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(picture.width, static_cast<std::uint32_t>(window_side));
    EXPECT_EQ(picture.height, static_cast<std::uint32_t>(window_side));
    ASSERT_EQ(picture.rgba.size(), static_cast<std::size_t>(window_side) * window_side * 4);
    // Every pixel, corners included: the capture lines up with the window, rows top down.
    for (std::size_t at = 0; at < picture.rgba.size(); at += 4) {
        ASSERT_EQ(picture.rgba[at], GetRValue(fill)) << at / 4;
        ASSERT_EQ(picture.rgba[at + 1], GetGValue(fill)) << at / 4;
        ASSERT_EQ(picture.rgba[at + 2], GetBValue(fill)) << at / 4;
        ASSERT_EQ(picture.rgba[at + 3], 255) << at / 4;
    }

    // The recorder delivers the same picture.
    auto recorder = (*capture)->create_recorder(area);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE((*recorder)->start());
    auto frame = (*recorder)->next_frame(std::chrono::seconds(5));
    ASSERT_EQ(frame.status, RecorderWaitStatus::Frame);
    EXPECT_EQ(frame.frame, picture);
    ASSERT_TRUE((*recorder)->stop());
    EXPECT_EQ((*recorder)->next_frame(std::chrono::milliseconds(10)).status, RecorderWaitStatus::Closed);
}

TEST(Win32ScreenCapture, PointerPositionFollowsTheCursor)
{
    auto capture = make_win32_screen_capture();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(SetCursorPos(123, 77));
    auto position = (*capture)->pointer_position();
    ASSERT_TRUE(position) << position.error().chain_text();
    EXPECT_EQ(position->x, 123);
    EXPECT_EQ(position->y, 77);
}

} // namespace
} // namespace velmora::platform
