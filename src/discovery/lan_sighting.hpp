#pragma once
// What a beacon or an mDNS record says about a nearby computer, and where sightings go.
// The LAN peer table merges a sighting into its entry for the computer.

#include "base/clock.hpp"
#include "core/local_service_facts.hpp"
#include "model/group_records.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::discovery {

struct LanSighting {
    model::DeviceIdentity identity;
    boost::asio::ip::address address;
    std::uint16_t tcp_port = 0;
    std::uint16_t udp_port = 0;
    std::optional<std::string> group_id;
    std::optional<std::string> group_name;
    std::uint64_t group_member_count = 0;
    bool sharing_paused = false;
    MonotonicClock::time_point seen_at {};
    friend bool operator==(const LanSighting&, const LanSighting&) = default;
};

class LanSightingSink {
public:
    virtual ~LanSightingSink() = default;
    virtual void observe_lan_peer(LanSighting sighting) = 0;
};

// What this computer tells the network about itself, gathered by the owner on each use.
using core::AdvertisedGroup;
using core::LocalServiceFacts;

} // namespace velmora::discovery
