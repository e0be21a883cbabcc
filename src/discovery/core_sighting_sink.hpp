#pragma once
// Sightings into the core's LAN peer table.

#include "core/app_core.hpp"
#include "discovery/lan_sighting.hpp"

namespace velmora::discovery {

// The table entry a sighting makes: no contact, no latency, no alternate address.
core::LanPeer lan_peer_from_sighting(LanSighting sighting);

class CoreSightingSink : public LanSightingSink {
public:
    explicit CoreSightingSink(core::AppCore& core)
        : m_core(core)
    {
    }
    void observe_lan_peer(LanSighting sighting) override;

private:
    core::AppCore& m_core;
};

} // namespace velmora::discovery
