#pragma once
// The viewer's video link as the network opens it for a member: LAN first, else the relay when
// the group allows Internet video.

#include "network/network_context.hpp"
#include "video/viewer_stream.hpp"

#include <memory>

namespace velmora::network {

video::VideoLinkOpener member_video_link_opener(std::shared_ptr<const network::NetworkContext> context);

} // namespace velmora::network
