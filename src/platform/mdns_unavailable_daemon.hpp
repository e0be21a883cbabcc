#pragma once
// The mDNS daemon of a system that has none to offer (Windows without the DNS-SD functions,
// wine among them). Discovery then runs on the broadcast beacon alone: a browse is accepted and
// finds nothing, a registration fails with the reason (the snapshot shows the advertisement's
// failure), and a withdrawal or the shut-down succeeds at once.

#include "base/error.hpp"
#include "platform/mdns_daemon.hpp"

#include <memory>

namespace velmora::platform {

[[nodiscard]] std::shared_ptr<MdnsDaemon> make_unavailable_mdns_daemon(Error reason);

} // namespace velmora::platform
