#pragma once
// The relay's two sign-in records, their checks, and the small formats of the sign-in: the
// 77-byte binding, the relay key text and the auth context with its Noise prologue. All pure.

#include "base/error.hpp"
#include "relay/relay_constants.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::relay {

struct Challenge {
    std::string type;
    std::string protocol;
    std::uint64_t version = 0;
    std::string challenge_id;
    std::string challenge_b64;
    std::string server_public_key_b64;
    std::string auth_context;
    std::string noise_pattern;
    std::uint64_t expires_at_ms = 0; // read, never used
};

struct Authenticated {
    std::string type;
    std::string protocol;
    std::uint64_t version = 0;
    std::string device_id;
    std::string connection_id;
    std::string group_id_b64;
    // Announced limits; the session bounds the ones it uses.
    std::uint64_t idle_timeout_ms = default_idle_timeout_ms;
    std::uint64_t ping_interval_ms = default_ping_interval_ms;
    std::uint64_t presence_timeout_ms = default_presence_timeout_ms;
    std::uint64_t max_frame_bytes = default_max_frame_bytes;
    std::uint64_t max_frames_per_second = default_max_frames_per_second;
    std::uint64_t frame_burst = default_frame_burst;
    std::uint64_t max_bytes_per_second = default_max_bytes_per_second;
    std::uint64_t byte_burst = default_byte_burst;
    std::uint64_t max_group_devices = default_max_group_devices;
};

using RelayKey = std::array<std::uint8_t, relay_key_size>;
using ChallengeBinding = std::array<std::uint8_t, binding_size>;

// The JSON reader's error text on failure.
Result<Challenge> read_challenge(std::string_view text);
Result<Authenticated> read_authenticated(std::string_view text);

// The relay's static key, for the Noise handshake.
Result<RelayKey> check_relay_challenge(const Challenge& challenge, std::string_view endpoint_host);
Result<void> check_relay_authenticated(
    const Authenticated& authenticated, std::string_view local_device_id, std::string_view expected_group_id);

Result<ChallengeBinding> build_challenge_binding(
    std::string_view challenge_id, std::string_view challenge, std::string_view device_id);
Result<RelayKey> decode_relay_key(std::string_view text);
// "velmora-relay/v2", a zero byte, the auth context as received.
Result<std::vector<std::uint8_t>> relay_auth_context(std::string_view auth_context);

} // namespace velmora::relay
