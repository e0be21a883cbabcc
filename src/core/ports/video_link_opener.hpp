#pragma once
// How the remote view gets its link to a member: the network provides it, video uses it, so
// neither library depends on the other.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "protocol/secure/secure_link.hpp"

#include <functional>
#include <memory>
#include <string>

namespace velmora::core {

class AppCore;

struct OpenedVideoLink {
    secure::SecureLink link;
    bool over_relay = false;
};

// Opens a link for video to a member: over the LAN when it is reachable there, else through
// the relay when the group allows Internet video.
using VideoLinkOpener
    = std::function<async::Task<Result<OpenedVideoLink>>(std::shared_ptr<AppCore> core, std::string target)>;

} // namespace velmora::core
