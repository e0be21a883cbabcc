#include "platform/sim/sim_displays.hpp"

#include <charconv>
#include <fmt/format.h>

namespace velmora::platform::sim {
namespace {

constexpr std::uint32_t largest_side = 65535;

Result<std::uint32_t> parse_side(std::string_view text, std::string_view whole)
{
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value == 0
        || value > largest_side)
        return fail_format("invalid display size `{}`, expected WIDTHxHEIGHT", whole);
    return value;
}

} // namespace

SimDisplays::SimDisplays()
    : m_sizes { DisplaySize { 1920, 1080 } }
{
}

SimDisplays::SimDisplays(std::vector<DisplaySize> sizes)
    : m_sizes(std::move(sizes))
{
}

std::vector<model::DisplayInfo> SimDisplays::list_local_displays() const
{
    if (m_sizes.empty()) return { model::fallback_display() };
    std::vector<model::DisplayInfo> displays;
    for (std::size_t i = 0; i < m_sizes.size(); ++i) {
        model::DisplayInfo display;
        display.id = fmt::format("display-{}", i + 1);
        display.name = fmt::format("Simulated display {}", i + 1);
        display.offsetX = static_cast<std::int32_t>(i);
        display.width = m_sizes[i].width;
        display.height = m_sizes[i].height;
        display.primary = i == 0;
        displays.push_back(std::move(display));
    }
    return displays;
}

Result<std::vector<DisplaySize>> parse_display_sizes(std::string_view text)
{
    std::vector<DisplaySize> sizes;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        std::size_t cross = item.find('x');
        if (cross == std::string_view::npos)
            return fail_format("invalid display size `{}`, expected WIDTHxHEIGHT", item);
        auto width = parse_side(item.substr(0, cross), item);
        if (!width) return fail(std::move(width.error()));
        auto height = parse_side(item.substr(cross + 1), item);
        if (!height) return fail(std::move(height.error()));
        sizes.push_back({ *width, *height });
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return sizes;
}

} // namespace velmora::platform::sim
