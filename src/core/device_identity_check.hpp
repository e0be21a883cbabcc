#pragma once
// The one check for an identity that comes from outside: the key is the base64url text of 32
// bytes, not a low-order Curve25519 point, and the id is the one derived from it.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::core {

// False for a malformed or low-order key and for an id that does not match; no reason is given.
[[nodiscard]] bool validate_device_identity(std::string_view id, std::string_view public_key);

// Whether 32 key bytes, with the top bit of the last byte cleared, are one of the seven
// small-order encodings (the list libsodium refuses).
[[nodiscard]] bool is_low_order_key(std::span<const std::uint8_t, 32> key);

} // namespace velmora::core
