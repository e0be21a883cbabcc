#include "model/group_name.hpp"

#include <array>
#include <string_view>

namespace velmora::model {

namespace {

constexpr std::array<std::string_view, 8> adjectives { "Quiet", "Velvet", "Northern", "Electric", "Soft",
    "Silver", "Lunar", "Bright" };
constexpr std::array<std::string_view, 8> nouns { "Orbit", "Relay", "Passage", "Loop", "Current", "Velmora",
    "Bridge", "Thread" };

} // namespace

std::string group_name_from_value(std::uint64_t value)
{
    std::string name(adjectives[value & 7]);
    name.push_back(' ');
    name.append(nouns[(value >> 3) & 7]);
    return name;
}

std::string random_group_name(RandomSource& random)
{
    return group_name_from_value(random_u64(random));
}

} // namespace velmora::model
