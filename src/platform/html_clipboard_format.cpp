#include "platform/html_clipboard_format.hpp"

#include <charconv>
#include <fmt/format.h>
#include <optional>

namespace velmora::platform {

namespace {

constexpr std::string_view document_start = "<html><body>\r\n<!--StartFragment-->";
constexpr std::string_view document_end = "<!--EndFragment-->\r\n</body></html>";
// Ten digits each, so the header's length does not depend on the offsets it holds.
constexpr std::string_view header_pattern
    = "Version:0.9\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\nEndFragment:{:010}\r\n";

std::optional<std::int64_t> header_value(std::string_view header, std::string_view key)
{
    std::size_t position = 0;
    while (position < header.size()) {
        std::size_t end = header.find('\n', position);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = end + 1;
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            std::string_view digits = line.substr(key.size() + 1);
            std::int64_t value = 0;
            auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc {} || rest != digits.data() + digits.size()) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::string build_html_clipboard_format(std::string_view fragment)
{
    const std::size_t header_length = fmt::format(fmt::runtime(header_pattern), 0, 0, 0, 0).size();
    const std::size_t start_html = header_length;
    const std::size_t start_fragment = start_html + document_start.size();
    const std::size_t end_fragment = start_fragment + fragment.size();
    const std::size_t end_html = end_fragment + document_end.size();
    std::string entry
        = fmt::format(fmt::runtime(header_pattern), start_html, end_html, start_fragment, end_fragment);
    entry.reserve(end_html);
    entry += document_start;
    entry += fragment;
    entry += document_end;
    return entry;
}

Result<std::string> parse_html_clipboard_format(std::string_view data)
{
    // The header ends where the document starts; offsets never point into an unbounded search.
    const std::string_view header = data.substr(0, std::min(data.find('<'), data.size()));
    const auto start = header_value(header, "StartFragment");
    const auto end = header_value(header, "EndFragment");
    if (!start || !end) return fail("the HTML clipboard header has no fragment offsets");
    if (*start < 0 || *end < *start || static_cast<std::uint64_t>(*end) > data.size())
        return fail("the HTML clipboard offsets lie outside the data");
    return std::string(
        data.substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(*end - *start)));
}

} // namespace velmora::platform
