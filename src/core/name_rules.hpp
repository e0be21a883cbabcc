#pragma once
// Names the user gives the group and this computer: trimmed of Unicode white space at both
// ends, then 1 to 48 characters (scalar values, not bytes). Names other computers send are held
// to the same rules where they are shown.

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

// A name another computer sent, as it may be shown: each control character becomes a blank and
// each ill-formed byte U+FFFD, white space is trimmed from both ends and the rest cut to 48
// characters. Empty when nothing is left.
[[nodiscard]] std::string shown_name(std::string_view name);

// `shown_name`, or `device_id`'s first eight characters when nothing is left.
[[nodiscard]] std::string shown_name_or_short_id(std::string_view name, std::string_view device_id);

} // namespace velmora::core
