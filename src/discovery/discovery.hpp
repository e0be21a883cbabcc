#pragma once
// Discovery as a whole: the start with its workers (the advertisement, the browser thread
// velmora-mdns, the beacon, the prune thread velmora-peer-prune), the refresh of this
// computer's record after every change it carries, and the stop at exit.
//
// Discovery owns its mDNS state; it reaches the core only through the view it is built with,
// and its workers run as the core's own (the core's shutdown stops them). After the stop the
// state stays absent: later refreshes register nothing, and the workers end through the
// exiting flag.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/discovery_view.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/lan_beacon_task.hpp"
#include "discovery/lan_sighting.hpp"
#include "discovery/mdns_browser.hpp"
#include "discovery/mdns_state.hpp"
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

// The table entry a sighting makes: no contact, no latency, no alternate address.
core::LanPeer lan_peer_from_sighting(LanSighting sighting);

class Discovery final : public std::enable_shared_from_this<Discovery>,
                        private LanBeaconHost,
                        private MdnsBrowserHost,
                        private LastErrorSink {
public:
    static std::shared_ptr<Discovery> create(
        std::shared_ptr<core::DiscoveryView> core, std::shared_ptr<const DiscoveryServices> services);
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Creates the daemon and its browse, installs the state, starts the first advertisement,
    // marks discovery active, then the workers. A worker that cannot start fails the call; the
    // ones started before keep running.
    [[nodiscard]] Result<void> start();
    // Starts one advertisement on the blocking pool and returns at once; nothing before the
    // start or after the stop.
    void refresh();
    // Takes the state out, withdraws the instance and shuts the daemon down, waiting for
    // neither. A second call does nothing.
    void stop();

    // The state as it is now; absent while discovery does not run.
    std::optional<MdnsState> state() const { return m_state.copy(); }

private:
    Discovery(std::shared_ptr<core::DiscoveryView> core, std::shared_ptr<const DiscoveryServices> services);

    bool running() const;
    void advertise_now();

    bool exiting() const override;
    LocalServiceFacts local_service() const override;
    void observe_lan_peer(LanSighting sighting) override;
    MdnsStateSlot& mdns_state() override;
    const platform::NetworkInterfaces& network_interfaces() const override;
    void observe_withdrawal(std::string_view device_id) override;
    void set_last_error(std::string text) override;

    const std::shared_ptr<core::DiscoveryView> m_core;
    const std::shared_ptr<const DiscoveryServices> m_services;
    mutable MdnsStateSlot m_state;
};

} // namespace velmora::discovery
