#include "network/presence/lan_backoff.hpp"

#include "core/app_core.hpp"
#include "core/group_policy.hpp"

#include <string>

namespace velmora::network {

void record_lan_failure(core::AppCore& core, std::string_view id)
{
    core.presence().record_lan_failure(id);
}

bool lan_backed_off(core::AppCore& core, std::string_view id)
{
    return core.presence().lan_backed_off(id);
}

void record_missed_lan_presence(core::AppCore& core, std::string_view id)
{
    if (core.lan_peers().record_lost_contact(id) == core::LostContact::AfterLapse) return;
    record_lan_failure(core, id);
    if (!core::group_internet_policy(core).fallback) return;
    if (core.presence().on_relay(id))
        core.ports().network->close_peer_link_on_path(std::string(id), model::ConnectionPath::Lan);
}

} // namespace velmora::network
