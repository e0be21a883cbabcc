#include "core/presence/peer_presence.hpp"

#include "core/group_identity.hpp"
#include "core/lan_peer_table.hpp"
#include "core/presence/member_state_rule.hpp"
#include "core/routing_view.hpp"

namespace velmora::core {

PeerPresence::PeerPresence(RandomSource& random, const MonotonicClock& clock, const GroupIdentity& group,
    const LanPeerTable& lan_peers, const RelayPresenceView& relay, PresenceConfig config,
    BackoffSeries backoff)
    : m_clock(clock)
    , m_group(group)
    , m_lan_peers(lan_peers)
    , m_relay(relay)
    , m_config(config)
    , m_backoff_series(backoff)
    , m_reports(seeded_map<PauseReport>(random))
    , m_lan_backoff(seeded_map<LanUpgradeBackoff>(random))
{
    m_published_reports.store(std::make_shared<const PauseReports>(*m_reports.lock()));
}

MemberState PeerPresence::member_state(std::string_view id) const
{
    const auto view = m_group.routing_view();
    if (id == view->own_id) return MemberState { MemberReach::ThisComputer, view->sharing_paused };
    MemberFacts facts;
    if (const RoutingMember* member = find_routing_member(*view, id)) {
        facts.listed = true;
        facts.record_paused = member->paused;
    }
    if (!facts.listed) return {};
    const auto reports = m_published_reports.load();
    if (auto found = reports->find(id); found != reports->end()) facts.report = &found->second;
    const Instant now = m_clock.now();
    // FIXME: the LAN table's shared lock is still taken on every ask (briefly, copying nothing);
    // publishing the members' contact instants on change would make the ask lock-free.
    auto table = m_lan_peers.read();
    if (auto found = table->find(id); found != table->end()) facts.lan = &found->second;
    return judge_member_state(facts, now, m_config, [&] { return on_relay(id); });
}

bool PeerPresence::on_relay(std::string_view id) const
{
    return m_relay.online(id);
}

std::vector<std::string> PeerPresence::relay_members() const
{
    return m_relay.online_members();
}

template <typename Change> void PeerPresence::change_reports(Change&& change)
{
    // Published under the writers' guard, so a later change never loses to an earlier one.
    m_reports.with([&](PauseReports& reports) {
        std::forward<Change>(change)(reports);
        m_published_reports.store(std::make_shared<const PauseReports>(reports));
    });
}

bool PeerPresence::record_pause_report(std::string_view id, bool paused)
{
    const Instant now = m_clock.now();
    bool differs = false;
    change_reports([&](PauseReports& reports) {
        auto found = reports.find(id);
        differs = found == reports.end() || found->second.paused != paused;
        reports.insert_or_assign(std::string(id), PauseReport { paused, now });
    });
    return differs;
}

void PeerPresence::put_pause_report(std::string_view id, PauseReport report)
{
    change_reports([&](PauseReports& reports) { reports.insert_or_assign(std::string(id), report); });
}

std::optional<PauseReport> PeerPresence::pause_report(std::string_view id) const
{
    const auto reports = m_published_reports.load();
    auto found = reports->find(id);
    if (found == reports->end()) return std::nullopt;
    return found->second;
}

void PeerPresence::record_lan_failure(std::string_view id)
{
    const Instant now = m_clock.now();
    m_lan_backoff.with(
        [&](TextMap<LanUpgradeBackoff>& table) { record_backoff_failure(table, id, now, m_backoff_series); });
}

bool PeerPresence::lan_backed_off(std::string_view id)
{
    const Instant now = m_clock.now();
    return m_lan_backoff.with(
        [&](const TextMap<LanUpgradeBackoff>& table) { return backoff_active(table, id, now); });
}

std::optional<LanUpgradeBackoff> PeerPresence::lan_backoff(std::string_view id)
{
    return m_lan_backoff.with(
        [&](const TextMap<LanUpgradeBackoff>& table) -> std::optional<LanUpgradeBackoff> {
            auto found = table.find(id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
}

void PeerPresence::clear_every_lan_backoff()
{
    m_lan_backoff.with([](TextMap<LanUpgradeBackoff>& table) { table.clear(); });
}

void PeerPresence::forget_member(std::string_view member_id)
{
    change_reports([&](PauseReports& reports) {
        if (auto found = reports.find(member_id); found != reports.end()) reports.erase(found);
    });
}

void PeerPresence::forget_group()
{
    change_reports([](PauseReports& reports) { reports.clear(); });
}

bool PeerPresence::renew_lan_contact(std::string_view id)
{
    return m_lan_backoff.with([&](TextMap<LanUpgradeBackoff>& table) {
        auto found = table.find(id);
        if (found == table.end()) return false;
        bool failed = found->second.failures > 0;
        table.erase(found);
        return failed;
    });
}

} // namespace velmora::core
