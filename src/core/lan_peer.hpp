#pragma once
// A computer seen on the local network: one entry of the LAN peer table.

#include "model/platform.hpp"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::core {

struct LanAddress {
    boost::asio::ip::address ip;
    std::uint16_t tcp_port = 0; // where the peer listens
    std::uint16_t udp_port = 0; // advertised only, never used for traffic
    friend bool operator==(const LanAddress&, const LanAddress&) = default;
};

struct LanPeer {
    using Instant = std::chrono::steady_clock::time_point;

    std::string id;
    std::string name;
    std::string public_key; // base64url text, as advertised
    model::Platform platform = model::Platform::Unknown;
    std::optional<std::string> group_id;
    std::optional<std::string> group_name;
    std::optional<std::uint32_t> latency_ms;
    Instant last_seen {};
    std::optional<Instant> last_contact; // last proven contact over the LAN
    std::uint64_t group_count = 0;
    // Since when it has advertised its current group id; unset when it advertises none.
    std::optional<Instant> group_since;
    std::optional<LanAddress> alternate_address;
    LanAddress address;
    std::optional<bool> paused;
    friend bool operator==(const LanPeer&, const LanPeer&) = default;
};

} // namespace velmora::core
