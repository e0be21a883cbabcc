#include "protocol/wire/msgpack_marker.hpp"

namespace velmora::protocol::msgpack {

std::string_view marker_name(std::uint8_t marker)
{
    if (marker <= positive_fixint_max) return "positive fixint";
    if (marker <= 0x8f) return "fixmap";
    if (marker <= 0x9f) return "fixarray";
    if (marker <= 0xbf) return "fixstr";
    if (marker >= 0xe0) return "negative fixint";
    switch (marker) {
    case nil:
        return "nil";
    case reserved:
        return "reserved marker 0xc1";
    case false_value:
        return "false";
    case true_value:
        return "true";
    case bin8:
        return "bin 8";
    case bin16:
        return "bin 16";
    case bin32:
        return "bin 32";
    case ext8:
        return "ext 8";
    case ext16:
        return "ext 16";
    case ext32:
        return "ext 32";
    case float32:
        return "float 32";
    case float64:
        return "float 64";
    case uint8:
        return "uint 8";
    case uint16:
        return "uint 16";
    case uint32:
        return "uint 32";
    case uint64:
        return "uint 64";
    case int8:
        return "int 8";
    case int16:
        return "int 16";
    case int32:
        return "int 32";
    case int64:
        return "int 64";
    case 0xd4:
        return "fixext 1";
    case 0xd5:
        return "fixext 2";
    case 0xd6:
        return "fixext 4";
    case 0xd7:
        return "fixext 8";
    case 0xd8:
        return "fixext 16";
    case str8:
        return "str 8";
    case str16:
        return "str 16";
    case str32:
        return "str 32";
    case array16:
        return "array 16";
    case array32:
        return "array 32";
    case map16:
        return "map 16";
    default:
        return "map 32";
    }
}

} // namespace velmora::protocol::msgpack
