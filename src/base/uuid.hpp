#pragma once
// Random (version 4) UUIDs.

#include "base/random.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using UuidBytes = std::array<std::uint8_t, 16>;

// 16 random bytes with the version (4) and variant (10xx) bits set.
UuidBytes new_uuid_v4_bytes(RandomSource& random);

// 36 characters: lower-case hex digits in groups 8-4-4-4-12 joined by '-'.
std::string uuid_text(const UuidBytes& bytes);

// A new version-4 UUID as text.
std::string new_uuid_v4(RandomSource& random);

// Reads the 36-character hyphenated form (either letter case); nullopt for anything else.
std::optional<UuidBytes> parse_uuid(std::string_view text);

} // namespace velmora
