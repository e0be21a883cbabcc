#include "base/base64.hpp"

#include <array>

namespace velmora {
namespace {

constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view standard_alphabet
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t invalid_symbol = -1;

using ReverseTable = std::array<std::int8_t, 256>;

constexpr ReverseTable make_reverse(std::string_view alphabet)
{
    ReverseTable table {};
    for (auto& entry : table)
        entry = invalid_symbol;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr ReverseTable url_reverse = make_reverse(url_alphabet);
constexpr ReverseTable standard_reverse = make_reverse(standard_alphabet);

enum class Padding { None, Required };

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, Padding padding)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group
            = (std::uint32_t { bytes[i] } << 16) | (std::uint32_t { bytes[i + 1] } << 8) | bytes[i + 2];
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = std::uint32_t { bytes[i] } << 16;
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        if (padding == Padding::Required) out.append("==");
    } else if (rest == 2) {
        std::uint32_t group = (std::uint32_t { bytes[i] } << 16) | (std::uint32_t { bytes[i + 1] } << 8);
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        if (padding == Padding::Required) out.push_back('=');
    }
    return out;
}

// Decodes symbols only (no padding); `text` has already been checked for length.
Result<std::vector<std::uint8_t>> decode_symbols(
    std::string_view text, const ReverseTable& reverse, std::string_view codec)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::int8_t value = reverse[static_cast<unsigned char>(text[i])];
        if (value == invalid_symbol) return fail_format("invalid {} symbol at offset {}", codec, i);
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // Whatever is left over are the unused low bits of the last symbol; a canonical text has them zero.
    if (accumulator != 0) return fail_format("invalid {} trailing bits at offset {}", codec, text.size() - 1);
    return out;
}

} // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, url_alphabet, Padding::None);
}

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text)
{
    if (auto padding = text.find('='); padding != std::string_view::npos)
        return fail_format("invalid base64url padding at offset {}", padding);
    if (text.size() % 4 == 1) return fail_format("invalid base64url length {}", text.size());
    return decode_symbols(text, url_reverse, "base64url");
}

bool base64url_decode_exact(std::string_view text, std::span<std::uint8_t> out)
{
    if (text.size() != base64url_length(out.size())) return false;
    std::uint32_t accumulator = 0;
    int bits = 0;
    std::size_t written = 0;
    for (char symbol : text) {
        const std::int8_t value = url_reverse[static_cast<unsigned char>(symbol)];
        if (value == invalid_symbol) return false; // '=' included
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (written == out.size()) return false;
            out[written++] = static_cast<std::uint8_t>(accumulator >> bits);
            accumulator &= (1u << bits) - 1;
        }
    }
    return accumulator == 0 && written == out.size();
}

std::string base64_standard_encode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, standard_alphabet, Padding::Required);
}

Result<std::vector<std::uint8_t>> base64_standard_decode(std::string_view text)
{
    if (text.size() % 4 != 0) return fail_format("invalid base64 length {}", text.size());
    std::size_t symbols = text.size();
    while (symbols > 0 && text.size() - symbols < 2 && text[symbols - 1] == '=')
        --symbols;
    std::string_view body = text.substr(0, symbols);
    if (auto stray = body.find('='); stray != std::string_view::npos)
        return fail_format("invalid base64 padding at offset {}", stray);
    return decode_symbols(body, standard_reverse, "base64");
}

} // namespace velmora
