#include "app/sim_backends.hpp"

#include "app/system_backends.hpp"
#include "platform/sim/sim_screen_capture.hpp"

#include <cstdint>

namespace velmora::app {

Result<Backends> create_sim_backends(const BackendOptions& options)
{
    Backends backends = system_backends("simulated", options);
    backends.displays = std::make_unique<platform::sim::SimDisplays>(options.simulated_displays);
    backends.simulated_clipboard = std::make_shared<platform::SimClipboard>();
    backends.clipboard = backends.simulated_clipboard;
    // The simulated displays side by side, each one still grey picture.
    auto screen = std::make_shared<platform::SimScreenCapture>();
    std::vector<platform::CaptureDisplay> displays;
    std::int32_t x = 0;
    for (std::uint32_t i = 0; i < options.simulated_displays.size(); ++i) {
        const auto size = options.simulated_displays[i];
        displays.push_back({ i + 1, x, 0, size.width, size.height, i == 0 });
        screen->set_picture(i + 1,
            platform::RgbaImage { size.width, size.height,
                std::vector<std::uint8_t>(std::size_t(size.width) * size.height * 4, 128) });
        x += static_cast<std::int32_t>(size.width);
    }
    screen->set_displays(std::move(displays));
    backends.screen = std::move(screen);
    return backends;
}

} // namespace velmora::app
