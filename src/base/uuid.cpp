#include "base/uuid.hpp"

#include "base/hex.hpp"

namespace velmora {

namespace {
constexpr std::array<std::size_t, 4> hyphen_positions { 8, 13, 18, 23 };
}

UuidBytes new_uuid_v4_bytes(RandomSource& random)
{
    UuidBytes bytes = random_bytes<16>(random);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return bytes;
}

std::string uuid_text(const UuidBytes& bytes)
{
    std::string hex = to_lower_hex(bytes);
    std::string text;
    text.reserve(36);
    text.append(hex, 0, 8).append("-").append(hex, 8, 4).append("-").append(hex, 12, 4).append("-");
    text.append(hex, 16, 4).append("-").append(hex, 20, 12);
    return text;
}

std::string new_uuid_v4(RandomSource& random)
{
    return uuid_text(new_uuid_v4_bytes(random));
}

std::optional<UuidBytes> parse_uuid(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    UuidBytes bytes {};
    std::size_t out = 0;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen_here = i == hyphen_positions[0] || i == hyphen_positions[1] || i == hyphen_positions[2]
            || i == hyphen_positions[3];
        if (hyphen_here) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int value = nibble(text[i]);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes[out++] = static_cast<std::uint8_t>((high << 4) | value);
            high = -1;
        }
    }
    return bytes;
}

} // namespace velmora
