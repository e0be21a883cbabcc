#include "network/presence/departure_check.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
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

async::Task<bool> Presence::departure_check(std::string member_id)
{
    struct End {
        DepartureChecks& checks;
        const std::string& id;
        ~End() { checks.end(id); }
    } end { m_departures, member_id };
    core::HeartbeatView& core = *m_services.core;
    const PresenceConfig& config = m_services.config;
    // A computer on its way out may still answer while it closes down: an answer is asked for
    // again once, and only the second one keeps the member.
    for (int look = 0; look < 2; ++look) {
        co_await async::sleep_for(config.departure_grace);
        if (core.exiting() || !core.is_listed_member(member_id)) co_return false;
        // Only a contact that still counts can be ended early.
        if (!core.lan_reachable(member_id)) co_return false;
        const auto candidates = core.member_lan_candidates(member_id);
        if (candidates.empty()) co_return false;
        const bool paused = core.sharing_counts_as_paused();
        LanHeartbeatPath lan(m_services.probe, core.static_key(), OwnPresence { core.own_displays(), paused },
            config.departure_probe_timeout);
        bool answered = false;
        for (const core::LanPeer& candidate : candidates) {
            auto answer = co_await lan.beat(candidate, Disclosure::OwnState);
            if (!answer) continue;
            if (core.record_lan_answer(member_id, candidate.address, answer->latency_ms))
                record_heartbeat_reply(member_id, *answer);
            answered = true;
            break;
        }
        if (!answered) break;
        if (look == 1) {
            if (!m_departures.take_again(member_id)) co_return false;
            look = -1;
        }
    }
    core.end_lan_contact(member_id);
    VELMORA_INFO(log_targets::network, "{} quit: it signed off and answers no heartbeat", member_id);
    core.emit_snapshot();
    co_return true;
}

} // namespace velmora::network
