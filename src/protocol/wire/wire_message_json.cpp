#include "protocol/wire/wire_message_json.hpp"

#include "protocol/wire/wire_json.hpp"
#include "protocol/wire/wire_message.hpp"

namespace velmora::protocol {

DecodeResult<std::string> wire_message_to_json_text(std::span<const std::uint8_t> bytes)
{
    auto message = decode_wire_message_detailed(bytes);
    if (!message) return std::unexpected(message.error());
    return to_wire_json(*message).dump(2, ' ', false, WireJson::error_handler_t::replace);
}

Result<std::vector<std::uint8_t>> wire_message_from_json_text(std::string_view text)
{
    const WireJson json = WireJson::parse(text, nullptr, false);
    if (json.is_discarded()) return fail("the input is not valid JSON");
    MsgpackWriter writer;
    write_json_as_msgpack(writer, json);
    if (!writer.ok()) return fail("the input is too large for a MessagePack length");
    auto message = decode_wire_message(writer.bytes());
    if (!message) return fail(std::move(message.error()).context("the JSON does not describe a message"));
    return encode_wire_message(*message);
}

} // namespace velmora::protocol
