#include "core/device_identity_check.hpp"

#include "base/base64.hpp"
#include "model/device_key.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora::core {

namespace {

using KeyBytes = std::array<std::uint8_t, 32>;

constexpr KeyBytes repeated_tail(std::uint8_t first, std::uint8_t middle, std::uint8_t last)
{
    KeyBytes key {};
    key.fill(middle);
    key.front() = first;
    key.back() = last;
    return key;
}

// Compared with the top bit of the last byte cleared, so each also stands for its variant.
constexpr std::array<KeyBytes, 7> low_order_keys {
    KeyBytes {}, repeated_tail(0x01, 0x00, 0x00),
    KeyBytes { 0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
        0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00 },
    KeyBytes { 0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1, 0x55, 0x9c, 0x83, 0xef, 0x5b,
        0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c, 0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57 },
    repeated_tail(0xec, 0xff, 0x7f), // p - 1
    repeated_tail(0xed, 0xff, 0x7f), // p
    repeated_tail(0xee, 0xff, 0x7f), // p + 1
};

} // namespace

bool is_low_order_key(std::span<const std::uint8_t, 32> key)
{
    KeyBytes cleared;
    std::copy(key.begin(), key.end(), cleared.begin());
    cleared.back() &= 0x7f;
    return std::find(low_order_keys.begin(), low_order_keys.end(), cleared) != low_order_keys.end();
}

bool validate_device_identity(std::string_view id, std::string_view public_key)
{
    KeyBytes bytes;
    if (!base64url_decode_exact(public_key, bytes)) return false;
    if (is_low_order_key(bytes)) return false;
    // The id covers the key as sent, top bit included.
    const model::DeviceIdChars derived = model::device_id_chars_from_public_key(bytes);
    return std::string_view(derived.data(), derived.size()) == id;
}

} // namespace velmora::core
