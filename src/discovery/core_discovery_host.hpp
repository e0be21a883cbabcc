#pragma once
// The discovery workers' view of AppCore: what this computer announces, where sightings and
// the user's failure texts go, and the mDNS state. A host holds the core strongly; the browser
// makes one per pass from its weak handle.

#include "core/app_core.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/lan_beacon_task.hpp"
#include "discovery/lan_sighting.hpp"
#include "discovery/mdns_browser.hpp"

#include <memory>

namespace velmora::discovery {

// The table entry a sighting makes: no contact, no latency, no alternate address.
core::LanPeer lan_peer_from_sighting(LanSighting sighting);

// Identity, group and settings copied under one hold of the state mutex.
LocalServiceFacts local_service_facts(core::AppCore& core);

class CoreDiscoveryHost final : public LanBeaconHost, public MdnsBrowserHost, public LastErrorSink {
public:
    CoreDiscoveryHost(
        std::shared_ptr<core::AppCore> core, std::shared_ptr<const platform::NetworkInterfaces> interfaces);

    bool exiting() const override;
    LocalServiceFacts local_service() const override;
    void observe_lan_peer(LanSighting sighting) override;
    MdnsStateSlot& mdns_state() override;
    const platform::NetworkInterfaces& network_interfaces() const override;
    void observe_withdrawal(std::string_view device_id) override;
    void set_last_error(std::string text) override;

private:
    std::shared_ptr<core::AppCore> m_core;
    std::shared_ptr<const platform::NetworkInterfaces> m_interfaces;
};

} // namespace velmora::discovery
