#include "app/desktop_input.hpp"

#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/video_leases.hpp"
#include "evtap/x11/x11_hook_backend.hpp"
#include "input/capture/hook_routing.hpp"
#include "input/cursor/cursor_hider.hpp"
#include "input/forward/forward_input_task.hpp"
#include "network/input_sending.hpp"
#include "platform/ddc_brightness.hpp"
#include "platform/display_list.hpp"
#include "platform/linux/ddcutil_bus.hpp"
#include "platform/linux/sysfs_backlight.hpp"
#include "platform/linux/x11_screen.hpp"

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

} // namespace

std::shared_ptr<input::InputService> make_desktop_input_service(const network::LanWiring& lan)
{
    auto backend = evtap::x11::make_x11_hook_backend();
    auto injection_displays = platform::make_system_display_list();
    auto core_displays = platform::make_system_display_list();
    if (!backend || !injection_displays || !core_displays) {
        VELMORA_WARN(log_targets::input, "keyboard and mouse sharing is unavailable on this desktop: {}",
            !backend                  ? backend.error()
                : !injection_displays ? injection_displays.error()
                                      : core_displays.error());
        return nullptr;
    }
    input::InputServiceParts parts;
    parts.backend = std::move(*backend);
    parts.injection_displays = std::move(*injection_displays);
    parts.core_displays = std::move(*core_displays);
    parts.cursor = std::make_unique<input::CursorHider>(
        input::CursorHiderBackend { {}, [] { return platform::x11::make_x11_cursor_visibility(); } });
    parts.brightness = make_desktop_brightness();
    if (auto pointer = platform::x11::make_x11_pointer_locator()) parts.pointer = std::move(*pointer);
    parts.leases.end_lease_on_input_return = core::end_lease_on_input_return;
    parts.leases.end_lease_on_physical_input = core::end_lease_on_physical_input;
    parts.leases.propose_remote_view = network::remote_view_proposer(lan.context);
    auto service = std::make_shared<input::InputService>(std::move(parts));
    // Without it every link ends at the first forwarded key or move it carries.
    lan.context->handlers = std::make_shared<input::InputLinkHandlers>(service);
    return service;
}

input::RunningCapture start_desktop_input_capture(const std::shared_ptr<core::AppCore>& core,
    std::shared_ptr<input::InputService> input, const network::LanWiring& lan)
{
    auto displays = platform::make_system_display_list();
    auto router = input::make_hook_router(input);
    auto forwarding = input::forwarding_starter(input, network::realtime_sender(lan.context));
    return input::start_input_capture(core,
        input::CaptureServices { std::move(input), displays ? std::move(*displays) : nullptr,
            std::move(router), std::move(forwarding) });
}

} // namespace velmora::app
