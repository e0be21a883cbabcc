#pragma once
// The body of the thread velmora-mdns: receives browse events, turns resolved services into
// sightings and renews the browse every so often so that the daemon reports every instance
// again. It holds its owner only during one pass.

#include "base/async/program_thread.hpp"
#include "base/clock.hpp"
#include "discovery/lan_sighting.hpp"
#include "discovery/mdns_state.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/network_interfaces.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::discovery {

struct MdnsBrowserConfig {
    // The longest one wait for an event lasts. The renewal and the receiver's closing (the
    // daemon shuts down at exit) end it sooner, so it need not be short for the exit's sake.
    std::chrono::milliseconds receive_wait { 10000 };
    std::chrono::milliseconds renew_every { 10000 };
    // Per pass once the daemon's event channel has closed.
    std::chrono::milliseconds closed_pause { 100 };
};

// What the browser needs of its owner.
class MdnsBrowserHost : public LanSightingSink {
public:
    virtual bool exiting() const = 0;
    virtual MdnsStateSlot& mdns_state() = 0;
    virtual const platform::NetworkInterfaces& network_interfaces() const = 0;
    // The computer `device_id` withdrew its advertisement (it quit, or renews it after a change).
    virtual void observe_withdrawal(std::string_view device_id) { (void)device_id; }
};

// Upgrades the weak handle: nullptr once the owner is gone.
using MdnsBrowserHostHandle = std::function<std::shared_ptr<MdnsBrowserHost>()>;

// Runs until the owner is gone or exiting.
void run_mdns_browser(MdnsBrowserHostHandle host, std::shared_ptr<platform::MdnsDaemon> daemon,
    std::shared_ptr<platform::MdnsEventReceiver> receiver, MdnsBrowserConfig config = {},
    const MonotonicClock& clock = real_monotonic_clock());

// Starts run_mdns_browser on the thread "velmora-mdns".
[[nodiscard]] Result<async::ProgramThread> start_mdns_browser(MdnsBrowserHostHandle host,
    std::shared_ptr<platform::MdnsDaemon> daemon, std::shared_ptr<platform::MdnsEventReceiver> receiver,
    MdnsBrowserConfig config = {}, const MonotonicClock& clock = real_monotonic_clock());

} // namespace velmora::discovery
