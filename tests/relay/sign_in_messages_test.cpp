#include "base/base64.hpp"
#include "relay/sign_in_messages.hpp"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace velmora::relay {
namespace {

const std::string relay_key_text = base64url_encode(std::vector<std::uint8_t>(32, 0x5a));
const std::string challenge_text = base64url_encode(std::vector<std::uint8_t>(32, 0xc3));
constexpr std::string_view challenge_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view device_id = "0123456789abcdef01234567";
const std::string group_id = base64url_encode(std::vector<std::uint8_t>(32, 0x11));

// A Challenge text with some fields replaced (raw JSON values) or left out (empty value).
std::string challenge_json(const std::map<std::string, std::string>& changes = {})
{
    std::vector<std::pair<std::string, std::string>> fields = {
        { "type", "\"challenge\"" },
        { "protocol", "\"velmora-relay\"" },
        { "version", "2" },
        { "challenge_id", "\"" + std::string(challenge_id) + "\"" },
        { "challenge_b64", "\"" + challenge_text + "\"" },
        { "server_public_key_b64", "\"" + relay_key_text + "\"" },
        { "auth_context", "\"relay.example.com\"" },
        { "noise_pattern", "\"Noise_IK_25519_ChaChaPoly_BLAKE2s\"" },
        { "expires_at_ms", "1700000000000" },
    };
    std::string out = "{";
    for (auto& [key, value] : fields) {
        auto change = changes.find(key);
        std::string text = change == changes.end() ? value : change->second;
        if (text.empty()) continue;
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + text;
    }
    for (auto& [key, value] : changes)
        if (std::none_of(fields.begin(), fields.end(), [&](auto& f) { return f.first == key; }))
            out += ",\"" + key + "\":" + value;
    return out + "}";
}

std::string json_string(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

TEST(ReadChallenge, ReadsAllNineFields)
{
    auto challenge = read_challenge(challenge_json());
    ASSERT_TRUE(challenge) << challenge.error().message();
    EXPECT_EQ(challenge->version, 2u);
    EXPECT_EQ(challenge->auth_context, "relay.example.com");
    EXPECT_EQ(challenge->expires_at_ms, 1700000000000u);
}

struct ReadRow {
    std::string text;
    std::string_view error; // empty: the read succeeds
    std::string_view why;
};

TEST(ReadChallenge, ReadingRules)
{
    std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    std::string deep_bad = std::string(128, '[') + std::string(128, ']');
    const ReadRow rows[] = {
        { challenge_json({ { "expires_at_ms", "" } }), "missing field `expires_at_ms`", "absent expiry" },
        { challenge_json({ { "expires_at_ms", "1" } }), "", "expiry in the past is fine" },
        { challenge_json({ { "version", "2.0" } }), "invalid type: floating point `2.0`, expected u64",
            "2.0" },
        { challenge_json({ { "version", "2e0" } }), "invalid type: floating point `2.0`, expected u64",
            "exponent" },
        { challenge_json({ { "version", "-2" } }), "invalid value: integer `-2`, expected u64", "negative" },
        { challenge_json({ { "version", "\"2\"" } }), "invalid type: string \"2\", expected u64", "string" },
        { challenge_json({ { "version", "null" } }), "invalid type: null, expected u64", "null" },
        { challenge_json({ { "expires_at_ms", "18446744073709551615" } }), "", "largest u64" },
        { challenge_json({ { "expires_at_ms", "18446744073709551616" } }),
            "invalid value: integer `18446744073709551616`, expected u64", "beyond u64" },
        { challenge_json({ { "future", "{\"a\":[1,{\"b\":null}]}" } }), "", "unknown nested key skipped" },
        { challenge_json({ { "future", deep_ok } }), "", "128 levels with the object" },
        { challenge_json({ { "future", deep_bad } }), "recursion limit exceeded",
            "129 levels, even when skipped" },
        { challenge_json() + R"( )" + "\n\t\r", "", "white space after" },
        { challenge_json() + "{}", "trailing characters", "a second value" },
        { challenge_json() + " x", "trailing characters", "anything else after" },
        { challenge_json({ { "Type", "\"x\"" } }), "", "keys are case-sensitive: Type is unknown" },
        { "{\"type\":\"challenge\"," + challenge_json().substr(1), "duplicate field `type`",
            "known key twice" },
        { "{\"x\":1,\"x\":2," + challenge_json().substr(1), "duplicate field `x`", "unknown key twice" },
        { "[\"challenge\",\"velmora-relay\",2,\"" + std::string(challenge_id) + "\",\"" + challenge_text
                + "\",\"" + relay_key_text
                + "\",\"relay.example.com\",\"Noise_IK_25519_ChaChaPoly_BLAKE2s\",5]",
            "", "array form" },
        { "[\"challenge\",\"velmora-relay\",2]",
            "invalid length 3, expected struct Challenge with 9 elements", "short array" },
        { "\"challenge\"", "invalid type: string \"challenge\", expected struct Challenge", "not an object" },
        { "", "EOF while parsing a value", "empty" },
    };
    for (const ReadRow& row : rows) {
        auto result = read_challenge(row.text);
        if (row.error.empty()) {
            EXPECT_TRUE(result) << row.why << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << row.why;
            EXPECT_TRUE(result.error().message().starts_with(row.error))
                << row.why << ": " << result.error().message();
        }
    }
}

TEST(ReadAuthenticated, SixRequiredKeysAndNineDefaults)
{
    std::string text = R"({"type":"authenticated","protocol":"velmora-relay","version":2,"device_id":")"
        + std::string(device_id)
        + R"(","connection_id":"C0FFEE00-0000-4000-8000-000000000000","group_id_b64":")" + group_id + "\"}";
    auto authenticated = read_authenticated(text);
    ASSERT_TRUE(authenticated) << authenticated.error().message();
    EXPECT_EQ(authenticated->idle_timeout_ms, 300000u);
    EXPECT_EQ(authenticated->ping_interval_ms, 15000u);
    EXPECT_EQ(authenticated->presence_timeout_ms, 40000u);
    EXPECT_EQ(authenticated->max_frame_bytes, 262144u);
    EXPECT_EQ(authenticated->max_frames_per_second, 600u);
    EXPECT_EQ(authenticated->frame_burst, 1800u);
    EXPECT_EQ(authenticated->max_bytes_per_second, 8388608u);
    EXPECT_EQ(authenticated->byte_burst, 25165824u);
    EXPECT_EQ(authenticated->max_group_devices, 64u);

    auto array = read_authenticated(R"(["authenticated","velmora-relay",2,"d","c","g",1,2])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->idle_timeout_ms, 1u);
    EXPECT_EQ(array->ping_interval_ms, 2u);
    EXPECT_EQ(array->presence_timeout_ms, 40000u) << "the array may stop where defaults remain";
    EXPECT_FALSE(read_authenticated(R"(["authenticated","velmora-relay",2,"d","c"])"));
    EXPECT_FALSE(
        read_authenticated(R"(["authenticated","velmora-relay",2,"d","c","g",1,2,3,4,5,6,7,8,9,10])"))
        << "more elements than fields";
    auto missing = read_authenticated(R"({"type":"authenticated","version":2})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("missing field `protocol`"))
        << missing.error().message();
}

struct CheckRow {
    std::map<std::string, std::string> changes;
    std::string_view host;
    std::string_view error; // empty: passes
    std::string_view cause; // empty: no cause checked
    std::string_view why;
};

TEST(CheckRelayChallenge, ChecksInOrder)
{
    std::string long_context(255, 'a');
    const CheckRow rows[] = {
        { {}, "relay.example.com", "", "", "valid" },
        { { { "version", "3" } }, "relay.example.com", "encrypted relay protocol version is incompatible", "",
            "version 3" },
        { { { "version", "3" }, { "auth_context", "\"bad context!\"" } }, "relay.example.com",
            "encrypted relay protocol version is incompatible", "", "version before auth context" },
        { { { "noise_pattern", "\"Noise_IK_25519_AESGCM_BLAKE2s\"" } }, "relay.example.com",
            "encrypted relay protocol version is incompatible", "", "another cipher" },
        { { { "type", "\"Challenge\"" } }, "relay.example.com",
            "encrypted relay protocol version is incompatible", "", "type compared byte for byte" },
        { { { "protocol", "\"velmora-relay2\"" } }, "relay.example.com",
            "encrypted relay protocol version is incompatible", "", "protocol" },
        { { { "auth_context", "\"RELAY.Example.com\"" } }, "relay.example.com", "", "", "case differs only" },
        { { { "auth_context", "\"relay.example.org\"" } }, "relay.example.com",
            "encrypted relay auth context did not match the endpoint host", "", "other host" },
        { { { "auth_context", "\"relay.example.co\"" } }, "relay.example.com",
            "encrypted relay auth context did not match the endpoint host", "", "prefix only" },
        { { { "auth_context", "\"2001:db8::1\"" } }, "[2001:db8::1]", "", "",
            "IPv6 endpoint without brackets" },
        { { { "auth_context", "\"[2001:db8::1]\"" } }, "[2001:db8::1]",
            "encrypted relay auth context is invalid", "", "brackets in the context" },
        { { { "auth_context", json_string(long_context) } }, long_context, "", "", "255 bytes" },
        { { { "auth_context", json_string(long_context + "a") } }, long_context + "a",
            "encrypted relay auth context is invalid", "", "256 bytes" },
        { { { "auth_context", "\"\"" } }, "", "encrypted relay auth context is invalid", "", "empty" },
        { { { "auth_context", "\"relay_example.com\"" } }, "relay_example.com",
            "encrypted relay auth context is invalid", "", "underscore" },
        { { { "challenge_id", "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not canonical lowercase UUID text", "", "upper case" },
        { { { "challenge_id", "\"0f8fad5bd9cb469fa16570867728950e\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not canonical lowercase UUID text", "", "no hyphens" },
        { { { "challenge_id", "\"{0f8fad5b-d9cb-469f-a165-70867728950e}\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not canonical lowercase UUID text", "", "braces" },
        { { { "challenge_id", "\"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not canonical lowercase UUID text", "", "URN" },
        { { { "challenge_id", "\"not-a-uuid\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not a UUID", "", "no UUID" },
        { { { "challenge_id", "\"0f8fad5b-d9cb-469f-a165-70867728950g\"" } }, "relay.example.com",
            "encrypted relay challenge ID is not a UUID", "", "bad digit" },
        { { { "challenge_b64", json_string(challenge_text + "=") } }, "relay.example.com",
            "encrypted relay challenge is not URL-safe base64", "", "padded" },
        { { { "challenge_b64", json_string(base64url_encode(std::vector<std::uint8_t>(31, 1))) } },
            "relay.example.com", "encrypted relay challenge has the wrong length", "", "31 bytes" },
        { { { "challenge_b64", json_string(base64url_encode(std::vector<std::uint8_t>(33, 1))) } },
            "relay.example.com", "encrypted relay challenge has the wrong length", "", "33 bytes" },
        { { { "server_public_key_b64", json_string(relay_key_text.substr(0, 42) + "B") } },
            "relay.example.com", "encrypted relay public key is invalid", "relay key is not URL-safe base64",
            "non-zero unused bits" },
        { { { "server_public_key_b64", json_string(relay_key_text + "=") } }, "relay.example.com",
            "encrypted relay public key is invalid", "relay key is not URL-safe base64",
            "44 characters, padded" },
        { { { "server_public_key_b64", json_string(relay_key_text.substr(0, 42) + "+") } },
            "relay.example.com", "encrypted relay public key is invalid", "relay key is not URL-safe base64",
            "standard alphabet" },
        { { { "server_public_key_b64", json_string(base64url_encode(std::vector<std::uint8_t>(31, 7))) } },
            "relay.example.com", "encrypted relay public key is invalid", "relay key has the wrong length",
            "31 bytes" },
        { { { "server_public_key_b64", json_string(base64url_encode(std::vector<std::uint8_t>(31, 7))) },
              { "challenge_id", "\"nope\"" } },
            "relay.example.com", "encrypted relay challenge ID is not a UUID", "",
            "challenge fields come first" },
    };
    for (const CheckRow& row : rows) {
        auto challenge = read_challenge(challenge_json(row.changes));
        ASSERT_TRUE(challenge) << row.why << ": " << challenge.error().message();
        auto key = check_relay_challenge(*challenge, row.host);
        if (row.error.empty()) {
            ASSERT_TRUE(key) << row.why << ": " << key.error().chain_text();
            EXPECT_EQ(base64url_encode(*key), relay_key_text) << row.why;
            continue;
        }
        ASSERT_FALSE(key) << row.why;
        EXPECT_EQ(key.error().message(), row.error) << row.why;
        if (!row.cause.empty()) {
            ASSERT_NE(key.error().cause(), nullptr) << row.why;
            EXPECT_EQ(key.error().cause()->message(), row.cause) << row.why;
        }
    }
}

TEST(ChallengeBinding, LayoutOfTheSeventySevenBytes)
{
    auto binding = build_challenge_binding(challenge_id, challenge_text, device_id);
    ASSERT_TRUE(binding) << binding.error().chain_text();
    std::vector<std::uint8_t> expected = { 'Q', 'X', 'R', '2', 0x01, 0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46,
        0x9f, 0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e };
    expected.insert(expected.end(), 32, 0xc3);
    expected.insert(expected.end(), device_id.begin(), device_id.end());
    EXPECT_EQ(std::vector<std::uint8_t>(binding->begin(), binding->end()), expected);

    const std::string_view bad_ids[] = { "0123456789ABCDEF01234567", "0123456789abcdef0123456",
        "0123456789abcdef012345678", "0123456789abcdef0123456g" };
    for (std::string_view bad : bad_ids) {
        auto refused = build_challenge_binding(challenge_id, challenge_text, bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "local device ID is invalid for relay authentication") << bad;
    }
}

TEST(RelayAuthContext, PrologueCarriesTheContextAsSent)
{
    auto prologue = relay_auth_context("Relay.Example.COM");
    ASSERT_TRUE(prologue);
    std::string text(prologue->begin(), prologue->end());
    EXPECT_EQ(text, std::string("velmora-relay/v2\0Relay.Example.COM", 34));
}

TEST(DecodeRelayKey, Rules)
{
    EXPECT_TRUE(decode_relay_key(relay_key_text));
    auto wrong = decode_relay_key(base64url_encode(std::vector<std::uint8_t>(33, 7)));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "relay key has the wrong length");
    auto bits = decode_relay_key(relay_key_text.substr(0, 42) + "b");
    ASSERT_FALSE(bits);
    EXPECT_EQ(bits.error().message(), "relay key is not URL-safe base64");
    EXPECT_NE(bits.error().cause(), nullptr);
}

struct AuthRow {
    std::string field;
    std::string value;
    std::string_view error;
    std::string_view why;
};

TEST(CheckRelayAuthenticated, ChecksInOrder)
{
    auto make = [](const std::string& field, const std::string& value) {
        Authenticated a { "authenticated", "velmora-relay", 2, std::string(device_id),
            "c0ffee00-0000-4000-8000-000000000000", group_id };
        if (field == "type") a.type = value;
        if (field == "protocol") a.protocol = value;
        if (field == "version") a.version = std::stoull(value);
        if (field == "device_id") a.device_id = value;
        if (field == "connection_id") a.connection_id = value;
        if (field == "group_id_b64") a.group_id_b64 = value;
        return a;
    };
    const AuthRow rows[] = {
        { "", "", "", "valid" },
        { "connection_id", "C0FFEE00-0000-4000-8000-000000000000", "", "upper case" },
        { "connection_id", "{c0ffee00-0000-4000-8000-000000000000}", "", "braces" },
        { "connection_id", "c0ffee0000004000800000000000000", "encrypted relay connection ID is invalid",
            "31 digits" },
        { "connection_id", "c0ffee00000040008000000000000000", "", "no hyphens" },
        { "connection_id", "urn:uuid:c0ffee00-0000-4000-8000-000000000000", "", "URN" },
        { "connection_id", "", "encrypted relay connection ID is invalid", "empty" },
        { "type", "challenge", "encrypted relay sent an invalid authentication reply", "type" },
        { "protocol", "velmora", "encrypted relay sent an invalid authentication reply", "protocol" },
        { "version", "1", "encrypted relay sent an invalid authentication reply", "version" },
        { "device_id", "0123456789ABCDEF01234567", "encrypted relay authenticated a different device",
            "case matters" },
        { "group_id_b64", group_id + "=", "encrypted relay registered a different group", "group id" },
    };
    for (const AuthRow& row : rows) {
        auto result = check_relay_authenticated(make(row.field, row.value), device_id, group_id);
        if (row.error.empty()) {
            EXPECT_TRUE(result) << row.why << ": " << result.error().chain_text();
        } else {
            ASSERT_FALSE(result) << row.why;
            EXPECT_EQ(result.error().message(), row.error) << row.why;
        }
    }
}

} // namespace
} // namespace velmora::relay
