#pragma once
// The beacon task: binds UDP 0.0.0.0:port, broadcasts this computer's beacon on every tick to
// each directed broadcast address, and hands every valid beacon it hears to the sink. It never
// reports to the user; everything it says is a debug line.

#include "base/async/task.hpp"
#include "base/clock.hpp"
#include "discovery/heard_identity_check.hpp"
#include "discovery/lan_sighting.hpp"
#include "platform/network_interfaces.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmora::discovery {

struct LanBeaconConfig {
    std::uint16_t port = 42874;
    // The first beacon leaves at once after binding; ticks that fall behind are skipped.
    std::chrono::milliseconds interval { 2000 };
    std::size_t buffer_size = 8192;
    std::chrono::milliseconds rebind_delay { 3000 };
};

// What the beacon needs of its owner.
class LanBeaconHost : public LanSightingSink {
public:
    virtual bool exiting() const = 0;
    // Read afresh on every tick.
    virtual LocalServiceFacts local_service() const = 0;
};

// Runs until the host is exiting (seen before a bind, on a tick, after a rebind wait) or the
// task is cancelled. Bind failures and receive errors close the socket and bind again after
// the rebind delay; a bad or oversized datagram is dropped and the socket stays.
async::Task<void> run_lan_beacon(LanBeaconHost& host, const platform::NetworkInterfaces& interfaces,
    LanBeaconConfig config = {}, IdentityCheck check_identity = check_device_identity,
    const MonotonicClock& clock = real_monotonic_clock());

} // namespace velmora::discovery
