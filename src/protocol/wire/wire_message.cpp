#include "protocol/wire/wire_message.hpp"

namespace velmora::protocol {

Result<std::vector<std::uint8_t>> encode_wire_message(const WireMessage& message)
{
    return encode_wire_value(message);
}

Result<void> encode_wire_message_into(const WireMessage& message, std::vector<std::uint8_t>& out)
{
    return encode_wire_value_into(message, out);
}

DecodeResult<WireMessage> decode_wire_message_detailed(
    std::span<const std::uint8_t> bytes, const WireLimits& limits)
{
    // The envelope is an enum value like any other: its one-entry map spends no nesting level,
    // so the body is the first container counted.
    return decode_wire_value<WireMessage>(bytes, limits);
}

Result<WireMessage> decode_wire_message(std::span<const std::uint8_t> bytes)
{
    return decode_wire_union<WireMessage>(bytes);
}

} // namespace velmora::protocol
