#pragma once
// UUID text in the four forms a standard parser takes: 32 hex digits, the hyphenated form, the
// hyphenated form in braces and behind "urn:uuid:", hex digits in either case. The relay's ids
// arrive in any of them; ours are always written hyphenated in lower case (base/uuid.hpp).

#include "base/error.hpp"
#include "base/uuid.hpp"

#include <string_view>

namespace velmora::relay {

Result<UuidBytes> parse_uuid_any_form(std::string_view text);

} // namespace velmora::relay
