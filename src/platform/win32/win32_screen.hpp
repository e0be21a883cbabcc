#pragma once
// This computer's screens on Windows: the monitors and the virtual desktop, the pointer, and
// the cursor hidden under a transparent window of the hider thread's own.

#include "base/error.hpp"
#include "platform/cursor_visibility.hpp"
#include "platform/display_list.hpp"
#include "platform/pointer_locator.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <windows.h>

namespace velmora::platform::win32 {

// Declares the process aware of each monitor's own scale (per-monitor, version 2), before it
// makes its first window: Windows then reports and takes physical pixels everywhere, as the
// hooks do. Succeeds when the process was declared so already.
Result<void> declare_per_monitor_dpi_awareness();

// Monitors from EnumDisplayMonitors, with the system's change notices (WM_DISPLAYCHANGE), each
// known by its device name ("\\.\DISPLAY1"), named by the monitor's own description where
// Windows has one.
Result<std::unique_ptr<DisplayList>> make_win32_display_list();
Result<std::unique_ptr<PointerLocator>> make_win32_pointer_locator();

// The window class of the cursor surface, registered once per process.
Result<void> register_cursor_hider_class();
// A cursor surface for the calling thread, which alone uses it and must call refresh() at
// least every few milliseconds while the cursor is hidden.
Result<std::unique_ptr<CursorVisibility>> make_win32_cursor_surface();

// The monitor a display list id names; none when no monitor has that device name now.
std::optional<HMONITOR> monitor_of_id(std::string_view monitor_id);

} // namespace velmora::platform::win32
