#include "model/input/keys.hpp"

#include <algorithm>
#include <utility>

namespace velmora::model {
namespace {

// Positions of the key names in byte order, so a name is found by binary search: the lookup
// runs for every key event a peer sends.
constexpr auto key_names_sorted = [] {
    std::array<std::uint8_t, key_variant_count> order {};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(), [](std::uint8_t left, std::uint8_t right) {
        return EnumDefinition<KeyName>::names[left] < EnumDefinition<KeyName>::names[right];
    });
    return order;
}();

std::string_view as_text(std::span<const std::uint8_t> bytes) noexcept
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

} // namespace

std::optional<KeyName> key_variant_index(std::string_view name) noexcept
{
    const auto& names = EnumDefinition<KeyName>::names;
    const auto found = std::lower_bound(key_names_sorted.begin(), key_names_sorted.end(), name,
        [&](std::uint8_t position, std::string_view wanted) { return names[position] < wanted; });
    if (found == key_names_sorted.end() || names[*found] != name) return std::nullopt;
    return static_cast<KeyName>(*found);
}

std::optional<KeyName> key_variant_index_bytes(std::span<const std::uint8_t> bytes) noexcept
{
    return key_variant_index(as_text(bytes));
}

std::optional<ButtonName> button_variant_index(std::string_view name) noexcept
{
    const auto& names = EnumDefinition<ButtonName>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<ButtonName>(i);
    }
    return std::nullopt;
}

std::optional<ButtonName> button_variant_index_bytes(std::span<const std::uint8_t> bytes) noexcept
{
    return button_variant_index(as_text(bytes));
}

} // namespace velmora::model
