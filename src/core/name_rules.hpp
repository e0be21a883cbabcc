#pragma once
// Names the user gives the group and this computer: trimmed of Unicode white space at both
// ends, then 1 to 48 characters (scalar values, not bytes).

#include "base/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::size_t max_name_characters = 48;
inline constexpr std::string_view group_name_length_text = "Group names must contain 1 to 48 characters";
inline constexpr std::string_view device_name_length_text = "Computer names must contain 1 to 48 characters";

// The trimmed name, or `refusal` when it is empty, too long or not UTF-8.
[[nodiscard]] Result<std::string> checked_name(std::string_view name, std::string_view refusal);

} // namespace velmora::core
