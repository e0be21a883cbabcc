#pragma once
// Ending the remote-view lease this computer holds.

#include "base/async/task.hpp"
#include "core/app_core.hpp"

#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view lease_end_member_removed = "The computer was removed from the group";
inline constexpr std::string_view lease_end_left_group = "Computer disconnected from the group";
inline constexpr std::string_view lease_end_internet_video_off = "Preview over the Internet was turned off";

// Takes the lease out, stops streaming it, closes the remote-view window, tells the other
// members with `reason` and emits the snapshot. Without a lease nothing happens; without a
// group nobody is told.
async::Task<void> end_video_lease(AppCore& core, std::string reason);

} // namespace velmora::core
