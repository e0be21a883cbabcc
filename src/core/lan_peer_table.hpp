#pragma once
// The LAN peer table: computers seen on the local network, under a read-write lock ranked
// below the state mutex. Each method holds the lock only for its lookup and update and reads
// the table's clock itself; what follows from a change (pulses, syncs, snapshots) is the
// caller's, after the method returned.

#include "base/clock.hpp"
#include "core/lan_peer.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::core {

// What an answer over the LAN did to a computer's contact.
enum class Contact { Unknown, Renewed, Regained };
// What a missed answer means: while the contact still counts, the LAN is backed off.
enum class LostContact { WhileReachable, AfterLapse };

class LanPeerTable {
public:
    using Table = TextMap<LanPeer>;
    using Guarded = RankedSharedGuarded<Table, LockRank::LanPeers>;

    LanPeerTable(RandomSource& random, const MonotonicClock& clock, LanTableLimits limits);
    LanPeerTable(const LanPeerTable&) = delete;
    LanPeerTable& operator=(const LanPeerTable&) = delete;

    const LanTableLimits& limits() const { return m_limits; }

    // Readers.
    // The whole table, for readers that judge it together with other parts (the snapshot,
    // which takes it before the state mutex).
    [[nodiscard]] auto read() const { return m_table.read(); }
    std::vector<LanPeer> entries() const;
    std::optional<LanPeer> find(std::string_view id) const;
    std::optional<LanAddress> address_of(std::string_view id) const;
    bool is_reachable(std::string_view id) const;

    // Writers over the rules of core/lan_peer_rules.hpp.
    SightingOutcome merge_sighting(LanPeer sighting, const SightingContext& context);
    bool merge_join_requester(LanPeer record, const std::vector<std::string>& member_ids);
    bool channel_refresh_due(std::string_view id, const boost::asio::ip::address& ip) const;
    ChannelOutcome merge_channel_contact(std::string_view id, const boost::asio::ip::address& ip);
    // A member answered at `address`: it becomes the primary endpoint, with contact and
    // latency now; Regained when its contact had lapsed, Unknown without an entry.
    Contact record_contact(std::string_view id, const LanAddress& address, std::uint32_t latency_ms);
    // A member answered at none of its endpoints; nothing changes, the contact lapses on its own.
    LostContact record_lost_contact(std::string_view id) const;
    // A computer outside the group answered: contact and latency only.
    bool refresh_probe_latency(std::string_view id, std::uint32_t latency_ms);
    // Every entry loses its proven contact.
    void expire_contacts();
    // Removes the stale entries; returns how many went.
    std::size_t prune_stale();

    // Records an entry as given (harnesses and the tools that seed the table).
    void put(LanPeer peer);
    // Changes the entry of `id` when there is one; whether there was.
    template <typename Change> bool update(std::string_view id, Change&& change)
    {
        return m_table.with_write([&](Table& table) {
            auto found = table.find(id);
            if (found == table.end()) return false;
            std::forward<Change>(change)(found->second);
            return true;
        });
    }
    void clear();

private:
    const MonotonicClock& m_clock;
    const LanTableLimits m_limits;
    Guarded m_table;
};

} // namespace velmora::core
