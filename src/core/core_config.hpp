#pragma once
// The core's fixed timings, limits and addresses; tests shrink timings and move ports.

#include "core/presence/presence_config.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::core {

struct CoreConfig {
    // The TCP listener and the UDP socket: IPv4, any address, ports chosen by the system.
    std::string bind_address = "0.0.0.0";
    std::uint16_t tcp_port = 0;
    std::uint16_t udp_port = 0;
    // In the data directory, beside state.json.
    std::string lock_file_name = "velmora.lock";
    // The sync cooldown: one pass per key per this long.
    std::chrono::steady_clock::duration sync_cooldown = std::chrono::seconds(30);
    // How long a LAN contact, a LAN sighting and a reported pause count.
    PresenceConfig presence;
    // LAN peer table: link traffic refreshes a contact at most once per refresh interval.
    std::chrono::steady_clock::duration lan_channel_refresh = std::chrono::seconds(2);
    // The prune pass: how often, and how long unseen before an entry goes.
    std::chrono::steady_clock::duration lan_prune_interval = std::chrono::seconds(20);
    std::chrono::steady_clock::duration lan_stale_after = std::chrono::seconds(90);
    // Any host on the LAN can invent identities; members are never counted or evicted.
    std::size_t lan_peer_cap = 1024;
    // LAN back-off after a failure: base, doubled per failure, up to the ceiling.
    std::chrono::steady_clock::duration lan_backoff_base = std::chrono::seconds(15);
    std::chrono::steady_clock::duration lan_backoff_ceiling = std::chrono::seconds(300);
    // Leaving: how long the MemberLeft sends may run, from the start of the last one.
    std::chrono::steady_clock::duration leave_notice_wait = std::chrono::seconds(3);
    // update_group_settings: how long switching the relay fallback off still lets control
    // links use the relay (so the switch-off itself can travel there), and the bound on the
    // group broadcast that carries it.
    std::chrono::steady_clock::duration relay_hold = std::chrono::seconds(5);
    std::chrono::steady_clock::duration group_settings_broadcast_bound = std::chrono::seconds(5);
    // Joining: requests waiting for this user's answer, requests this computer sent, how long a
    // request lives, and the size of a group.
    std::size_t pending_join_limit = 8;
    std::size_t outgoing_join_limit = 8;
    std::chrono::seconds join_request_lifetime = std::chrono::seconds(60);
    std::size_t group_member_limit = 64;
    // A video stream request for a lease not yet granted here waits this long for the grant,
    // looking again every poll.
    std::chrono::steady_clock::duration stream_request_grant_wait = std::chrono::seconds(2);
    std::chrono::steady_clock::duration stream_request_grant_poll = std::chrono::milliseconds(10);
    // How long shutdown waits for cancelled tasks and stopped threads to end.
    std::chrono::steady_clock::duration shutdown_wait = std::chrono::seconds(2);
};

} // namespace velmora::core
