#include "app/win32_backends.hpp"

#include "app/system_backends.hpp"
#include "base/log.hpp"
#include "evtap/win32/win32_hook_backend.hpp"
#include "input/cursor/cursor_hider.hpp"
#include "input/displays/monitor_displays.hpp"
#include "platform/win32/win32_brightness.hpp"
#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_screen_capture.hpp"

namespace velmora::app {

namespace {

// None (with a warning) when the monitors cannot be listed for injection; the program then runs
// without input sharing.
std::optional<input::InputServiceParts> win32_input_parts()
{
    auto backend = evtap::win32::make_win32_hook_backend();
    auto injection_displays = platform::make_system_display_list();
    auto core_displays = platform::make_system_display_list();
    if (!backend || !injection_displays || !core_displays) {
        VELMORA_WARN(log_targets::input, "keyboard and mouse sharing is unavailable on this desktop: {}",
            !backend                  ? backend.error()
                : !injection_displays ? injection_displays.error()
                                      : core_displays.error());
        return std::nullopt;
    }
    input::InputServiceParts parts;
    parts.backend = std::move(*backend);
    parts.injection_displays = std::move(*injection_displays);
    parts.core_displays = std::move(*core_displays);
    parts.cursor = std::make_unique<input::CursorHider>(input::CursorHiderBackend {
        platform::win32::register_cursor_hider_class, platform::win32::make_win32_cursor_surface });
    if (auto pointer = platform::win32::make_win32_pointer_locator()) parts.pointer = std::move(*pointer);
    // DDC/CI for external monitors, WMI for a built-in panel.
    parts.brightness = platform::win32::make_win32_brightness();
    return parts;
}

} // namespace

Result<Backends> create_win32_backends(const BackendOptions& options)
{
    // Before any window or monitor reading: the hooks, the monitors and the cursor then all
    // speak physical pixels, whatever each monitor's scale.
    if (auto declared = platform::win32::declare_per_monitor_dpi_awareness(); !declared)
        VELMORA_WARN(log_targets::lib, "{}", declared.error());
    return desktop_backends(
        "Win32", options, [] { return platform::make_win32_screen_capture(); }, win32_input_parts);
}

} // namespace velmora::app
