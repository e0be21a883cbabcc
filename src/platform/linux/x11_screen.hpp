#pragma once
// This computer's screens on an X server: monitors from RandR, the desktop from the root
// window, the pointer, and the cursor hidden with XFixes. Each object keeps a connection of its
// own and is used from one thread at a time.

#include "base/error.hpp"
#include "platform/cursor_visibility.hpp"
#include "platform/display_list.hpp"
#include "platform/monitor_connections.hpp"
#include "platform/pointer_locator.hpp"

#include <memory>
#include <string_view>

namespace velmora::platform::x11 {

// Each declines (an error) when no X server answers at `display_name` (empty: $DISPLAY) or
// the extension it needs is missing.
Result<std::unique_ptr<DisplayList>> make_x11_display_list(std::string_view display_name = {});
Result<std::unique_ptr<PointerLocator>> make_x11_pointer_locator(std::string_view display_name = {});
Result<std::unique_ptr<CursorVisibility>> make_x11_cursor_visibility(std::string_view display_name = {});
// The outputs behind each monitor, with the EDID each one's monitor sent.
Result<std::unique_ptr<MonitorConnections>> make_x11_monitor_connections(std::string_view display_name = {});

} // namespace velmora::platform::x11
