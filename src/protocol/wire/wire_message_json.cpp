#include "protocol/wire/wire_message_json.hpp"

#include "protocol/wire/wire_json.hpp"
#include "protocol/wire/wire_message.hpp"

namespace velmora::protocol {

DecodeResult<std::string> wire_message_to_json_text(std::span<const std::uint8_t> bytes)
{
    std::string text;
    auto written = write_wire_message_json_text(bytes, [&](std::string_view piece) { text += piece; });
    if (!written) return std::unexpected(std::move(written.error()));
    return text;
}

DecodeResult<void> write_wire_message_json_text(
    std::span<const std::uint8_t> bytes, const std::function<void(std::string_view)>& out)
{
    auto message = decode_wire_message_detailed(bytes);
    if (!message) return std::unexpected(message.error());
    // The view is the canonical form's: stream those bytes instead of building the tree.
    auto canonical = encode_wire_message(*message);
    if (!canonical)
        return std::unexpected(DecodeError { DecodeErrorKind::InvalidValue, canonical.error().chain_text() });
    if (auto written = write_msgpack_as_json_text(*canonical, out); !written)
        return std::unexpected(DecodeError { DecodeErrorKind::InvalidValue, written.error().chain_text() });
    return {};
}

Result<std::vector<std::uint8_t>> wire_message_from_json_text(std::string_view text)
{
    // Turning the view into MessagePack recurses over its nesting: refuse what the reader would
    // refuse anyway before it can exhaust the stack. The message map is one of the levels.
    if (json_text_nesting(text) >= WireLimits {}.nesting_budget)
        return fail(Error(decode_text::depth_limit()).context("the JSON does not describe a message"));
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
