#pragma once

// Whether this Windows session can make windows at all: wine without a display makes none (its
// window creation fails), while its hooks and injection still work. Tests that need a window
// skip with that reason; the wine runner gives them an Xvfb display.

#include <windows.h>

namespace velmora::testing {

inline bool desktop_makes_windows()
{
    HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

inline constexpr const char* no_window_reason = "this session makes no windows (wine without a display)";

} // namespace velmora::testing
