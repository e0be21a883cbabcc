#pragma once
// Tables of decode cases written as hex: each row is accepted (checked through the canonical
// bytes of the value it decoded to) or refused with an exact error kind and text.

#include "protocol/wire/wire_codec.hpp"
#include "protocol/wire/wire_message.hpp"
#include "wire_test_support.hpp"

#include <bit>
#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol::testing {

struct DecodeRow {
    std::string reason;
    std::string input; // hex
    std::string canonical; // hex of the decoded value written canonically; empty when refused
    DecodeErrorKind kind = DecodeErrorKind::Truncated;
    std::string text;
};

inline DecodeRow accept(std::string reason, std::string input, std::string canonical)
{
    return DecodeRow { std::move(reason), std::move(input), std::move(canonical) };
}

inline DecodeRow refuse(std::string reason, std::string input, DecodeErrorKind kind, std::string text)
{
    return DecodeRow { std::move(reason), std::move(input), {}, kind, std::move(text) };
}

// The device id the golden records carry.
inline const std::string device_id = "2f1c0a9b8e7d6c5b4a392817";

// A message's encoded bytes as hex, or a marker that no golden text matches.
inline std::string encoded_hex(const WireMessage& message)
{
    auto bytes = encode_wire_message(message);
    return bytes ? hex(*bytes) : std::string("<encode failed>");
}

template <typename T> void check_decode_rows(const std::vector<DecodeRow>& rows)
{
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.reason);
        const auto input = unhex(row.input);
        auto decoded = decode_wire_value<T>(input);
        if (!row.canonical.empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            EXPECT_EQ(canonical_hex(*decoded), row.canonical);
        } else {
            ASSERT_FALSE(decoded.has_value()) << "decoded to " << canonical_hex(*decoded);
            EXPECT_EQ(decoded.error().kind, row.kind) << decode_error_kind_name(decoded.error().kind);
            EXPECT_EQ(decoded.error().message, row.text);
        }
    }
}

// The characters of a text without any header, as hex ("KeyA" is 4b657941), so that golden
// bytes read like their written description: a4 + ascii("KeyA").
inline std::string ascii(std::string_view text)
{
    std::string out;
    for (unsigned char c : text)
        out += fmt::format("{:02x}", c);
    return out;
}

// A float 64 item, as hex.
inline std::string f64(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return fmt::format("cb{:016x}", bits);
}

// A text as a fixstr (fewer than 32 bytes), as hex.
inline std::string fixstr(std::string_view text)
{
    return fmt::format("{:02x}", 0xa0 + text.size()) + ascii(text);
}

// A key and value pair whose key is a fixstr of fewer than 32 bytes.
inline std::string entry(std::string_view key, const std::string& value_hex)
{
    return fixstr(key) + value_hex;
}

// A wire message: a map of one entry from the message kind to its body.
inline std::string envelope(std::string_view kind, const std::string& body)
{
    return "81" + s(kind) + body;
}

// The real-time payload and the remote input events it carries.
inline const std::string zero_session = "dc0010" + repeat("00", 16);

inline std::string realtime(
    const std::string& event, const std::string& session = zero_session, const std::string& sequence = "05")
{
    return envelope(
        "Realtime", "83" + s("session_id") + session + s("sequence") + sequence + s("event") + event);
}

inline std::string input(const std::string& remote_input)
{
    return "81" + s("Input") + remote_input;
}

inline std::string pointer(const std::string& x = f64(0.5), const std::string& y = f64(0.25))
{
    return "81" + s("Pointer") + "82" + s("x") + x + s("y") + y;
}

inline std::string key_input(const std::string& key, const std::string& down = "c3")
{
    return "81" + s("Key") + "82" + s("key") + key + s("down") + down;
}

} // namespace velmora::protocol::testing
