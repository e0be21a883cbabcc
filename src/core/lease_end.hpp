#pragma once
// Ending the remote-view lease this computer holds.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/lease_end_texts.hpp"

#include <string>
#include <string_view>

namespace velmora::core {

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
