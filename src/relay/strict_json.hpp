#pragma once
// The reading rules of the relay's JSON messages, on top of the records' strict reader: exactly
// one value and only white space after it, nesting at most 128 deep wherever it is (skipped
// values included), and no key given twice at the top, known or not.

#include "base/error.hpp"
#include "model/json/json_codec.hpp"
#include "relay/relay_constants.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::relay {

inline constexpr model::JsonReaderOptions relay_json_options {
    .nesting_limit = json_nesting_limit,
    .limit_skipped_nesting = true,
};

struct RelayJsonScan {
    // The "type" entry of the object form or the first element of the array form, when it is a
    // string.
    std::optional<std::string> type;
};

// A first pass over a whole message. With `kinds`, the message is a tagged control: its "type"
// must be a string naming one of them and must be present.
Result<RelayJsonScan> scan_relay_json(std::string_view text, std::span<const std::string_view> kinds = {});

// The record read by the rules above.
template <model::JsonReadable T> Result<T> read_relay_json(std::string_view text)
{
    auto scan = scan_relay_json(text);
    if (!scan) return fail(scan.error());
    return model::read_json_document<T>(text, relay_json_options);
}

} // namespace velmora::relay
