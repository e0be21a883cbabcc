#pragma once
// How much of a text from a peer or a file an error may quote. Such a text can be many
// megabytes, and each control or invalid byte grows when escaped: errors quote the head of it
// and name the full length instead.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t excerpt_limit = 200;

// All of `text` when it is at most `limit` bytes long, else its first `limit` bytes, shortened so
// that a UTF-8 sequence is not split.
std::string_view excerpt_head(std::string_view text, std::size_t limit = excerpt_limit);

// What follows the quoted head: nothing when the head is all of `text`, else "… (N bytes)".
std::string excerpt_tail(std::string_view text);

// The longest head of `text` whose escaped form is at most excerpt_limit bytes, escaped by
// `escape`, and the tail to follow it ("… (N bytes)" when the head is not all of `text`). The
// bound holds after escaping, where a control byte may take several bytes.
struct EscapedExcerpt {
    std::string head;
    std::string tail;
};
EscapedExcerpt escaped_excerpt(
    std::string_view text, const std::function<std::string(std::string_view)>& escape);

} // namespace velmora
