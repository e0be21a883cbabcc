#pragma once
// The relay protocol's fixed texts, sizes and limits, in one place. The test relay reads this
// header too, so it includes nothing of ours and every value is written out as a literal; the
// static_asserts at the end tie the related sizes together.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::relay {

// WebSocket subprotocol, which the relay must echo exactly.
inline constexpr std::string_view subprotocol = "velmora-relay-v2";
// Sign-in records: "protocol", "version" and "noise_pattern" as the relay sends them.
inline constexpr std::string_view protocol_name = "velmora-relay";
inline constexpr std::uint64_t protocol_version = 2;
inline constexpr std::string_view noise_pattern = "Noise_IK_25519_ChaChaPoly_BLAKE2s";
inline constexpr std::string_view challenge_type = "challenge";
inline constexpr std::string_view authenticated_type = "authenticated";

// The Noise prologue: this label, one zero byte, then the auth context.
inline constexpr std::string_view version_label = "velmora-relay/v2";

// The four sign-in labels. Every member and the relay must hold the same bytes: they decide
// the group's relay key and id.
inline constexpr std::string_view group_key_label = "velmora-relay/v2 group salt v1"; // HKDF salt, 30 bytes
inline constexpr std::string_view seed_label = "velmora seed"; // HKDF info, 12 bytes
inline constexpr std::string_view group_id_label = "velmora-relay/v2 group id key"; // 29 bytes
inline constexpr std::string_view membership_label = "velmora-relay/v2 membership signature"; // 37 bytes

// Sign-in binding: magic, version, challenge UUID, challenge, device id.
inline constexpr std::string_view binding_magic = "QXR2";
inline constexpr std::uint8_t binding_version = 1;
inline constexpr std::size_t binding_size = 77;
inline constexpr std::size_t challenge_size = 32;
inline constexpr std::size_t device_id_length = 24;
// Membership proof: magic, version, verifying key, signature.
inline constexpr std::string_view proof_magic = "QXRJ";
inline constexpr std::uint8_t proof_version = 2;
inline constexpr std::size_t proof_size = 101;
inline constexpr std::size_t encrypted_proof_size = 117;
inline constexpr std::size_t noise_message1_size = 173;
inline constexpr std::size_t noise_buffer_size = 1024;

// Keys and ids.
inline constexpr std::size_t relay_key_size = 32;
inline constexpr std::size_t relay_key_text_length = 43;
inline constexpr std::size_t relay_group_id_size = 32;
inline constexpr std::size_t uuid_size = 16;
inline constexpr std::size_t uuid_text_length = 36;
inline constexpr std::size_t auth_context_max_length = 255;

// JSON messages: nesting limit of the readers, largest control the dispatcher reads.
inline constexpr std::size_t json_nesting_limit = 128;
inline constexpr std::size_t control_max_bytes = 8192;
// WebSocket messages and frames.
inline constexpr std::size_t message_max_bytes = 262144;
// Outgoing data waiting to be written beyond which a write fails instead of queueing.
inline constexpr std::size_t pending_write_max_bytes = 524288;

// Relay frame: version, flags, session id, sequence, payload.
inline constexpr std::uint8_t frame_version = 2;
inline constexpr std::uint8_t frame_flags = 0;
inline constexpr std::size_t frame_header_size = 26;
inline constexpr std::size_t frame_min_size = 27;
inline constexpr std::size_t frame_max_size = 262144;
inline constexpr std::size_t frame_max_payload = 262118;
// Stream frame: format, kind, stream id, body.
inline constexpr std::uint8_t stream_frame_format = 1;
inline constexpr std::size_t stream_header_size = 18;
inline constexpr std::size_t window_body_size = 4;
// Header bytes of a Data frame on the wire, and its largest body.
inline constexpr std::size_t data_frame_overhead = 44;
inline constexpr std::size_t data_max_body = 262100;

// Limits the relay announces in "authenticated", when it leaves them out.
inline constexpr std::uint64_t default_idle_timeout_ms = 300000;
inline constexpr std::uint64_t default_ping_interval_ms = 15000;
inline constexpr std::uint64_t default_presence_timeout_ms = 40000;
inline constexpr std::uint64_t default_max_frame_bytes = 262144;
inline constexpr std::uint64_t default_max_frames_per_second = 600;
inline constexpr std::uint64_t default_frame_burst = 1800;
inline constexpr std::uint64_t default_max_bytes_per_second = 8388608;
inline constexpr std::uint64_t default_byte_burst = 25165824;
inline constexpr std::uint64_t default_max_group_devices = 64;

// WebSocket close codes the client treats apart.
inline constexpr std::uint16_t close_normal = 1000;
inline constexpr std::uint16_t close_going_away = 1001;
inline constexpr std::uint16_t close_no_status = 1005;
inline constexpr std::uint16_t close_membership_refused = 4003;
inline constexpr std::uint16_t close_group_full = 4004;
inline constexpr std::uint16_t close_try_again = 4008;
inline constexpr std::uint16_t close_identity_in_use = 4009;

static_assert(group_key_label.size() == 30 && seed_label.size() == 12);
static_assert(group_id_label.size() == 29 && membership_label.size() == 37);
static_assert(binding_size == binding_magic.size() + 1 + uuid_size + challenge_size + device_id_length);
static_assert(proof_size == proof_magic.size() + 1 + relay_key_size + 64);
static_assert(encrypted_proof_size == proof_size + 16);
static_assert(noise_message1_size == 32 + 48 + binding_size + 16);
static_assert(relay_key_text_length == (relay_key_size * 8 + 5) / 6);
static_assert(frame_header_size == 2 + uuid_size + 8);
static_assert(frame_min_size == frame_header_size + 1);
static_assert(frame_max_payload == frame_max_size - frame_header_size);
static_assert(stream_header_size == 2 + uuid_size);
static_assert(data_frame_overhead == frame_header_size + stream_header_size);
static_assert(data_max_body == frame_max_size - data_frame_overhead);
static_assert(frame_max_size == message_max_bytes && default_max_frame_bytes == frame_max_size);

} // namespace velmora::relay
