#pragma once
// What this computer tells the network about itself: copied from the saved state and the
// process's ports on each use.

#include "model/group_records.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::core {

// The group this computer advertises.
struct AdvertisedGroup {
    std::string id;
    std::string name;
    std::uint64_t member_count = 0;
};

struct LocalServiceFacts {
    model::DeviceIdentity identity;
    std::uint16_t tcp_port = 0;
    std::uint16_t udp_port = 0;
    std::optional<AdvertisedGroup> group;
    bool sharing_paused = false; // the effective setting
};

} // namespace velmora::core
