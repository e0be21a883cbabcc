#pragma once
// Two separate, strict base64 codecs.
//
// base64url: the URL-safe alphabet ('-', '_') without padding. Every key, secret and device
// text uses it. The reader accepts exactly the text the writer produces: '=' padding, '+',
// '/', any other character, an impossible length (4n+1) and non-zero unused bits in the
// last character are refused, so one byte sequence has one text.
//
// base64 standard: the '+', '/' alphabet with '=' padding to a multiple of four characters,
// for data URLs. Its reader is just as strict: padding is required and only at the end.
//
// Errors are lower-case fragments naming the offending offset.

#include "base/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string base64url_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);
// Decodes into `out` without allocating: true only for a valid text of exactly out.size() bytes.
bool base64url_decode_exact(std::string_view text, std::span<std::uint8_t> out);

std::string base64_standard_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64_standard_decode(std::string_view text);

// Length of the unpadded URL-safe text for `byte_count` bytes (43 for a 32-byte key).
constexpr std::size_t base64url_length(std::size_t byte_count)
{
    return (byte_count * 8 + 5) / 6;
}

} // namespace velmora
