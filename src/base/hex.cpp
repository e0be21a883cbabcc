#include "base/hex.hpp"

namespace velmora {

void to_lower_hex(std::span<const std::uint8_t> bytes, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    to_lower_hex(bytes, out);
    return out;
}

} // namespace velmora
