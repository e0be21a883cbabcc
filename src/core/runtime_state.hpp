#pragma once
// The runtime block of AppCore: what the snapshot shows of this process's live work.

#include "model/payload/snapshot_parts.hpp"
#include "model/payload/video_lease.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora::core {

struct RuntimeState {
    std::optional<model::VideoLease> video_lease;
    std::optional<std::string> last_error; // the notice, one sentence for the user
    std::map<std::string, model::ActiveRoute> active_routes; // by route id
    std::optional<std::uint64_t> previous_frame_at_ms; // for the frame-rate estimate
};

} // namespace velmora::core
