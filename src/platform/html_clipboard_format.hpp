#pragma once
// The "HTML Format" clipboard entry of Windows: a header of byte offsets, then a document whose
// fragment sits between StartFragment and EndFragment markers. Pure text work.

#include "base/error.hpp"

#include <string>
#include <string_view>

namespace velmora::platform {

// Wraps `fragment` (UTF-8) in a document with the markers and the header pointing at them.
std::string build_html_clipboard_format(std::string_view fragment);

// The fragment of an entry. Fails when the header lacks StartFragment or EndFragment, when an
// offset is not a number, or when the offsets do not lie within the data in order.
Result<std::string> parse_html_clipboard_format(std::string_view data);

} // namespace velmora::platform
