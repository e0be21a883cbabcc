#include "platform/linux/sysfs_backlight.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::platform {
namespace {

std::optional<std::string> read_line(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<std::uint32_t> read_number(const std::filesystem::path& path)
{
    auto line = read_line(path);
    if (!line) return std::nullopt;
    std::uint32_t value = 0;
    const auto* end = line->data() + line->size();
    auto [at, error] = std::from_chars(line->data(), end, value);
    if (error != std::errc {} || at == line->data()) return std::nullopt;
    return value;
}

// Firmware interfaces know the panel best, raw registers least.
int type_rank(const std::optional<std::string>& type)
{
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

class SysfsBacklight final : public BrightnessControl {
public:
    explicit SysfsBacklight(std::filesystem::path root)
        : m_root(std::move(root))
    {
    }

    Result<void> step_brightness(std::string_view monitor_id, bool up) override
    {
        if (!is_built_in_panel(monitor_id))
            return fail("the selected display does not expose DDC brightness control");
        auto device = chosen_device();
        if (!device)
            return fail("the selected internal display does not expose backlight brightness control");
        const std::string name = device->filename().string();
        const auto maximum = read_number(*device / "max_brightness");
        const auto current = read_number(*device / "brightness");
        if (!maximum || !current) return fail_format("the backlight {} could not be read", name);
        const auto value = ranged_brightness_step(0, std::min(*current, *maximum), *maximum, up);
        if (!value) return fail_format("the backlight {} has no brightness range", name);
        std::ofstream out(*device / "brightness");
        out << *value << '\n';
        out.flush();
        if (!out) return fail_format("the system refused the brightness change of the backlight {}", name);
        return {};
    }

private:
    std::optional<std::filesystem::path> chosen_device() const
    {
        std::error_code error;
        std::vector<std::filesystem::path> devices;
        for (const auto& entry : std::filesystem::directory_iterator(m_root, error))
            if (std::filesystem::exists(entry.path() / "max_brightness", error))
                devices.push_back(entry.path());
        if (devices.empty()) return std::nullopt;
        std::sort(devices.begin(), devices.end());
        return *std::min_element(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
            return type_rank(read_line(a / "type")) < type_rank(read_line(b / "type"));
        });
    }

    std::filesystem::path m_root;
};

} // namespace

bool is_built_in_panel(std::string_view monitor_name)
{
    constexpr std::array<std::string_view, 3> prefixes { "eDP", "LVDS", "DSI" };
    return std::any_of(
        prefixes.begin(), prefixes.end(), [&](std::string_view p) { return monitor_name.starts_with(p); });
}

std::unique_ptr<BrightnessControl> make_sysfs_backlight(std::filesystem::path root)
{
    return std::make_unique<SysfsBacklight>(std::move(root));
}

} // namespace velmora::platform
