#pragma once
// Removing another computer from the group, and telling a removed computer that it was.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "protocol/wire/group_messages.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace velmora::core {

inline constexpr std::string_view remove_self_text
    = "Use Leave group to disconnect this computer from its group";
inline constexpr std::string_view not_a_member_text = "That computer is no longer in this group";
inline constexpr std::string_view no_group_text = "This computer is not connected to a group";

// Tombstones the member, saves, forgets its live state, tells it directly when it is reachable
// on the LAN now, and sends the group to everybody else. A failed save changes nothing.
async::Task<Result<void>> remove_group_member(AppCore& core, std::string device_id);

// GroupSync of the removal notice to the computer's LAN address, once; failures are logged.
async::Task<void> tell_removed_member(AppCore& core, protocol::GroupPackage notice, LanPeer peer);

// A computer that is no longer trusted talked to us over the LAN: when its key is tombstoned,
// it is told again, at most once per cooldown.
void notify_removed_peer(AppCore& core, std::span<const std::uint8_t> static_key, LanPeer peer);

} // namespace velmora::core
