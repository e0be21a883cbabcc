#include "relay/control_messages.hpp"

#include <gtest/gtest.h>

namespace velmora::relay {
namespace {

using C = ClientControl;
using S = ServerControl;

TEST(EncodeClientControl, CompactWithTypeFirst)
{
    struct Row {
        ClientControl control;
        std::string_view text;
    };
    const Row rows[] = {
        { { C::Ping { "6f1c2a4e-1b2c-4d3e-8f40-123456789abc" } },
            R"({"type":"ping","request_id":"6f1c2a4e-1b2c-4d3e-8f40-123456789abc"})" },
        { { C::SetPeers {} }, R"({"type":"set_peers","peers":[]})" },
        { { C::SetPeers { { "a", "b" } } }, R"({"type":"set_peers","peers":["a","b"]})" },
        { { C::OpenSession { "r", "k" } },
            R"({"type":"open_session","request_id":"r","peer_public_key_b64":"k"})" },
        { { C::CloseSession { "s" } }, R"({"type":"close_session","session_id":"s"})" },
        { { C::Ping { "q\"\\\n" } }, R"({"type":"ping","request_id":"q\"\\\n"})" },
    };
    for (const Row& row : rows) {
        std::optional<std::string> text = encode_client_control(row.control);
        ASSERT_TRUE(text) << row.text;
        EXPECT_EQ(*text, row.text);
    }
}

TEST(EncodeClientControl, NonAsciiValueIsDroppedNotSent)
{
    EXPECT_FALSE(encode_client_control({ C::Ping { "caf\xc3\xa9" } }));
    EXPECT_FALSE(encode_client_control({ C::SetPeers { { "ok", "\xff" } } }));
}

TEST(ReadServerControl, Kinds)
{
    auto ready = read_server_control(
        R"({"peer_device_id":"d","session_id":"s","peer_public_key_b64":"k","request_id":"r","type":"session_ready"})");
    ASSERT_TRUE(ready) << ready.error().message();
    const auto* session = std::get_if<S::SessionReady>(&ready->value);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session_id, "s");
    EXPECT_EQ(session->request_id, "r");
    EXPECT_EQ(session->peer_device_id, "d");
    EXPECT_EQ(session->peer_public_key_b64, "k");

    auto online
        = read_server_control(R"({"type":"peer_online","peer_device_id":"d","peer_public_key_b64":"k"})");
    ASSERT_TRUE(online);
    EXPECT_TRUE(std::holds_alternative<S::PeerOnline>(online->value));
    auto offline = read_server_control(R"(["peer_offline","d","k"])");
    ASSERT_TRUE(offline) << offline.error().message();
    EXPECT_EQ(std::get<S::PeerOffline>(offline->value).peer_device_id, "d");
    auto closed = read_server_control(R"({"type":"session_closed","session_id":"s","code":"idle"})");
    ASSERT_TRUE(closed);
    EXPECT_EQ(std::get<S::SessionClosed>(closed->value).code, "idle");
    auto failed = read_server_control(R"({"type":"session_failed","request_id":"r","code":"rate_limited"})");
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<S::SessionFailed>(failed->value).code, "rate_limited");
}

struct Row {
    std::string_view text;
    std::string_view error; // empty: read succeeds
    std::string_view why;
};

TEST(ReadServerControl, ReadingRules)
{
    const Row rows[] = {
        { R"({"type":"session_ready","session_id":"s","peer_device_id":"d","peer_public_key_b64":"k"})", "",
            "session_ready without request_id" },
        { R"({"type":"session_ready","session_id":"s","request_id":null,"peer_device_id":"d","peer_public_key_b64":"k"})",
            "", "request_id null" },
        { R"({"type":"pong"})", "", "pong without fields" },
        { R"({"type":"error","request_id":"r"})", "missing field `code`", "error without code" },
        { R"({"type":"error","code":"x"})", "", "error without request_id" },
        { R"({"type":"pong","future":{"a":[1,2]},"code":5})", "",
            "keys outside the kind are skipped, any type" },
        { R"({"type":"pong","request_id":"a","request_id":"b"})", "duplicate field `request_id`",
            "same key twice" },
        { R"({"type":"pong","x":1,"x":1})", "duplicate field `x`", "unknown key twice" },
        { R"({"type":"pong","type":"pong"})", "duplicate field `type`", "type twice" },
        { R"({"type":"Pong"})", "unknown variant `Pong`", "case differs" },
        { R"({"type":"peer-online","peer_device_id":"d","peer_public_key_b64":"k"})",
            "unknown variant `peer-online`", "hyphen for underscore" },
        { R"({"request_id":"r"})", "missing field `type`", "no type" },
        { R"({"type":7})", "invalid type: integer `7`, expected a string", "type not a string" },
        { R"({"type":"session_closed","session_id":null,"code":"x"})",
            "invalid type: null, expected a string", "required field null" },
        { R"({"type":"session_closed","session_id":1,"code":"x"})",
            "invalid type: integer `1`, expected a string", "required field a number" },
        { R"({"type":"pong","request_id":5})", "invalid type: integer `5`, expected a string",
            "optional field of the wrong type" },
        { R"(["pong",null])", "", "array form with null for the optional" },
        { R"(["pong","r"])", "", "array form" },
        { R"(["pong"])", "invalid length 1", "array without the optional element" },
        { R"(["pong","r","x"])", "trailing characters", "array with one element too many" },
        { R"(["session_ready","s",null,"d","k"])", "", "array form of session_ready" },
        { R"(["nope"])", "unknown variant `nope`", "array of an unknown kind" },
        { R"([])", "invalid length 0", "empty array" },
        { R"("pong")", "invalid type", "a string" },
        { R"({"type":"pong"} {})", "trailing characters", "two values" },
        { "{\"type\":\"pong\"}\n", "", "white space after" },
        { R"({"type":"pong")", "EOF while parsing an object", "cut short" },
    };
    for (const Row& row : rows) {
        auto result = read_server_control(row.text);
        if (row.error.empty()) {
            EXPECT_TRUE(result) << row.why << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << row.why;
            EXPECT_TRUE(result.error().message().starts_with(row.error))
                << row.why << ": " << result.error().message();
        }
    }
}

TEST(ReadServerControl, OptionalAbsentAndNullMeanNoValue)
{
    auto absent = read_server_control(R"({"type":"pong"})");
    auto null = read_server_control(R"({"type":"pong","request_id":null})");
    ASSERT_TRUE(absent && null);
    EXPECT_EQ(std::get<S::Pong>(absent->value).request_id, std::nullopt);
    EXPECT_EQ(std::get<S::Pong>(null->value).request_id, std::nullopt);
}

TEST(ReadServerControl, NestingBeyondTheLimitFailsEvenInSkippedValues)
{
    std::string ok = R"({"type":"pong","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    std::string deep = R"({"type":"pong","x":)" + std::string(128, '[') + std::string(128, ']') + "}";
    EXPECT_TRUE(read_server_control(ok));
    auto refused = read_server_control(deep);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("recursion limit exceeded"))
        << refused.error().message();
}

} // namespace
} // namespace velmora::relay
