#pragma once
// Discovery's mDNS state, absent before discovery starts and after it stops. Advertisements
// and the stop serialise on its lock; the browser takes it only to update resolved_services.
// discovery::Discovery owns it.

#include "core/ranked_lock.hpp"
#include "platform/mdns_daemon.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora::discovery {

struct MdnsState {
    std::shared_ptr<platform::MdnsDaemon> daemon;
    // The receiving end of the first browse; dropped when discovery stops.
    std::shared_ptr<platform::MdnsEventReceiver> browse_receiver;
    // Full name of the instance registered last, unregistered on the next advertisement.
    std::optional<std::string> registered_name;
    // Full name of a resolved instance -> the device id its TXT carried.
    std::map<std::string, std::string> resolved_services;
};

using MdnsStateSlot = core::RankedGuarded<std::optional<MdnsState>, core::LockRank::Discovery>;

} // namespace velmora::discovery
