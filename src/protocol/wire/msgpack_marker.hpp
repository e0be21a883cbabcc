#pragma once
// The first byte of every MessagePack item and what it says about the item.

#include <cstdint>
#include <string_view>

namespace velmora::protocol::msgpack {

inline constexpr std::uint8_t nil = 0xc0;
inline constexpr std::uint8_t reserved = 0xc1;
inline constexpr std::uint8_t false_value = 0xc2;
inline constexpr std::uint8_t true_value = 0xc3;
inline constexpr std::uint8_t bin8 = 0xc4;
inline constexpr std::uint8_t bin16 = 0xc5;
inline constexpr std::uint8_t bin32 = 0xc6;
inline constexpr std::uint8_t ext8 = 0xc7;
inline constexpr std::uint8_t ext16 = 0xc8;
inline constexpr std::uint8_t ext32 = 0xc9;
inline constexpr std::uint8_t float32 = 0xca;
inline constexpr std::uint8_t float64 = 0xcb;
inline constexpr std::uint8_t uint8 = 0xcc;
inline constexpr std::uint8_t uint16 = 0xcd;
inline constexpr std::uint8_t uint32 = 0xce;
inline constexpr std::uint8_t uint64 = 0xcf;
inline constexpr std::uint8_t int8 = 0xd0;
inline constexpr std::uint8_t int16 = 0xd1;
inline constexpr std::uint8_t int32 = 0xd2;
inline constexpr std::uint8_t int64 = 0xd3;
inline constexpr std::uint8_t fixext1 = 0xd4;
inline constexpr std::uint8_t fixext16 = 0xd8;
inline constexpr std::uint8_t str8 = 0xd9;
inline constexpr std::uint8_t str16 = 0xda;
inline constexpr std::uint8_t str32 = 0xdb;
inline constexpr std::uint8_t array16 = 0xdc;
inline constexpr std::uint8_t array32 = 0xdd;
inline constexpr std::uint8_t map16 = 0xde;
inline constexpr std::uint8_t map32 = 0xdf;

inline constexpr std::uint8_t fixmap_base = 0x80;
inline constexpr std::uint8_t fixarray_base = 0x90;
inline constexpr std::uint8_t fixstr_base = 0xa0;

inline constexpr std::uint8_t positive_fixint_max = 0x7f;
inline constexpr std::uint8_t fixmap_max_count = 15;
inline constexpr std::uint8_t fixarray_max_count = 15;
inline constexpr std::uint8_t fixstr_max_length = 31;

// The family of an item, as far as its first byte tells.
enum class Family : std::uint8_t {
    Nil,
    Boolean,
    Unsigned, // positive fixint, uint 8 .. uint 64
    Signed, // negative fixint, int 8 .. int 64
    Float32,
    Float64,
    Str,
    Bin,
    Array,
    Map,
    Ext,
    Reserved, // 0xc1
};

constexpr Family family_of(std::uint8_t marker)
{
    if (marker <= positive_fixint_max) return Family::Unsigned;
    if (marker <= 0x8f) return Family::Map;
    if (marker <= 0x9f) return Family::Array;
    if (marker <= 0xbf) return Family::Str;
    if (marker >= 0xe0) return Family::Signed;
    switch (marker) {
    case nil:
        return Family::Nil;
    case reserved:
        return Family::Reserved;
    case false_value:
    case true_value:
        return Family::Boolean;
    case bin8:
    case bin16:
    case bin32:
        return Family::Bin;
    case ext8:
    case ext16:
    case ext32:
        return Family::Ext;
    case float32:
        return Family::Float32;
    case float64:
        return Family::Float64;
    case uint8:
    case uint16:
    case uint32:
    case uint64:
        return Family::Unsigned;
    case int8:
    case int16:
    case int32:
    case int64:
        return Family::Signed;
    case str8:
    case str16:
    case str32:
        return Family::Str;
    case array16:
    case array32:
        return Family::Array;
    case map16:
    case map32:
        return Family::Map;
    default:
        return Family::Ext; // fixext 1 .. fixext 16
    }
}

// Scalars are complete in their first byte and a fixed payload.
constexpr bool is_scalar(Family family)
{
    return family <= Family::Float64;
}

// Bytes of payload that follow the marker of a scalar (0, 1, 2, 4 or 8).
constexpr unsigned scalar_payload_size(std::uint8_t marker)
{
    switch (marker) {
    case uint8:
    case int8:
        return 1;
    case uint16:
    case int16:
        return 2;
    case uint32:
    case int32:
    case float32:
        return 4;
    case uint64:
    case int64:
    case float64:
        return 8;
    default:
        return 0;
    }
}

// The format's name, as error messages show it ("fixstr", "uint 16", "fixext 4" ...).
std::string_view marker_name(std::uint8_t marker);

} // namespace velmora::protocol::msgpack
