#include "shell/shell_config.hpp"

#include "base/version.hpp"
#include "shell/assets/embedded_assets.hpp"

#include <cmath>

namespace velmora::shell {

platform::WindowAttributes main_window_attributes()
{
    platform::WindowAttributes attributes;
    attributes.label = std::string(main_window_label);
    attributes.page = "index.html";
    attributes.title = std::string(product_name);
    attributes.inner_size = { 760, 520 };
    attributes.minimum_inner_size = platform::LogicalSize { 640, 460 };
    attributes.visible = true;
    // A minute in the tray: the page's process goes and comes back with the window.
    attributes.release_page_when_hidden_for = std::chrono::minutes(1);
    return attributes;
}

namespace {

// A ring in the front end's accent colour on a transparent ground, drawn with soft edges.
std::vector<std::uint8_t> tray_image(int size)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    const double centre = (size - 1) / 2.0;
    const double outer = size * 0.44;
    const double inner = size * 0.24;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double distance = std::hypot(x - centre, y - centre);
            const double coverage
                = std::clamp(outer - distance + 0.5, 0.0, 1.0) * std::clamp(distance - inner + 0.5, 0.0, 1.0);
            std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            pixel[0] = 0x6c;
            pixel[1] = 0x8c;
            pixel[2] = 0xff;
            pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
        }
    }
    return rgba;
}

} // namespace

platform::TrayIcon tray_icon()
{
    platform::TrayIcon icon;
    icon.id = "velmora";
    icon.tooltip = std::string(product_name);
    icon.size = 32;
    icon.rgba = tray_image(icon.size);
    icon.menu = {
        { std::string(tray_open_item), "Open Velmora" },
        { "", "" },
        { std::string(tray_exit_item), "Exit Velmora" },
    };
    return icon;
}

platform::AssetLookup embedded_asset_lookup()
{
    return [](std::string_view path) -> std::optional<platform::HostAsset> {
        const auto asset = find_embedded_asset(path);
        if (!asset) return std::nullopt;
        return platform::HostAsset { asset->mime_type, asset->content };
    };
}

platform::AutostartEntry autostart_entry(std::string program_path)
{
    return { "velmora", std::string(product_name), std::string(product_description), std::move(program_path),
        { std::string(minimized_flag) } };
}

} // namespace velmora::shell
