#include "core/lan_peer_rules.hpp"

#include "base/backoff.hpp"
#include "core/device_identity_check.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

bool listed(const std::vector<std::string>& ids, std::string_view id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A group id advertised before keeps its first sighting's time; another one starts anew.
void carry_group_since(LanPeer& record, const LanPeer* old, Instant now)
{
    if (!record.group_id)
        record.group_since.reset();
    else if (old && old->group_id == record.group_id && old->group_since)
        record.group_since = old->group_since;
    else
        record.group_since = now;
}

// Makes room for one more non-member entry; false when every non-member is in contact.
bool make_room(TextMap<LanPeer>& table, const std::vector<std::string>& member_ids, Instant now,
    const LanTableLimits& limits)
{
    std::size_t non_members = 0;
    auto oldest = table.end();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (listed(member_ids, it->first)) continue;
        ++non_members;
        if (within_window(it->second.last_contact, now, limits.presence.window)) continue;
        if (oldest == table.end() || it->second.last_seen < oldest->second.last_seen) oldest = it;
    }
    if (non_members < limits.non_member_cap) return true;
    if (oldest == table.end()) return false;
    table.erase(oldest);
    return true;
}

} // namespace

bool within_window(const std::optional<Instant>& at, Instant now, Duration window)
{
    if (!at) return false;
    return now <= *at || now - *at <= window;
}

LanTableLimits lan_table_limits(const CoreConfig& config)
{
    return { config.presence, config.lan_channel_refresh, config.lan_stale_after, config.lan_peer_cap };
}

SightingOutcome merge_sighting(TextMap<LanPeer>& table, LanPeer sighting, const SightingContext& context,
    Instant now, const LanTableLimits& limits)
{
    if (sighting.id == context.own_id) return SightingOutcome::Dropped;
    if (!validate_device_identity(sighting.id, sighting.public_key)) return SightingOutcome::Dropped;
    // A sighting carries no proof of contact.
    sighting.last_seen = now;
    sighting.last_contact.reset();
    sighting.latency_ms.reset();
    sighting.alternate_address.reset();

    auto entry = table.find(sighting.id);
    if (const auto& member = context.trusted) {
        if (sighting.public_key != member->publicKey) return SightingOutcome::Dropped;
        if (entry != table.end()) {
            LanPeer& peer = entry->second;
            peer.paused = sighting.paused;
            peer.last_seen = now;
            if (sighting.address == peer.address)
                peer.alternate_address.reset();
            else
                peer.alternate_address = sighting.address;
            return SightingOutcome::Kept;
        }
        sighting.name = member->name;
        sighting.platform = member->platform;
        sighting.group_id.reset();
        sighting.group_name.reset();
        sighting.group_count = 0;
        table.emplace(sighting.id, std::move(sighting));
        return SightingOutcome::Kept;
    }

    bool newly_visible = true;
    if (entry != table.end()) {
        const LanPeer& old = entry->second;
        newly_visible = !within_window(old.last_seen, now, limits.presence.window);
        sighting.latency_ms = old.latency_ms;
        if (old.address == sighting.address) sighting.last_contact = old.last_contact;
        carry_group_since(sighting, &old, now);
        entry->second = std::move(sighting);
    } else {
        if (!listed(context.member_ids, sighting.id) && !make_room(table, context.member_ids, now, limits))
            return SightingOutcome::Dropped;
        carry_group_since(sighting, nullptr, now);
        std::string id = sighting.id;
        table.emplace(std::move(id), std::move(sighting));
    }
    return newly_visible ? SightingOutcome::NewlyVisible : SightingOutcome::Kept;
}

bool merge_join_requester(TextMap<LanPeer>& table, LanPeer record, const std::vector<std::string>& member_ids,
    Instant now, const LanTableLimits& limits)
{
    bool was_reachable = false;
    record.last_seen = now;
    record.last_contact = now;
    record.alternate_address.reset();
    record.latency_ms.reset();
    if (auto entry = table.find(record.id); entry != table.end()) {
        was_reachable = within_window(entry->second.last_contact, now, limits.presence.window);
        record.latency_ms = entry->second.latency_ms;
        carry_group_since(record, &entry->second, now);
        entry->second = std::move(record);
    } else {
        // Requesters share the sightings' bound: a flood of fresh keys cannot grow the table.
        if (!listed(member_ids, record.id) && !make_room(table, member_ids, now, limits)) return false;
        carry_group_since(record, nullptr, now);
        std::string id = record.id;
        table.emplace(std::move(id), std::move(record));
    }
    return was_reachable;
}

bool channel_refresh_due(const TextMap<LanPeer>& table, std::string_view id,
    const boost::asio::ip::address& ip, Instant now, const LanTableLimits& limits)
{
    auto entry = table.find(id);
    if (entry == table.end()) return false;
    const LanPeer& peer = entry->second;
    if (peer.address.ip != ip || !peer.last_contact) return true;
    // An instant after now counts as age 0, so still within the interval.
    return now > *peer.last_contact && now - *peer.last_contact >= limits.channel_refresh;
}

ChannelOutcome merge_channel_contact(TextMap<LanPeer>& table, std::string_view id,
    const boost::asio::ip::address& ip, Instant now, const LanTableLimits& limits)
{
    auto entry = table.find(id);
    if (entry == table.end()) return ChannelOutcome::Unchanged;
    LanPeer& peer = entry->second;
    if (peer.address.ip != ip) {
        peer.alternate_address = LanAddress { ip, peer.address.tcp_port, peer.address.udp_port };
        return ChannelOutcome::AlternateRecorded;
    }
    bool was_reachable = within_window(peer.last_contact, now, limits.presence.window);
    peer.last_contact = now;
    peer.last_seen = now;
    return was_reachable ? ChannelOutcome::ContactRefreshed : ChannelOutcome::ContactRenewed;
}

std::optional<bool> move_primary_address(TextMap<LanPeer>& table, std::string_view id,
    const LanAddress& address, std::uint32_t latency_ms, Instant now, const LanTableLimits& limits)
{
    auto entry = table.find(id);
    if (entry == table.end()) return std::nullopt;
    LanPeer& peer = entry->second;
    bool was_reachable = within_window(peer.last_contact, now, limits.presence.window);
    peer.address = address;
    if (peer.alternate_address == address) peer.alternate_address.reset();
    peer.last_seen = now;
    peer.last_contact = now;
    peer.latency_ms = latency_ms;
    return was_reachable;
}

bool refresh_probe_latency(
    TextMap<LanPeer>& table, std::string_view id, std::uint32_t latency_ms, Instant now)
{
    auto entry = table.find(id);
    if (entry == table.end()) return false;
    entry->second.last_seen = now;
    entry->second.last_contact = now;
    entry->second.latency_ms = latency_ms;
    return true;
}

bool is_reachable_in(
    const TextMap<LanPeer>& table, std::string_view id, Instant now, const LanTableLimits& limits)
{
    auto entry = table.find(id);
    return entry != table.end() && within_window(entry->second.last_contact, now, limits.presence.window);
}

std::size_t prune_stale_lan_peers(TextMap<LanPeer>& table, Instant now, const LanTableLimits& limits)
{
    return std::erase_if(table, [&](const auto& entry) {
        const Instant seen = entry.second.last_seen;
        return now > seen && now - seen >= limits.stale_after;
    });
}

BackoffSeries backoff_series(const CoreConfig& config)
{
    return { config.lan_backoff_base, config.lan_backoff_ceiling };
}

Duration backoff_length(std::uint32_t failures, const BackoffSeries& series)
{
    return doubled_delay(series.base, failures == 0 ? 0 : failures - 1, series.ceiling);
}

void record_backoff_failure(
    TextMap<LanUpgradeBackoff>& table, std::string_view id, Instant now, const BackoffSeries& series)
{
    std::uint32_t failures = 1;
    if (auto entry = table.find(id); entry != table.end())
        failures = one_more_failure(entry->second.failures);
    LanUpgradeBackoff value { failures, now + backoff_length(failures, series) };
    if (auto entry = table.find(id); entry != table.end())
        entry->second = value;
    else
        table.emplace(std::string(id), value);
}

bool backoff_active(const TextMap<LanUpgradeBackoff>& table, std::string_view id, Instant now)
{
    auto entry = table.find(id);
    return entry != table.end() && now < entry->second.retry_not_before;
}

} // namespace velmora::core
