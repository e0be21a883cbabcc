#include "network/presence/lan_backoff.hpp"

#include "core/group_policy.hpp"
#include "network/member_links.hpp"
#include "network/presence/presence_records.hpp"

#include <string>

namespace velmora::network {

void record_lan_failure(core::AppCore& core, std::string_view id)
{
    presence_records(core).record_lan_failure(id);
}

bool lan_backed_off(core::AppCore& core, std::string_view id)
{
    return presence_records(core).lan_backed_off(id);
}

void record_missed_lan_presence(core::AppCore& core, std::string_view id)
{
    if (core.lan_peers().record_lost_contact(id) == core::LostContact::AfterLapse) return;
    record_lan_failure(core, id);
    if (!core::group_internet_policy(core).fallback) return;
    if (is_relay_peer_online(core.relay(), id))
        core.ports().network->close_peer_link_on_path(std::string(id), model::ConnectionPath::Lan);
}

} // namespace velmora::network
