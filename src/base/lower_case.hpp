#pragma once
// Full Unicode lower-casing from a table generated at build time, so names sort the same on
// every platform whatever the system's own Unicode data says.

#include <string>
#include <string_view>

namespace velmora {

// Each scalar value replaced by its full lower-case mapping (one to three scalars, "İ" becomes
// "i̇"); every scalar maps on its own, without context rules. Bytes that are not well-formed
// UTF-8 are copied as they are.
std::string unicode_lower(std::string_view text);
void append_unicode_lower(std::string& out, std::string_view text);

// The Unicode version the table was made from.
std::string_view unicode_lower_version();

} // namespace velmora
