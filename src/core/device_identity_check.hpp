#pragma once
// The one check for an identity that comes from outside: the key is 32 bytes, not a
// low-order point, and the id is the one derived from it.

#include "base/error.hpp"
#include "model/group_records.hpp"

#include <string_view>

namespace velmora::core {

// "device public key must be 32 bytes"
Error device_key_length_error();

Result<void> validate_device_identity(std::string_view id, std::string_view public_key);

} // namespace velmora::core
