#pragma once
// The LAN peer table of AppCore: its writers, its readers and the effects of contact (the
// connection pulse, the anti-entropy sync). Each writer holds the table's
// lock only for the lookup and the update; pulses, sends and snapshots follow the unlock.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// Writers.
void observe_lan_peer(AppCore& core, LanPeer sighting);
void record_join_requester_peer(AppCore& core, LanPeer record);
void record_channel_peer(
    AppCore& core, std::span<const std::uint8_t> static_key, const boost::asio::ip::address& ip);
bool record_lan_peer_address(
    AppCore& core, std::string_view id, const LanAddress& address, std::uint32_t latency_ms);
void expire_lan_contacts(AppCore& core);
// The displays a member's heartbeat carried; nothing for a computer outside the group or an
// empty list.
void record_peer_displays(
    AppCore& core, std::string_view id, const std::vector<model::DisplayInfo>& displays);
// A member's paused word from its heartbeat: recorded in the presence, and the snapshot goes out
// when it changed. Nothing without a word or for a computer outside the group.
void record_member_pause(AppCore& core, std::string_view id, std::optional<bool> paused);
// True when the layout changed and was saved; a failed save changes nothing and is returned.
[[nodiscard]] Result<bool> apply_member_displays(
    AppCore& core, std::string_view id, std::vector<model::DisplayInfo> displays);

// Readers.
// Listed among the group's members (trusted or not).
bool is_listed_member(AppCore& core, std::string_view id);
std::optional<LanPeer> member_lan_peer(AppCore& core, std::string_view id);
// member_lan_peer's address alone, without copying the entry.
std::optional<LanAddress> member_lan_address(AppCore& core, std::string_view id);
std::vector<LanPeer> member_lan_candidates(AppCore& core, std::string_view id);
model::ConnectionPath connection_path_to(AppCore& core, std::string_view id);

// Effects.
void show_member_connection_pulse(AppCore& core, std::string_view id, std::string_view name);
void sync_group_to_member(AppCore& core, std::string_view id);
// The member's live state goes; its LAN entry stays and is simply no longer trusted.
async::Task<void> forget_member_runtime(AppCore& core, std::string id);

// The prune pass, every lan_prune_interval until the core is gone or exiting.
void run_peer_prune(std::weak_ptr<AppCore> handle);
// One pass: removes stale entries, then emits the snapshot. Returns how many went.
std::size_t prune_lan_peers_once(AppCore& core);
// Starts "velmora-peer-prune" in the core's thread set.
[[nodiscard]] Result<void> start_peer_prune(const std::shared_ptr<AppCore>& core);

} // namespace velmora::core
