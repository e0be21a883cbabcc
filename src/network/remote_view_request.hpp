#pragma once
// The viewer's side of asking for a remote view: prove that a video link to the target opens
// and is answered, then propose the lease to the group's coordinator (or grant it here when
// this computer is the coordinator). Nothing is returned: the outcome is the lease that follows.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "network/network_context.hpp"

#include <memory>
#include <string>

namespace velmora::network {

async::Task<void> propose_remote_view(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target);

// One VideoPathProbe on a fresh video link to `target`, answered within the probe timeout by a
// VideoPathReady with the same id. The link is dropped either way.
async::Task<Result<void>> probe_video_path(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target);

} // namespace velmora::network
