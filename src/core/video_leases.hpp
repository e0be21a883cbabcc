#pragma once
// The group's one remote-view lease: who issues it, and installing, granting and revoking it
// here. Ending a lease is in lease_end.hpp.

#include "base/async/task.hpp"
#include "core/app_core.hpp"
#include "model/payload/video_lease.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmora::core {

// The smallest id among the members this computer's snapshot marks online (itself always);
// none without a group.
std::optional<std::string> lease_coordinator(AppCore& core);

// Issues a lease when this computer is the coordinator: every other member is sent it, then it
// is installed here. Anywhere else it does nothing. A lease already held is simply replaced.
async::Task<void> grant_video_lease(
    AppCore& core, std::string lease_id, std::string viewer_id, std::string target_id);

// Installs `lease` in place of any held one and acts on this computer's role: a paused
// participant or a viewer that opted out ends it again (on a task of its own), a viewer starts
// its stream and the full-screen window, every other member closes its window.
void apply_video_lease(AppCore& core, model::VideoLease lease);

// Drops the held lease when its id is `lease_id`; nothing is sent.
void revoke_video_lease(AppCore& core, std::string_view lease_id);

// end_video_lease on a task of its own, for callers that must not wait.
void end_video_lease_task(AppCore& core, std::string reason);
void end_lease_on_input_return(const std::shared_ptr<AppCore>& core);
void end_lease_on_physical_input(const std::shared_ptr<AppCore>& core);

} // namespace velmora::core
