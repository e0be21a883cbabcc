#pragma once
// Ending the remote-view lease this computer holds.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"

#include <string>
#include <string_view>

namespace velmora::core {

// Why a lease ended; the text travels to the other members in LeaseRevoked.
inline constexpr std::string_view lease_end_preview_closed = "Remote preview was closed";
inline constexpr std::string_view lease_end_input_returned = "Input returned to the viewing computer";
inline constexpr std::string_view lease_end_physical_input
    = "Physical input occurred on the streamed computer";
inline constexpr std::string_view lease_end_sharing_paused = "Sharing is paused on this computer";
inline constexpr std::string_view lease_end_viewer_opted_out
    = "Remote view is not enabled on the viewing computer";
inline constexpr std::string_view lease_end_remote_view_off = "Remote view was turned off";
inline constexpr std::string_view lease_end_internet_video_off = "Preview over the Internet was turned off";
inline constexpr std::string_view lease_end_member_removed = "The computer was removed from the group";
inline constexpr std::string_view lease_end_left_group = "Computer disconnected from the group";
inline constexpr std::string_view lease_end_permissions_lost = "System permissions are required";
inline constexpr std::string_view lease_end_video_ended = "The video connection ended";

// Takes the lease out, stops streaming it, closes the remote-view window, tells the other
// members with `reason` and emits the snapshot. Without a lease nothing happens; without a
// group nobody is told.
async::Task<void> end_video_lease(AppCore& core, std::string reason);

// The command: ends the lease held here, if any, whatever the permissions; never fails.
async::Task<Result<void>> stop_video_lease(AppCore& core);

// After preview over the Internet was switched off: ends this computer's lease when its other
// side is reached through the relay or this computer streams it. A LAN lease that is not
// streaming stays, and nothing ends while the policy allows video again.
async::Task<void> end_lease_over_internet(AppCore& core);

} // namespace velmora::core
