#pragma once
// The remote-view kinds as they arrive on an incoming link: lease proposals, grants and
// revocations, the video path probe, stream requests and frames. Each check that fails ends
// the link with its text.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/link_handlers.hpp"
#include "protocol/secure/secure_link.hpp"
#include "protocol/wire/video_messages.hpp"
#include "protocol/wire/wire_message.hpp"

#include <memory>
#include <string_view>

namespace velmora::core {

// A VideoStreamRequest that is accepted turns `link` into the outbound stream for good; the
// link is closed when the stream ends, and the result is the stream's.
async::Task<Result<void>> handle_video_link_message(
    std::shared_ptr<AppCore> core, LinkPeer peer, secure::SecureLink& link, protocol::WireMessage message);

// On the viewer: a frame from `peer_id` for the held lease updates its rate and latency.
// "video source did not match secure channel" when the frame names another computer as its
// source; a frame of another lease is dropped.
Result<void> deliver_video_frame(
    AppCore& core, std::string_view peer_id, const protocol::VideoFrameMessage& frame);

} // namespace velmora::core
