#include "discovery/core_sighting_sink.hpp"

#include "core/lan_peers.hpp"

namespace velmora::discovery {

core::LanPeer lan_peer_from_sighting(LanSighting sighting)
{
    core::LanPeer peer;
    peer.id = std::move(sighting.identity.id);
    peer.name = std::move(sighting.identity.name);
    peer.public_key = std::move(sighting.identity.publicKey);
    peer.platform = sighting.identity.platform;
    peer.group_id = std::move(sighting.group_id);
    peer.group_name = std::move(sighting.group_name);
    peer.group_count = sighting.group_member_count;
    peer.address = core::LanAddress { sighting.address, sighting.tcp_port, sighting.udp_port };
    peer.paused = sighting.sharing_paused;
    peer.last_seen = sighting.seen_at;
    return peer;
}

void CoreSightingSink::observe_lan_peer(LanSighting sighting)
{
    core::observe_lan_peer(m_core, lan_peer_from_sighting(std::move(sighting)));
}

} // namespace velmora::discovery
