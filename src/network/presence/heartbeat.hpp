#pragma once
// Heartbeats: one Ping answered by the Pong that echoes its send time proves that a secure link
// to a computer works, and carries each side's displays and paused state. The exchange runs on
// a link the caller owns; the LAN probe opens a fresh connection for it, bounded as a whole.

#include "base/async/socket_options.hpp"
#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/lan_peer.hpp"
#include "model/group_records.hpp"
#include "protocol/secure/noise_crypto.hpp"
#include "protocol/secure/secure_config.hpp"
#include "protocol/secure/secure_link.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::network {

struct HeartbeatReply {
    std::vector<model::DisplayInfo> displays;
    std::optional<bool> sharing_paused;
    std::uint32_t latency_ms = 0;
};

inline constexpr std::string_view heartbeat_closed_text = "peer closed before answering the heartbeat";
inline constexpr std::string_view heartbeat_unexpected_text
    = "peer returned an unexpected heartbeat response";
inline constexpr std::string_view heartbeat_timed_out_text = "peer heartbeat timed out";

// Whole milliseconds, saturated at the largest u32.
std::uint32_t saturating_millis(std::chrono::nanoseconds elapsed);

// Ping on the link, then exactly one message read; latency covers the round trip only. Send and
// read errors come back unchanged.
[[nodiscard]] async::Task<Result<HeartbeatReply>> exchange_heartbeat(
    secure::SecureLink& link, std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused);

// What a LAN probe needs besides the record: the key and the link settings.
struct ProbeLinks {
    std::shared_ptr<const async::SocketOptions> socket_options;
    secure::SecureLinkConfig secure;
};

// A fresh connection to the record's primary address, the handshake against its key, one
// heartbeat, and the close.
[[nodiscard]] async::Task<Result<HeartbeatReply>> probe_peer(core::LanPeer peer, secure::PrivateKey key,
    std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused, ProbeLinks links,
    std::chrono::milliseconds connect_timeout);

// probe_peer under one deadline ("peer heartbeat timed out"); the latency then covers the whole
// probe, connection and handshake included.
[[nodiscard]] async::Task<Result<HeartbeatReply>> run_heartbeat_probe(core::LanPeer peer,
    secure::PrivateKey key, std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused,
    ProbeLinks links, std::chrono::milliseconds timeout);

} // namespace velmora::network
