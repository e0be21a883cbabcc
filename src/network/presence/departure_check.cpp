#include "network/presence/departure_check.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "network/presence/heartbeat_path.hpp"
#include "network/presence/presence.hpp"

#include <utility>

namespace velmora::network {

bool DepartureChecks::begin(const std::string& member_id)
{
    std::lock_guard lock(m_mutex);
    const auto [entry, inserted] = m_running.try_emplace(member_id, false);
    if (!inserted) entry->second = true;
    return inserted;
}

bool DepartureChecks::take_again(const std::string& member_id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_running.find(member_id);
    return found != m_running.end() && std::exchange(found->second, false);
}

void DepartureChecks::end(const std::string& member_id)
{
    std::lock_guard lock(m_mutex);
    m_running.erase(member_id);
}

async::Task<bool> check_departure(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::shared_ptr<DepartureChecks> checks,
    std::string member_id)
{
    struct End {
        DepartureChecks& checks;
        const std::string& id;
        ~End() { checks.end(id); }
    } end { *checks, member_id };
    const PresenceConfig& config = context->config.presence;
    // A computer on its way out may still answer while it closes down: an answer is asked for
    // again once, and only the second one keeps the member.
    for (int look = 0; look < 2; ++look) {
        co_await async::sleep_for(config.departure_grace);
        if (core->is_exiting() || !core::is_listed_member(*core, member_id)) co_return false;
        // Only a contact that still counts can be ended early.
        if (!core->lan_peers().is_reachable(member_id)) co_return false;
        const auto candidates = core::member_lan_candidates(*core, member_id);
        if (candidates.empty()) co_return false;
        const bool paused = core::effective_sharing_paused(*core);
        LanHeartbeatPath lan(probe_links(*context), core->group().static_key(),
            OwnPresence { core->ports().input->list_local_displays(), paused },
            config.departure_probe_timeout);
        bool answered = false;
        for (const core::LanPeer& candidate : candidates) {
            auto answer = co_await lan.beat(candidate, Disclosure::OwnState);
            if (!answer) continue;
            if (core::record_lan_peer_address(*core, member_id, candidate.address, answer->latency_ms))
                record_heartbeat_reply(*core, member_id, *answer);
            answered = true;
            break;
        }
        if (!answered) break;
        if (look == 1) {
            if (!checks->take_again(member_id)) co_return false;
            look = -1;
        }
    }
    core->lan_peers().update(member_id, [](core::LanPeer& peer) { peer.last_contact.reset(); });
    VELMORA_INFO(log_targets::network, "{} quit: it signed off and answers no heartbeat", member_id);
    core::emit_snapshot(*core);
    co_return true;
}

} // namespace velmora::network
