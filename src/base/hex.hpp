#pragma once
// Lower-case hexadecimal text of byte sequences (device ids, fingerprints, logs).

#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// Appends two lower-case hex digits per byte to `out`.
void to_lower_hex(std::span<const std::uint8_t> bytes, std::string& out);

std::string to_lower_hex(std::span<const std::uint8_t> bytes);

} // namespace velmora
