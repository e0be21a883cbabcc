#include "app/system_backends.hpp"

#include "input/displays/monitor_displays.hpp"
#include "platform/clipboard.hpp"
#include "platform/data_protection.hpp"
#include "platform/display_list.hpp"
#include "platform/file_lock.hpp"
#include "platform/host_name.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/system_file_operations.hpp"

namespace velmora::app {

Backends system_backends(std::string name, const BackendOptions& options)
{
    Backends backends;
    backends.name = std::move(name);
    backends.files = platform::make_system_file_operations();
    backends.protector = options.secrets == SecretStore::Plain ? platform::make_plain_data_protector()
                                                               : platform::make_user_data_protector();
    backends.locker = platform::make_system_file_locker();
    backends.host_name = std::make_unique<platform::SystemHostName>();
    // The simulated desktop too: discovery runs against the system's daemon (in a test's
    // namespace, its own avahi-daemon).
    backends.make_daemon = platform::make_system_mdns_daemon;
    return backends;
}

Result<Backends> desktop_backends(std::string name, const BackendOptions& options,
    ScreenCaptureFactory make_screen, InputPartsFactory input_parts)
{
    auto monitors = platform::make_system_display_list();
    if (!monitors)
        return fail(Error::wrap("could not list this computer's monitors", std::move(monitors.error())));
    Backends backends = system_backends(std::move(name), options);
    backends.monitors = std::move(*monitors);
    backends.displays = std::make_unique<input::MonitorDisplays>(*backends.monitors);
    if (auto clipboard = platform::make_system_clipboard()) {
        backends.clipboard = std::move(*clipboard);
    } else {
        backends.clipboard = platform::make_unavailable_clipboard(clipboard.error());
        backends.clipboard_error = std::move(clipboard.error());
    }
    if (auto screen = make_screen())
        backends.screen = std::move(*screen);
    else
        backends.screen_error = std::move(screen.error());
    backends.input_parts = std::move(input_parts);
    backends.make_display_list = []() -> std::unique_ptr<platform::DisplayList> {
        auto displays = platform::make_system_display_list();
        return displays ? std::move(*displays) : nullptr;
    };
    return backends;
}

} // namespace velmora::app
