#pragma once
// Every timing and limit of presence, on the LAN and through the relay.

#include <chrono>
#include <cstddef>

namespace velmora::network {

using namespace std::chrono_literals;

struct PresenceConfig {
    // The LAN cadence's period, and the bound of one LAN heartbeat (connection, handshake and
    // heartbeat together).
    std::chrono::milliseconds lan_interval = 4s;
    std::chrono::milliseconds probe_timeout = 4s;
    // LAN heartbeats of one pass at once (each holds a socket), and how many computers outside
    // the group a pass probes; the rest take their turn in later passes.
    std::size_t max_parallel_probes = 32;
    std::size_t nearby_probes_per_pass = 64;
    // The relay cadence's tick; a sweep is due once this many whole seconds have passed since
    // the last one (with a 2 s tick: every 16 s); one relay heartbeat's bound.
    std::chrono::milliseconds relay_tick = 2s;
    std::chrono::seconds relay_sweep_after = 15s;
    std::chrono::milliseconds relay_heartbeat_timeout = 8s;
    // A member that may have quit (departure_check.hpp) gets this long to come back on its own
    // and, when it does quit, to close its listener; then one heartbeat of this bound. A
    // withdrawn advertisement reaches us about a second after the member sent it.
    std::chrono::milliseconds departure_grace = 500ms;
    std::chrono::milliseconds departure_probe_timeout = 800ms;
};

} // namespace velmora::network
