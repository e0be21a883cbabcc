#pragma once
// Whole messages to and from their readable JSON view, for developer tools.

#include "base/error.hpp"
#include "protocol/wire/decode_error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol {

// The JSON view of one message (indented by two spaces), or the decoder's error. Bytes after
// the message are not looked at, as on a link.
DecodeResult<std::string> wire_message_to_json_text(std::span<const std::uint8_t> bytes);

// The canonical bytes of the message a JSON view describes. The view is turned into
// MessagePack as it stands (keys in any order, numbers by their JSON kind) and then read by the
// message reader, so what it refuses is refused in the reader's own words.
Result<std::vector<std::uint8_t>> wire_message_from_json_text(std::string_view text);

} // namespace velmora::protocol
