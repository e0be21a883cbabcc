#include "core/name_rules.hpp"

#include "base/utf8.hpp"

namespace velmora::core {

Result<std::string> checked_name(std::string_view name, std::string_view refusal)
{
    // The bridge hands over decoded JSON text, so ill-formed UTF-8 should never arrive; if it
    // does, it has no countable length and is refused like any other bad length.
    if (!is_valid_utf8(name)) return fail(refusal);
    const std::string_view trimmed = trim_white_space(name);
    const std::size_t characters = utf8_scalar_count(trimmed);
    if (characters == 0 || characters > max_name_characters) return fail(refusal);
    return std::string(trimmed);
}

} // namespace velmora::core
