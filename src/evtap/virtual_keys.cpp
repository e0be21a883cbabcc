#include "evtap/virtual_keys.hpp"

namespace velmora::evtap {
namespace {

// Key for each of the 256 virtual-key codes, built once from the two tables above.
constexpr auto keys_by_virtual_code = [] {
    std::array<Key, 256> keys {};
    for (std::size_t code = 0; code < keys.size(); ++code)
        keys[code] = Key::unknown(static_cast<std::uint32_t>(code));
    for (std::size_t i = 0; i < private_key_virtual_codes.size(); ++i) {
        if (private_key_virtual_codes[i] != 0)
            keys[private_key_virtual_codes[i]]
                = Key::unknown(private_key::first + static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < named_key_virtual_codes.size(); ++i) {
        if (named_key_virtual_codes[i] != 0) keys[named_key_virtual_codes[i]] = Key(static_cast<KeyName>(i));
    }
    return keys;
}();

} // namespace

Key virtual_code_to_key(std::uint16_t code) noexcept
{
    if (code < keys_by_virtual_code.size()) return keys_by_virtual_code[code];
    return Key::unknown(code);
}

std::optional<std::uint16_t> key_to_virtual_code(Key key) noexcept
{
    if (!key.is_unknown()) {
        const std::uint16_t code = named_key_virtual_codes[key.variant_index()];
        if (code == 0) return std::nullopt;
        return code;
    }
    const std::uint32_t code = key.code();
    if (is_private_key_code(code)) {
        const std::uint16_t virtual_code = private_key_virtual_codes[code - private_key::first];
        if (virtual_code == 0) return std::nullopt;
        return virtual_code;
    }
    if (code >= 0x10000) return std::nullopt;
    return static_cast<std::uint16_t>(code);
}

} // namespace velmora::evtap
