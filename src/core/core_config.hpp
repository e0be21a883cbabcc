#pragma once
// The core's fixed timings, limits and addresses; tests shrink timings and move ports.

#include <chrono>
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
    // pass_sync_cooldown: one pass per key per this long.
    std::chrono::steady_clock::duration sync_cooldown = std::chrono::seconds(30);
    // How long shutdown waits for cancelled tasks and stopped threads to end.
    std::chrono::steady_clock::duration shutdown_wait = std::chrono::seconds(2);
};

} // namespace velmora::core
