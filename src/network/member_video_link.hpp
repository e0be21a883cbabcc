#pragma once
// The viewer's video link as the network opens it for a member: LAN first, else the relay when
// the group allows Internet video.

#include "core/ports/video_link_opener.hpp"
#include "network/network_context.hpp"

#include <memory>

namespace velmora::network {

core::VideoLinkOpener member_video_link_opener(std::shared_ptr<const network::NetworkContext> context);

} // namespace velmora::network
