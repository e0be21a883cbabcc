#include "core/lan_peer_table.hpp"

namespace velmora::core {

LanPeerTable::LanPeerTable(RandomSource& random, const MonotonicClock& clock, LanTableLimits limits)
    : m_clock(clock)
    , m_limits(limits)
    , m_table(seeded_map<LanPeer>(random))
{
}

std::vector<LanPeer> LanPeerTable::entries() const
{
    return m_table.with_read([](const Table& table) {
        std::vector<LanPeer> peers;
        peers.reserve(table.size());
        for (const auto& [id, peer] : table)
            peers.push_back(peer);
        return peers;
    });
}

std::optional<LanPeer> LanPeerTable::find(std::string_view id) const
{
    return m_table.with_read([&](const Table& table) -> std::optional<LanPeer> {
        auto found = table.find(id);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
}

std::optional<LanAddress> LanPeerTable::address_of(std::string_view id) const
{
    return m_table.with_read([&](const Table& table) -> std::optional<LanAddress> {
        auto found = table.find(id);
        if (found == table.end()) return std::nullopt;
        return found->second.address;
    });
}

bool LanPeerTable::is_reachable(std::string_view id) const
{
    const Instant now = m_clock.now();
    return m_table.with_read([&](const Table& table) { return is_reachable_in(table, id, now, m_limits); });
}

SightingOutcome LanPeerTable::merge_sighting(LanPeer sighting, const SightingContext& context)
{
    const Instant now = m_clock.now();
    return m_table.with_write([&](Table& table) {
        return core::merge_sighting(table, std::move(sighting), context, now, m_limits);
    });
}

bool LanPeerTable::merge_join_requester(LanPeer record, const std::vector<std::string>& member_ids)
{
    const Instant now = m_clock.now();
    return m_table.with_write([&](Table& table) {
        return core::merge_join_requester(table, std::move(record), member_ids, now, m_limits);
    });
}

bool LanPeerTable::channel_refresh_due(std::string_view id, const boost::asio::ip::address& ip) const
{
    const Instant now = m_clock.now();
    return m_table.with_read(
        [&](const Table& table) { return core::channel_refresh_due(table, id, ip, now, m_limits); });
}

ChannelOutcome LanPeerTable::merge_channel_contact(std::string_view id, const boost::asio::ip::address& ip)
{
    const Instant now = m_clock.now();
    return m_table.with_write(
        [&](Table& table) { return core::merge_channel_contact(table, id, ip, now, m_limits); });
}

Contact LanPeerTable::record_contact(std::string_view id, const LanAddress& address, std::uint32_t latency_ms)
{
    const Instant now = m_clock.now();
    const std::optional<bool> was_reachable = m_table.with_write([&](Table& table) {
        return core::move_primary_address(table, id, address, latency_ms, now, m_limits);
    });
    if (!was_reachable) return Contact::Unknown;
    return *was_reachable ? Contact::Renewed : Contact::Regained;
}

LostContact LanPeerTable::record_lost_contact(std::string_view id) const
{
    return is_reachable(id) ? LostContact::WhileReachable : LostContact::AfterLapse;
}

bool LanPeerTable::refresh_probe_latency(std::string_view id, std::uint32_t latency_ms)
{
    const Instant now = m_clock.now();
    return m_table.with_write(
        [&](Table& table) { return core::refresh_probe_latency(table, id, latency_ms, now); });
}

void LanPeerTable::expire_contacts()
{
    m_table.with_write([](Table& table) {
        for (auto& [id, peer] : table)
            peer.last_contact.reset();
    });
}

std::size_t LanPeerTable::prune_stale()
{
    const Instant now = m_clock.now();
    return m_table.with_write([&](Table& table) { return prune_stale_lan_peers(table, now, m_limits); });
}

void LanPeerTable::put(LanPeer peer)
{
    m_table.with_write([&](Table& table) {
        const std::string id = peer.id;
        table.insert_or_assign(id, std::move(peer));
    });
}

void LanPeerTable::clear()
{
    m_table.with_write([](Table& table) { table.clear(); });
}

} // namespace velmora::core
