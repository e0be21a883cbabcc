#include "app/x11_backends.hpp"

#include "app/system_backends.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "evtap/x11/x11_hook_backend.hpp"
#include "input/cursor/cursor_hider.hpp"
#include "input/displays/monitor_displays.hpp"
#include "platform/ddc_brightness.hpp"
#include "platform/linux/ddcutil_bus.hpp"
#include "platform/linux/sysfs_backlight.hpp"
#include "platform/linux/x11_screen.hpp"
#include "platform/linux/x11_screen_capture.hpp"

namespace velmora::app {

namespace {

// DDC/CI first, the built-in panel's backlight after it. Nothing here touches a bus: the
// library loads and probes on the brightness thread, at the first brightness key.
std::unique_ptr<platform::BrightnessControl> make_desktop_brightness()
{
    auto connections = platform::x11::make_x11_monitor_connections();
    if (!connections) {
        VELMORA_DEBUG(
            log_targets::input, "DDC brightness adjustment was unavailable: {}", connections.error());
        return platform::make_sysfs_backlight();
    }
    const platform::DdcBrightnessConfig config;
    return platform::make_ddc_brightness(platform::make_ddcutil_bus(config.bus), std::move(*connections),
        platform::make_sysfs_backlight(), real_monotonic_clock(), config);
}

// None (with a warning) when the server lacks what hooking or injection needs; the program
// then runs without input sharing.
std::optional<input::InputServiceParts> x11_input_parts()
{
    auto backend = evtap::x11::make_x11_hook_backend();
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
    parts.cursor = std::make_unique<input::CursorHider>(
        input::CursorHiderBackend { {}, [] { return platform::x11::make_x11_cursor_visibility(); } });
    parts.brightness = make_desktop_brightness();
    if (auto pointer = platform::x11::make_x11_pointer_locator()) parts.pointer = std::move(*pointer);
    return parts;
}

} // namespace

Result<Backends> create_x11_backends(const BackendOptions& options)
{
    return desktop_backends(
        "X11", options, [] { return platform::make_x11_screen_capture(); }, x11_input_parts);
}

} // namespace velmora::app
