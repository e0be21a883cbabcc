#pragma once
// A stand-in for the remote view's video: the target streams small synthetic frames at a fixed
// pace under the same rules as the real stream (while the lease stands, and over the relay only
// while the group allows Internet video). The viewer's side starts nothing.

#include "core/ports/video_port.hpp"
#include "core/video_view.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::network {

struct SyntheticVideoConfig {
    std::chrono::milliseconds frame_interval { 100 };
    std::uint32_t width = 64;
    std::uint32_t height = 36;
};

// Over the view of the target's core.
std::shared_ptr<core::VideoPort> make_synthetic_video_port(
    std::shared_ptr<core::VideoView> core, SyntheticVideoConfig config = {});

} // namespace velmora::network
