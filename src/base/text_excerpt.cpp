#include "base/text_excerpt.hpp"

namespace velmora {

std::string_view excerpt_head(std::string_view text)
{
    if (text.size() <= excerpt_limit) return text;
    // A UTF-8 sequence is at most 4 bytes: step back over at most 3 continuation bytes, so bytes
    // that are not text at all still show their head.
    std::size_t end = excerpt_limit;
    for (int step = 0; step < 3 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80; ++step)
        --end;
    if ((static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) end = excerpt_limit;
    return text.substr(0, end);
}

std::string excerpt_tail(std::string_view text)
{
    if (text.size() <= excerpt_limit) return {};
    return "\xe2\x80\xa6 (" + std::to_string(text.size()) + " bytes)";
}

} // namespace velmora
