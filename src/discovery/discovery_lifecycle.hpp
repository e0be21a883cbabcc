#pragma once
// Discovery as a whole: the start with its workers (the advertisement, the browser thread
// velmora-mdns, the beacon, the prune thread velmora-peer-prune), the
// refresh of this computer's record after every change it carries, and the stop at exit.
//
// The state is kept by the core (mdns_state(core)); the services that refresh needs live with the
// caller, who hands them to every call. After the stop the state stays absent: later
// refreshes register nothing, and the workers end through the exiting flag.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/lan_beacon_task.hpp"
#include "discovery/mdns_browser.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/network_interfaces.hpp"

#include <functional>
#include <memory>

namespace velmora::discovery {

struct DiscoveryConfig {
    LanBeaconConfig beacon;
    MdnsBrowserConfig browser;
    LanAdvertiserConfig advertiser;
};

// Off only where nothing may be broadcast (tests in the machine's own namespace).
enum class BeaconMode { On, Off };

using MdnsDaemonFactory = std::function<Result<std::shared_ptr<platform::MdnsDaemon>>()>;

struct DiscoveryServices {
    // The programs give the system's daemon; without one, mDNS reports that it is unavailable.
    MdnsDaemonFactory make_daemon
        = [] { return Result<std::shared_ptr<platform::MdnsDaemon>>(fail("no mDNS daemon was given")); };
    std::shared_ptr<const platform::NetworkInterfaces> interfaces;
    // Where advertisements run: they may wait for the daemon, so never a runtime worker.
    async::Executor blocking;
    DiscoveryConfig config;
    BeaconMode beacon = BeaconMode::On;
};

inline constexpr std::string_view discovery_start_failed_text = "could not start local discovery";
inline constexpr std::string_view discovery_browse_failed_text = "could not browse for Velmora computers";

// Creates the daemon and its browse, installs the state, starts the first advertisement, sets
// the discovery-active flag, then the workers. A worker that cannot start fails the call; the
// ones started before keep running.
[[nodiscard]] Result<void> start_discovery(
    const std::shared_ptr<core::AppCore>& core, std::shared_ptr<const DiscoveryServices> services);

// Starts one advertisement on the blocking pool and returns at once; nothing before the start
// or after the stop.
void refresh_discovery(
    const std::shared_ptr<core::AppCore>& core, std::shared_ptr<const DiscoveryServices> services);

// Takes the state out, withdraws the instance and shuts the daemon down, waiting for neither.
// A second call does nothing.
void stop_discovery(core::AppCore& core);

} // namespace velmora::discovery
