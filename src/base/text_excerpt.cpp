#include "base/text_excerpt.hpp"

#include <algorithm>

namespace velmora {

std::string_view excerpt_head(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    // A UTF-8 sequence is at most 4 bytes: step back over at most 3 continuation bytes, so bytes
    // that are not text at all still show their head.
    std::size_t end = limit;
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80; ++step)
        --end;
    if ((static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) end = limit;
    return text.substr(0, end);
}

std::string excerpt_tail(std::string_view text)
{
    if (text.size() <= excerpt_limit) return {};
    return "\xe2\x80\xa6 (" + std::to_string(text.size()) + " bytes)";
}

EscapedExcerpt escaped_excerpt(
    std::string_view text, const std::function<std::string(std::string_view)>& escape)
{
    std::string_view head = excerpt_head(text);
    std::string out = escape(head);
    // Each pass cuts the head in proportion to how far its escaped form overshoots; escaping
    // only grows a text, so a head of limit / growth bytes or fewer always fits.
    while (out.size() > excerpt_limit && !head.empty()) {
        const std::size_t shorter = std::max<std::size_t>(head.size() * excerpt_limit / out.size(), 1);
        head = excerpt_head(head, std::min(shorter, head.size() - 1));
        out = escape(head);
    }
    EscapedExcerpt excerpt { std::move(out), {} };
    if (head.size() < text.size()) excerpt.tail = "\xe2\x80\xa6 (" + std::to_string(text.size()) + " bytes)";
    return excerpt;
}

} // namespace velmora
