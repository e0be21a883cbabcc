// The monitors, the pointer and the cursor surface against the system (wine).

#include "platform/display_list.hpp"
#include "platform/win32/win32_screen.hpp"
#include "support/win32_desktop.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

namespace velmora::platform::win32 {
namespace {

bool contains(const model::PixelRect& outer, const model::PixelRect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top
        && inner.left + static_cast<std::int64_t>(inner.width)
        <= outer.left + static_cast<std::int64_t>(outer.width)
        && inner.top + static_cast<std::int64_t>(inner.height)
        <= outer.top + static_cast<std::int64_t>(outer.height);
}

TEST(Win32DisplayList, ListsTheMonitorsByDeviceNameWithOnePrimaryInsideTheDesktop)
{
    auto displays = make_system_display_list();
    ASSERT_TRUE(displays) << fmt::format("{}", displays.error());
    auto monitors = (*displays)->monitors();
    ASSERT_TRUE(monitors) << fmt::format("{}", monitors.error());
    ASSERT_FALSE(monitors->empty());
    EXPECT_EQ(
        std::count_if(monitors->begin(), monitors->end(), [](const MonitorInfo& m) { return m.primary; }), 1);
    const model::PixelRect desktop = (*displays)->desktop_rect();
    EXPECT_GT(desktop.width, 0u);
    EXPECT_GT(desktop.height, 0u);
    for (const MonitorInfo& monitor : *monitors) {
        EXPECT_TRUE(monitor.id.starts_with("\\\\.\\DISPLAY")) << monitor.id;
        EXPECT_FALSE(monitor.name.empty()) << monitor.id;
        EXPECT_GT(monitor.rect.width, 0u) << monitor.id;
        EXPECT_TRUE(contains(desktop, monitor.rect)) << monitor.id;
        EXPECT_TRUE(monitor_of_id(monitor.id)) << monitor.id;
    }
    EXPECT_FALSE(monitor_of_id("\\\\.\\DISPLAY99"));
    EXPECT_TRUE((*displays)->notices_changes());
}

TEST(Win32PointerLocator, ReadsWhereThePointerWasPut)
{
    auto displays = make_win32_display_list();
    ASSERT_TRUE(displays);
    const model::PixelRect desktop = (*displays)->desktop_rect();
    auto pointer = make_win32_pointer_locator();
    ASSERT_TRUE(pointer);
    const std::int32_t right = desktop.left + static_cast<std::int32_t>(desktop.width) - 1;
    const std::int32_t bottom = desktop.top + static_cast<std::int32_t>(desktop.height) - 1;
    for (const model::PixelPoint point :
        { model::PixelPoint { desktop.left, desktop.top }, model::PixelPoint { right, bottom },
            model::PixelPoint { desktop.left + 17, desktop.top + 23 } }) {
        ASSERT_TRUE(SetCursorPos(point.x, point.y));
        auto read = (*pointer)->pointer_position();
        ASSERT_TRUE(read) << fmt::format("{}", read.error());
        EXPECT_EQ(*read, point) << point.x << "," << point.y;
    }
}

HWND hider_window()
{
    return FindWindowW(L"VelmoraCursorHiderWindow", nullptr);
}

HCURSOR system_cursor(LPCSTR id)
{
    return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
}

// A topmost window of the test's own, over the pointer. Not a static control: those let
// WindowFromPoint look through them.
class CoveringWindow {
public:
    explicit CoveringWindow(POINT at)
    {
        WNDCLASSW window_class {};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VelmoraCoveringTestWindow";
        RegisterClassW(&window_class);
        m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, window_class.lpszClassName, L"",
            WS_POPUP | WS_VISIBLE, at.x - 20, at.y - 20, 40, 40, nullptr, nullptr, window_class.hInstance,
            nullptr);
    }
    ~CoveringWindow() { DestroyWindow(m_window); }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;
    HWND get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

TEST(Win32CursorSurface, AHideKeepsTheTransparentWindowUnderThePointerAndAShowPutsTheCursorBack)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    ASSERT_TRUE(register_cursor_hider_class());
    // Classes are the process's: a second registration is refused, so it is made once.
    EXPECT_FALSE(register_cursor_hider_class());
    auto surface = make_win32_cursor_surface();
    ASSERT_TRUE(surface) << fmt::format("{}", surface.error());
    EXPECT_EQ((*surface)->cursor_state(), CursorState::Visible);
    ASSERT_NE(hider_window(), nullptr);
    EXPECT_FALSE(IsWindowVisible(hider_window()));

    struct Case {
        // The cursor in place before the hide, and the one a show puts back.
        HCURSOR before;
        HCURSOR after;
    };
    const Case cases[] = {
        { system_cursor(IDC_CROSS), system_cursor(IDC_CROSS) },
        { nullptr, system_cursor(IDC_ARROW) },
    };
    for (const Case& c : cases) {
        SetCursor(c.before);
        ASSERT_TRUE(SetCursorPos(200, 150));
        ASSERT_TRUE((*surface)->set_cursor_state(CursorState::Hidden));
        EXPECT_EQ((*surface)->cursor_state(), CursorState::Hidden);
        EXPECT_TRUE(IsWindowVisible(hider_window()));
        EXPECT_EQ(WindowFromPoint(POINT { 200, 150 }), hider_window());

        // The window follows the pointer at the next pass.
        ASSERT_TRUE(SetCursorPos(320, 240));
        ASSERT_TRUE((*surface)->refresh());
        EXPECT_EQ(WindowFromPoint(POINT { 320, 240 }), hider_window());
        RECT rect {};
        GetWindowRect(hider_window(), &rect);
        EXPECT_EQ(rect.left, 319);
        EXPECT_EQ(rect.top, 239);
        EXPECT_EQ(rect.right - rect.left, 3);

        {
            // Another window coming on top under the pointer is answered at the next pass.
            const CoveringWindow cover(POINT { 320, 240 });
            ASSERT_NE(cover.get(), nullptr);
            ASSERT_EQ(WindowFromPoint(POINT { 320, 240 }), cover.get());
            ASSERT_TRUE((*surface)->refresh());
            EXPECT_EQ(WindowFromPoint(POINT { 320, 240 }), hider_window());
        }

        ASSERT_TRUE((*surface)->set_cursor_state(CursorState::Visible));
        EXPECT_EQ((*surface)->cursor_state(), CursorState::Visible);
        EXPECT_FALSE(IsWindowVisible(hider_window()));
        EXPECT_EQ(GetCursor(), c.after);
        // A visible surface does nothing at its passes.
        ASSERT_TRUE((*surface)->refresh());
        EXPECT_FALSE(IsWindowVisible(hider_window()));
    }
}

} // namespace
} // namespace velmora::platform::win32
