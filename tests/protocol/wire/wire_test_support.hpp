#pragma once
// Helpers shared by the wire tests: hex text, MessagePack fragments written as hex, and a
// thread with a chosen stack size.

#include "base/hex.hpp"
#include "protocol/wire/wire_codec.hpp"

#include <boost/thread/thread.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol::testing {

// Hex digits with optional spaces between bytes.
inline std::vector<std::uint8_t> unhex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : -1;
        if (digit < 0) throw std::invalid_argument("not a hex digit in test input");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in test input");
    return bytes;
}

inline std::string hex(std::span<const std::uint8_t> bytes)
{
    return to_lower_hex(bytes);
}

// A text in its canonical str form, as hex.
inline std::string s(std::string_view text)
{
    MsgpackWriter writer;
    writer.write_str(text);
    return hex(writer.bytes());
}

// A text as bin 8, as hex.
inline std::string b(std::string_view text)
{
    std::vector<std::uint8_t> bytes { 0xc4, static_cast<std::uint8_t>(text.size()) };
    bytes.insert(bytes.end(), text.begin(), text.end());
    return hex(bytes);
}

// An unsigned integer in its shortest form, as hex.
inline std::string u(std::uint64_t value)
{
    MsgpackWriter writer;
    writer.write_unsigned(value);
    return hex(writer.bytes());
}

// The hex of `count` copies of `piece`.
inline std::string repeat(std::string_view piece, std::size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

template <typename T> std::string canonical_hex(const T& value)
{
    auto bytes = encode_wire_value(value);
    return bytes ? hex(*bytes) : std::string("<encode failed>");
}

// Runs `body` on a thread with a stack of `stack_bytes` and waits for it.
template <typename Body> void run_with_stack(std::size_t stack_bytes, Body body)
{
    boost::thread::attributes attributes;
    attributes.set_stack_size(stack_bytes);
    boost::thread thread(attributes, std::move(body));
    thread.join();
}

inline constexpr std::size_t one_mebibyte = std::size_t { 1 } << 20;

} // namespace velmora::protocol::testing
