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

// Whether the runner gave the session a display: wine passes its environment on.
inline bool session_has_display()
{
    return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0;
}

} // namespace velmora::testing

// Skips a test that needs windows where the session has no display. With a display, a desktop
// that makes none is the session's fault (its desktop started before the display was chosen):
// the test fails rather than hide it.
#define VELMORA_SKIP_WITHOUT_WINDOWS()                                                                       \
    do {                                                                                                     \
        if (!::velmora::testing::desktop_makes_windows()) {                                                  \
            if (::velmora::testing::session_has_display())                                                   \
                FAIL() << "the session has a display, yet its desktop makes no windows";                     \
            GTEST_SKIP() << ::velmora::testing::no_window_reason;                                            \
        }                                                                                                    \
    } while (false)
