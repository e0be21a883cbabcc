#pragma once
// Whole messages to and from their readable JSON view, for developer tools.

#include "base/error.hpp"
#include "protocol/wire/decode_error.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol {

// The JSON view of one message (indented by two spaces), or the decoder's error. Bytes after
// the message are not looked at, as on a link.
DecodeResult<std::string> wire_message_to_json_text(std::span<const std::uint8_t> bytes);

// The same view handed to `out` in pieces as it is written: a message of many megabytes of
// bytes is never held as a JSON tree. Nothing is handed over when the message does not decode.
DecodeResult<void> write_wire_message_json_text(
    std::span<const std::uint8_t> bytes, const std::function<void(std::string_view)>& out);

// The canonical bytes of the message a JSON view describes. The view is turned into
// MessagePack as it stands (keys in any order, numbers by their JSON kind) and then read by the
// message reader, so what it refuses is refused in the reader's own words. A view nesting
// deeper than the reader's depth limit is refused before it is parsed.
Result<std::vector<std::uint8_t>> wire_message_from_json_text(std::string_view text);

} // namespace velmora::protocol
