#pragma once
// The first step of every group command: nothing changes while the system permissions are
// incomplete.

#include "base/error.hpp"
#include "core/process_flags.hpp"

#include <string_view>

namespace velmora::core {

inline constexpr std::string_view permissions_incomplete_text
    = "Complete system permissions before using Velmora";

inline Result<void> require_permissions(const ProcessFlags& flags)
{
    if (!flags.permissions_complete()) return fail(permissions_incomplete_text);
    return {};
}

} // namespace velmora::core
