#include "base/lower_case.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora {
namespace {

struct LowerCaseEntry {
    char32_t scalar;
    std::uint8_t length;
    std::array<char32_t, 3> lower;
};

#include "lower_case_table.inc"

static_assert(std::ranges::is_sorted(lower_case_entries, {}, &LowerCaseEntry::scalar));

} // namespace

void append_unicode_lower(std::string& out, std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : text[offset]);
            ++offset;
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence_at(text, offset);
        if (!sequence.well_formed()) {
            out.push_back(text[offset]);
            ++offset;
            continue;
        }
        const auto found
            = std::ranges::lower_bound(lower_case_entries, sequence.scalar, {}, &LowerCaseEntry::scalar);
        if (found != lower_case_entries.end() && found->scalar == sequence.scalar) {
            for (std::size_t i = 0; i < found->length; ++i)
                append_utf8(out, found->lower[i]);
        } else {
            out.append(text.substr(offset, sequence.length));
        }
        offset += sequence.length;
    }
}

std::string unicode_lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_unicode_lower(out, text);
    return out;
}

std::string_view unicode_lower_version()
{
    return lower_case_unicode_version;
}

} // namespace velmora
