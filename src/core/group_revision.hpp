#pragma once
// The group's change counter. Revisions travel as JSON numbers, so they stay within the range a
// double holds exactly.

#include <cstdint>

namespace velmora::core {

inline constexpr std::uint64_t max_group_revision = (std::uint64_t { 1 } << 53) - 1;

// revision + 1, never above max_group_revision (a revision already above it comes back down).
constexpr std::uint64_t raised_revision(std::uint64_t revision)
{
    return revision >= max_group_revision ? max_group_revision : revision + 1;
}

} // namespace velmora::core
