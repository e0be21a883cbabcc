#pragma once
// The group's Internet policy as this computer changes it: the new switches a patch asks for,
// the policy's own version time, the relay hold of a switch-off and the settings broadcast.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/group_policy.hpp"
#include "model/group_state.hpp"
#include "model/settings.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view video_needs_fallback_text
    = "Turn on Internet fallback before allowing preview over the Internet";

// The switches after `patch`; video never stays on without fallback. Refuses video asked on
// while fallback ends up off.
[[nodiscard]] Result<PolicyFlags> patched_policy_flags(
    PolicyFlags old_flags, const model::GroupSettingsPatch& patch);

// The new policy's updatedAtMs: later than the old one, yet never more than a day and a
// millisecond ahead of `now_ms` even when the old one lay further ahead.
std::uint64_t next_policy_time(
    const std::optional<model::GroupInternetPolicy>& old_policy, std::uint64_t now_ms);

// Ends the relay hold only when it still holds `deadline`: a later switch-off keeps its own.
void clear_relay_hold(AppCore& core, Instant deadline);

// Two branches at once: the lease that may no longer cross the Internet ends (only when video
// went from allowed to not allowed), and the group goes to every other member, bounded by
// config.group_settings_broadcast_bound (unfinished sends are cancelled).
async::Task<void> broadcast_group_settings(AppCore& core, bool old_video, bool new_video);

} // namespace velmora::core
