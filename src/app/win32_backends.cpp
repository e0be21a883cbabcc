#include "app/win32_backends.hpp"

#include "app/system_backends.hpp"
#include "base/log.hpp"
#include "evtap/win32/win32_hook_backend.hpp"
#include "input/cursor/cursor_hider.hpp"
#include "input/displays/local_displays.hpp"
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
    auto monitors = platform::make_system_display_list();
    if (!monitors)
        return fail(Error::wrap("could not list this computer's monitors", std::move(monitors.error())));
    // Files, the lock, the host name, DPAPI for the secrets and the DNS-SD daemon.
    Backends backends = system_backends("Win32", options);
    backends.monitors = std::move(*monitors);
    backends.displays = std::make_unique<input::MonitorDisplays>(*backends.monitors);
    if (auto clipboard = platform::make_system_clipboard()) {
        backends.clipboard = std::move(*clipboard);
    } else {
        backends.clipboard = platform::make_unavailable_clipboard(clipboard.error());
        backends.clipboard_error = std::move(clipboard.error());
    }
    if (auto screen = platform::make_win32_screen_capture())
        backends.screen = std::move(*screen);
    else
        backends.screen_error = std::move(screen.error());
    backends.input_parts = win32_input_parts;
    backends.make_display_list = []() -> std::unique_ptr<platform::DisplayList> {
        auto displays = platform::make_system_display_list();
        return displays ? std::move(*displays) : nullptr;
    };
    return backends;
}

} // namespace velmora::app
