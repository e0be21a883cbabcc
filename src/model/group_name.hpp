#pragma once
// Generated names for new groups: one of 8 adjectives and one of 8 nouns.

#include "base/random.hpp"

#include <cstdint>
#include <string>

namespace velmora::model {

// The adjective at index (v AND 7), a space, the noun at index ((v >> 3) AND 7). Higher bits play
// no part. v = 13 gives "Silver Relay".
std::string group_name_from_value(std::uint64_t value);

// From one uniformly random 64-bit value drawn from `random`. Names repeat; nothing prevents it.
std::string random_group_name(RandomSource& random = system_random());

} // namespace velmora::model
