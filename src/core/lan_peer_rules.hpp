#pragma once
// The rules of the LAN peer table and the LAN back-off, as plain functions over the tables.
// Callers hold the table's lock and pass the instant and what they looked up before locking;
// nothing here takes a lock, reads a clock or emits anything.

#include "core/core_config.hpp"
#include "core/core_tables.hpp"
#include "core/lan_peer.hpp"
#include "core/presence/presence_config.hpp"
#include "core/text_map.hpp"
#include "model/group_records.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

using Duration = std::chrono::steady_clock::duration;

// Whether `at` is set and at most `window` before `now` (an instant after now has age 0).
bool within_window(const std::optional<Instant>& at, Instant now, Duration window);

// The windows and the bound, from the core's config.
struct LanTableLimits {
    // Reachable while the last contact is within its window, online while the last sighting is.
    PresenceConfig presence;
    Duration channel_refresh = std::chrono::seconds(2);
    Duration stale_after = std::chrono::seconds(90);
    std::size_t non_member_cap = 1024;
};
LanTableLimits lan_table_limits(const CoreConfig& config);

// What the sighting writer knows before it locks the table.
struct SightingContext {
    std::string own_id;
    std::optional<model::GroupMember> trusted; // the sighting's id as a trusted member
    std::vector<std::string> member_ids; // every listed member, trusted or not; never evicted
};

enum class SightingOutcome { Dropped, Kept, NewlyVisible };

// Merges one beacon or mDNS sighting. Identity, own id, the member key and the table's bound
// are judged here; the entry keeps what earlier contact proved.
SightingOutcome merge_sighting(TextMap<LanPeer>& table, LanPeer sighting, const SightingContext& context,
    Instant now, const LanTableLimits& limits);

// A join or group message over the LAN: the record replaces the entry with contact now, keeping
// the measured latency. A new non-member takes room as a sighting does (and is not recorded when
// every non-member is in contact). True when the old entry was reachable.
bool merge_join_requester(TextMap<LanPeer>& table, LanPeer record, const std::vector<std::string>& member_ids,
    Instant now, const LanTableLimits& limits);

// Whether link traffic from `ip` would change the entry: it exists, and it is not a contact
// from the same address refreshed within the refresh interval.
bool channel_refresh_due(const TextMap<LanPeer>& table, std::string_view id,
    const boost::asio::ip::address& ip, Instant now, const LanTableLimits& limits);

enum class ChannelOutcome { Unchanged, AlternateRecorded, ContactRefreshed, ContactRenewed };
// Link traffic of a trusted member: same address refreshes the contact (Renewed when it was
// not reachable before), another address only becomes the alternate.
ChannelOutcome merge_channel_contact(TextMap<LanPeer>& table, std::string_view id,
    const boost::asio::ip::address& ip, Instant now, const LanTableLimits& limits);

// A member answered a probe at `address`. None without an entry, else whether it was reachable.
std::optional<bool> move_primary_address(TextMap<LanPeer>& table, std::string_view id,
    const LanAddress& address, std::uint32_t latency_ms, Instant now, const LanTableLimits& limits);

// A non-member answered a probe; false without an entry.
bool refresh_probe_latency(
    TextMap<LanPeer>& table, std::string_view id, std::uint32_t latency_ms, Instant now);

bool is_reachable_in(
    const TextMap<LanPeer>& table, std::string_view id, Instant now, const LanTableLimits& limits);

// Removes the entries last seen `stale_after` ago or more; returns how many went.
std::size_t prune_stale_lan_peers(TextMap<LanPeer>& table, Instant now, const LanTableLimits& limits);

// The LAN back-off.
struct BackoffSeries {
    Duration base = std::chrono::seconds(15);
    Duration ceiling = std::chrono::seconds(300);
};
BackoffSeries backoff_series(const CoreConfig& config);
// base x 2^(failures - 1), at most the ceiling; failures >= 1.
Duration backoff_length(std::uint32_t failures, const BackoffSeries& series);
// Counts one failure (saturating) and sets the deadline from now.
void record_backoff_failure(
    TextMap<LanUpgradeBackoff>& table, std::string_view id, Instant now, const BackoffSeries& series);
// Active strictly before the deadline.
bool backoff_active(const TextMap<LanUpgradeBackoff>& table, std::string_view id, Instant now);

} // namespace velmora::core
