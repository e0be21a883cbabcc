#include "relay/sign_in_messages.hpp"

#include "base/base64.hpp"
#include "base/uuid.hpp"
#include "model/record.hpp"
#include "relay/strict_json.hpp"
#include "relay/uuid_forms.hpp"

#include <algorithm>
#include <tuple>

namespace velmora::model {

using relay::Authenticated;
using relay::Challenge;

template <> struct RecordDefinition<Challenge> {
    static constexpr std::string_view name = "Challenge";
    static constexpr auto fields = std::tuple {
        field("type", &Challenge::type),
        field("protocol", &Challenge::protocol),
        field("version", &Challenge::version),
        field("challenge_id", &Challenge::challenge_id),
        field("challenge_b64", &Challenge::challenge_b64),
        field("server_public_key_b64", &Challenge::server_public_key_b64),
        field("auth_context", &Challenge::auth_context),
        field("noise_pattern", &Challenge::noise_pattern),
        field("expires_at_ms", &Challenge::expires_at_ms),
    };
};

template <> struct RecordDefinition<Authenticated> {
    static constexpr std::string_view name = "Authenticated";
    static constexpr auto fields = std::tuple {
        field("type", &Authenticated::type),
        field("protocol", &Authenticated::protocol),
        field("version", &Authenticated::version),
        field("device_id", &Authenticated::device_id),
        field("connection_id", &Authenticated::connection_id),
        field("group_id_b64", &Authenticated::group_id_b64),
        field("idle_timeout_ms", &Authenticated::idle_timeout_ms, Presence::Default),
        field("ping_interval_ms", &Authenticated::ping_interval_ms, Presence::Default),
        field("presence_timeout_ms", &Authenticated::presence_timeout_ms, Presence::Default),
        field("max_frame_bytes", &Authenticated::max_frame_bytes, Presence::Default),
        field("max_frames_per_second", &Authenticated::max_frames_per_second, Presence::Default),
        field("frame_burst", &Authenticated::frame_burst, Presence::Default),
        field("max_bytes_per_second", &Authenticated::max_bytes_per_second, Presence::Default),
        field("byte_burst", &Authenticated::byte_burst, Presence::Default),
        field("max_group_devices", &Authenticated::max_group_devices, Presence::Default),
    };
};

} // namespace velmora::model

namespace velmora::relay {

namespace {

// The binding is checked with this stand-in before the real device id is at hand.
constexpr std::string_view placeholder_device_id = "000000000000000000000000";

bool is_auth_context_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == ':';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_device_id(std::string_view text)
{
    return text.size() == device_id_length && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::string_view strip_brackets(std::string_view host)
{
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    return host;
}

} // namespace

Result<Challenge> read_challenge(std::string_view text)
{
    return read_relay_json<Challenge>(text);
}

Result<Authenticated> read_authenticated(std::string_view text)
{
    return read_relay_json<Authenticated>(text);
}

Result<std::vector<std::uint8_t>> relay_auth_context(std::string_view auth_context)
{
    if (auth_context.empty() || auth_context.size() > auth_context_max_length
        || !std::all_of(auth_context.begin(), auth_context.end(), is_auth_context_byte))
        return fail("encrypted relay auth context is invalid");
    std::vector<std::uint8_t> prologue(version_label.begin(), version_label.end());
    prologue.push_back(0);
    prologue.insert(prologue.end(), auth_context.begin(), auth_context.end());
    return prologue;
}

Result<RelayKey> decode_relay_key(std::string_view text)
{
    auto bytes = base64url_decode(text);
    if (!bytes) return fail(Error::wrap("relay key is not URL-safe base64", bytes.error()));
    if (bytes->size() != relay_key_size) return fail("relay key has the wrong length");
    // The strict decoder already refuses every other spelling; this keeps the rule explicit.
    if (base64url_encode(*bytes) != text) return fail("relay key is not canonically encoded");
    RelayKey key {};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

Result<ChallengeBinding> build_challenge_binding(
    std::string_view challenge_id, std::string_view challenge, std::string_view device_id)
{
    auto uuid = parse_uuid_any_form(challenge_id);
    if (!uuid) return fail(Error::wrap("encrypted relay challenge ID is not a UUID", uuid.error()));
    if (uuid_text(*uuid) != challenge_id)
        return fail("encrypted relay challenge ID is not canonical lowercase UUID text");
    auto bytes = base64url_decode(challenge);
    if (!bytes) return fail(Error::wrap("encrypted relay challenge is not URL-safe base64", bytes.error()));
    if (bytes->size() != challenge_size) return fail("encrypted relay challenge has the wrong length");
    if (!is_device_id(device_id)) return fail("local device ID is invalid for relay authentication");

    ChallengeBinding binding {};
    auto out = std::copy(binding_magic.begin(), binding_magic.end(), binding.begin());
    *out++ = binding_version;
    out = std::copy(uuid->begin(), uuid->end(), out);
    out = std::copy(bytes->begin(), bytes->end(), out);
    std::copy(device_id.begin(), device_id.end(), out);
    return binding;
}

Result<RelayKey> check_relay_challenge(const Challenge& challenge, std::string_view endpoint_host)
{
    if (challenge.type != challenge_type || challenge.protocol != protocol_name
        || challenge.version != protocol_version || challenge.noise_pattern != noise_pattern)
        return fail("encrypted relay protocol version is incompatible");
    auto prologue = relay_auth_context(challenge.auth_context);
    if (!prologue) return fail(prologue.error());
    if (!equals_ignoring_ascii_case(strip_brackets(endpoint_host), challenge.auth_context))
        return fail("encrypted relay auth context did not match the endpoint host");
    auto binding
        = build_challenge_binding(challenge.challenge_id, challenge.challenge_b64, placeholder_device_id);
    if (!binding) return fail(binding.error());
    auto key = decode_relay_key(challenge.server_public_key_b64);
    if (!key) return fail(Error::wrap("encrypted relay public key is invalid", key.error()));
    return *key;
}

Result<void> check_relay_authenticated(
    const Authenticated& authenticated, std::string_view local_device_id, std::string_view expected_group_id)
{
    if (authenticated.type != authenticated_type || authenticated.protocol != protocol_name
        || authenticated.version != protocol_version)
        return fail("encrypted relay sent an invalid authentication reply");
    if (authenticated.device_id != local_device_id)
        return fail("encrypted relay authenticated a different device");
    if (authenticated.group_id_b64 != expected_group_id)
        return fail("encrypted relay registered a different group");
    auto connection = parse_uuid_any_form(authenticated.connection_id);
    if (!connection) return fail(Error::wrap("encrypted relay connection ID is invalid", connection.error()));
    return {};
}

} // namespace velmora::relay
