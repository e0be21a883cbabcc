#include "platform/brightness_control.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace velmora::platform {
namespace {

bool qualifies(std::uint8_t level, std::uint8_t current, bool up)
{
    return level <= 100 && (up ? level > current : level < current);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::optional<std::uint32_t> ranged_brightness_step(
    std::uint32_t minimum, std::uint32_t current, std::uint32_t maximum, bool up)
{
    if (maximum <= minimum) return std::nullopt;
    const std::uint32_t range = maximum - minimum;
    const std::uint32_t step = std::max<std::uint32_t>(range / 10 + (range % 10 != 0 ? 1 : 0), 1);
    if (up) {
        const std::uint32_t raised = current > std::numeric_limits<std::uint32_t>::max() - step
            ? std::numeric_limits<std::uint32_t>::max()
            : current + step;
        return std::min(maximum, raised);
    }
    const std::uint32_t lowered = current < step ? 0 : current - step;
    return std::max(minimum, lowered);
}

std::uint8_t nearest_brightness_level(
    std::span<const std::uint8_t> remaining, std::uint8_t current, bool up, int target, std::uint8_t best)
{
    for (std::uint8_t level : remaining) {
        if (qualifies(level, current, up) && std::abs(level - target) < std::abs(best - target)) best = level;
    }
    return best;
}

std::optional<std::uint8_t> panel_brightness_level(
    std::span<const std::uint8_t> levels, std::uint8_t current, bool up)
{
    const int base = std::min<int>(current, 100);
    const int target = up ? std::min(base, 90) + 10 : (base < 10 ? 0 : base - 10);
    const auto first = std::find_if(
        levels.begin(), levels.end(), [&](std::uint8_t level) { return qualifies(level, current, up); });
    if (first == levels.end()) return std::nullopt;
    return nearest_brightness_level(
        std::span<const std::uint8_t>(first + 1, levels.end()), current, up, target, *first);
}

std::optional<std::string> normalize_display_path(std::string_view text)
{
    while (!text.empty() && text.front() == '\0')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    if (text.starts_with("\\\\?\\")) text.remove_prefix(4);

    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\\' || c == '#') {
            if (!part.empty()) parts.push_back(std::exchange(part, {}));
            continue;
        }
        part.push_back(ascii_upper(c));
    }
    if (!part.empty()) parts.push_back(std::move(part));
    if (parts.size() > 3) parts.resize(3);
    if (parts.size() != 3 || parts[0] != "DISPLAY") return std::nullopt;
    if (parts[2].ends_with("_0")) parts[2].resize(parts[2].size() - 2);
    return parts[0] + "\\" + parts[1] + "\\" + parts[2];
}

namespace {

// The only index of `names` whose key equals `key`; none when no name or several share it.
std::optional<std::size_t> only_with_key(std::span<const std::string> names, const std::string& key)
{
    std::optional<std::size_t> found;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (normalize_display_path(names[index]) != key) continue;
        if (found) return std::nullopt;
        found = index;
    }
    return found;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return ascii_upper(x) == ascii_upper(y);
    });
}

} // namespace

Result<std::size_t> choose_panel_instance(
    std::span<const std::string> instance_names, const std::optional<std::string>& device_path)
{
    if (instance_names.empty())
        return fail("the selected internal display does not expose WMI brightness control");
    if (device_path) {
        if (const auto key = normalize_display_path(*device_path)) {
            if (const auto found = only_with_key(instance_names, *key)) return *found;
        }
    }
    if (instance_names.size() == 1) return 0;
    return fail("Windows exposed multiple integrated brightness devices but none uniquely matched the "
                "selected display");
}

Result<std::size_t> choose_panel_setter(
    std::span<const std::string> setter_names, std::string_view instance_name)
{
    for (std::size_t index = 0; index < setter_names.size(); ++index) {
        if (equal_ignoring_ascii_case(setter_names[index], instance_name)) return index;
    }
    if (const auto key = normalize_display_path(instance_name)) {
        if (const auto found = only_with_key(setter_names, *key)) return *found;
    }
    return fail("Windows did not expose a setter for this display");
}

} // namespace velmora::platform
