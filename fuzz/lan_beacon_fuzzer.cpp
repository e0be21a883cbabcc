// Fuzz target: any datagram on the beacon port, through parse_lan_beacon.
//
// Every input must give a sighting or an error without a crash or a sanitizer report. An
// accepted beacon, written again, must read back to the same sighting.

#include "discovery/lan_beacon.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    using namespace velmora::discovery;
    auto source = boost::asio::ip::make_address("10.0.0.7");
    MonotonicClock::time_point now {};
    auto sighting = parse_lan_beacon(std::span(data, size), source, check_device_identity, now);
    if (!sighting) {
        if (sighting.error().message().empty()) std::abort();
        return 0;
    }
    std::optional<AdvertisedGroup> group;
    LanBeacon beacon = build_lan_beacon(
        sighting->identity, sighting->tcp_port, sighting->udp_port, group, sighting->sharing_paused);
    beacon.groupId = sighting->group_id;
    beacon.groupName = sighting->group_name;
    beacon.groupMemberCount = sighting->group_member_count;
    std::string written;
    if (!write_lan_beacon(beacon, written)) std::abort();
    auto again
        = parse_lan_beacon(std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()),
            source, check_device_identity, now);
    if (!again || *again != *sighting) std::abort();
    return 0;
}
