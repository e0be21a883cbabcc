#include "discovery/core_discovery_host.hpp"

#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/status_texts.hpp"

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

LocalServiceFacts local_service_facts(core::AppCore& core)
{
    LocalServiceFacts facts;
    core.group().with([&](const model::PersistedState& state) {
        facts.identity = state.device.identity;
        if (state.group) {
            const model::GroupState& group = state.group->state;
            facts.group = AdvertisedGroup { group.id, group.name, group.members.size() };
        }
        facts.sharing_paused = core::effective_settings_of(state.settings, core.flags()).sharingPaused;
    });
    facts.tcp_port = core.tcp_port();
    facts.udp_port = core.udp_port();
    return facts;
}

CoreDiscoveryHost::CoreDiscoveryHost(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const platform::NetworkInterfaces> interfaces)
    : m_core(std::move(core))
    , m_interfaces(std::move(interfaces))
{
}

bool CoreDiscoveryHost::exiting() const
{
    return m_core->is_exiting();
}

LocalServiceFacts CoreDiscoveryHost::local_service() const
{
    return local_service_facts(*m_core);
}

void CoreDiscoveryHost::observe_lan_peer(LanSighting sighting)
{
    core::observe_lan_peer(*m_core, lan_peer_from_sighting(std::move(sighting)));
}

MdnsStateSlot& CoreDiscoveryHost::mdns_state()
{
    return discovery::mdns_state(*m_core);
}

const platform::NetworkInterfaces& CoreDiscoveryHost::network_interfaces() const
{
    return *m_interfaces;
}

void CoreDiscoveryHost::observe_withdrawal(std::string_view device_id)
{
    // Only a member's withdrawal matters: a computer outside the group is merely not listed.
    if (core::is_listed_member(*m_core, device_id))
        m_core->ports().network->check_member_departure(std::string(device_id));
}

void CoreDiscoveryHost::set_last_error(std::string text)
{
    core::set_last_error(*m_core, std::move(text));
}

} // namespace velmora::discovery
