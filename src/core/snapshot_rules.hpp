#pragma once
// The rules that fill the front end's snapshot, as plain functions over the tables. Callers hold
// the tables' locks (hence `_locked`) and pass one instant for every age; nothing here takes a
// lock, reads a clock or emits anything.

#include "core/app_core.hpp" // TextMap
#include "core/core_tables.hpp"
#include "core/lan_peer.hpp"
#include "core/presence/presence_config.hpp"
#include "core/presence/presence_view.hpp"
#include "core/process_flags.hpp"
#include "model/group_state.hpp"
#include "model/payload/date_time.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::core {

// A sighting or contact is fresh while at most the presence window old (the bound included); a
// reported pause flag counts while younger than it (core/presence/member_state_rule.hpp).

// Milliseconds from `at` to `now`, truncated; 0 when `at` lies after `now`.
std::uint64_t age_millis(Instant at, Instant now);

// Removes the requests whose expiry is at or before `now`; returns the ids of those that went.
std::vector<std::string> prune_expired_join_requests(
    TextMap<PendingJoinRequest>& table, const model::DateTime& now);

// Every entry, fresh or not, but this computer's own identities (`own_ids`: the current one and
// earlier ones), and of the entries with the same name at the same address (one computer
// before and after a key rotation) only the one seen last. Sorted by the full lower-case form
// of the name, equal names by id, so the order does not move while the table changes.
std::vector<model::NearbyDevice> nearby_devices_locked(const TextMap<LanPeer>& table, Instant now,
    const PresenceConfig& windows, std::span<const std::string> own_ids = {});
// Sort by the full Unicode lower-case form of the names, compared byte by byte; equal names by id.
void sort_nearby_by_name(std::vector<model::NearbyDevice>& devices);

// The groups that fresh peers advertise with both id and name, in group-id byte order.
// `own_group`, when given, is this computer's (`own_id`): its card counts only its members,
// matched by id and key.
std::vector<model::NearbyGroup> nearby_groups_locked(const TextMap<LanPeer>& table, Instant now,
    const PresenceConfig& windows, const model::GroupState* own_group = nullptr,
    std::string_view own_id = {});

// How another member is reached now. Answers whether the relay has the member only when the
// LAN does not, so the relay's lock is taken only for members not reachable on the LAN.
using RelayPresenceLookup = std::function<bool(std::string_view device_id)>;
struct MemberPresence {
    MemberState state; // by the presence rule, over the member's LAN entry under its own key
    std::optional<std::uint64_t> last_seen_ms; // age of the last LAN contact
};
// `pause_reports` may be null: the pause then follows the announcement and the record.
MemberPresence member_presence_locked(const model::GroupMember& member, const TextMap<LanPeer>& table,
    const TextMap<PauseReport>* pause_reports, Instant now, const PresenceConfig& windows,
    const RelayPresenceLookup& on_relay);

// The group as the snapshot shows it: members' presence, pause flags and ages rewritten, the
// paths of the other members recorded. `own_paused` is this computer's stored sharingPaused.
struct GroupPresence {
    model::GroupState group;
    std::map<std::string, model::ConnectionPath> paths;
    std::vector<std::string> connected_ids; // other members online, in member order
};
GroupPresence group_presence_locked(const model::GroupState& saved, const model::DeviceIdentity& own,
    bool own_paused, const TextMap<LanPeer>& table, const TextMap<PauseReport>& pause_reports, Instant now,
    const PresenceConfig& windows, const RelayPresenceLookup& on_relay);

// The ids of the members the snapshot marks online: this computer always, another member while
// member_presence_locked says so. Sorted bytewise, so the first is the smallest.
std::vector<std::string> online_member_ids_locked(const model::GroupState& saved, std::string_view own_id,
    const TextMap<LanPeer>& table, Instant now, const PresenceConfig& windows,
    const RelayPresenceLookup& on_relay);

// The six capability items; only the network's status follows the firewall. The network's
// detail names the firewall of `platform`.
std::vector<model::Capability> snapshot_capabilities(FirewallStatus firewall, model::Platform platform);

} // namespace velmora::core
