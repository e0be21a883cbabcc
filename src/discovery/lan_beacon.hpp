#pragma once
// The LAN beacon datagram: one compact JSON object (or, read only, an array of the same values
// in the same order), built from this computer's facts and checked strictly when received.

#include "base/error.hpp"
#include "discovery/heard_identity_check.hpp"
#include "discovery/lan_sighting.hpp"
#include "model/group_records.hpp"
#include "model/json/json_reader.hpp"
#include "model/record.hpp"
#include "platform/network_interfaces.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace velmora::discovery {

inline constexpr std::uint8_t lan_beacon_version = 1;

struct LanBeacon {
    std::uint8_t version = lan_beacon_version;
    model::DeviceIdentity device;
    std::uint16_t tcpPort = 0;
    std::uint16_t udpPort = 0;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
    std::uint64_t groupMemberCount = 0;
    bool sharingPaused = false;
    friend bool operator==(const LanBeacon&, const LanBeacon&) = default;
};

} // namespace velmora::discovery

namespace velmora::model {

// groupId and groupName may be missing or null; in the array form their elements must be
// there. sharingPaused may be missing, and the array form may end before it.
template <> struct RecordDefinition<discovery::LanBeacon> {
    static constexpr std::string_view name = "LanBeacon";
    static constexpr auto fields = std::tuple {
        field("version", &discovery::LanBeacon::version),
        field("device", &discovery::LanBeacon::device),
        field("tcpPort", &discovery::LanBeacon::tcpPort),
        field("udpPort", &discovery::LanBeacon::udpPort),
        field("groupId", &discovery::LanBeacon::groupId, Presence::Optional),
        field("groupName", &discovery::LanBeacon::groupName, Presence::Optional),
        field("groupMemberCount", &discovery::LanBeacon::groupMemberCount),
        field("sharingPaused", &discovery::LanBeacon::sharingPaused, Presence::Default),
    };
};

} // namespace velmora::model

namespace velmora::discovery {

LanBeacon build_lan_beacon(const model::DeviceIdentity& identity, std::uint16_t tcp_port,
    std::uint16_t udp_port, const std::optional<AdvertisedGroup>& group, bool sharing_paused);
inline LanBeacon build_lan_beacon(const LocalServiceFacts& facts)
{
    return build_lan_beacon(
        facts.identity, facts.tcp_port, facts.udp_port, facts.group, facts.sharing_paused);
}

// Appends the compact JSON: the eight keys in order, absent group values as null. Writing into
// memory cannot fail; the Result keeps the writer's contract for other writers.
[[nodiscard]] Result<void> write_lan_beacon(const LanBeacon& beacon, std::string& out);

// One whole datagram: one beacon, then only white space. Duplicate keys are refused, unknown
// keys skipped; type errors name "struct LanBeacon".
[[nodiscard]] Result<LanBeacon> read_lan_beacon_json(std::string_view datagram);

// A sighting when the datagram is a beacon worth recording, else why not. Checked in order:
// the form, version 1 and both ports non-zero, id, name and key non-empty, the identity
// (`check_identity`), then the source: IPv4, not 0.0.0.0, not 127.0.0.0/8.
[[nodiscard]] Result<LanSighting> parse_lan_beacon(std::span<const std::uint8_t> datagram,
    const boost::asio::ip::address& source, const IdentityCheck& check_identity,
    MonotonicClock::time_point now);

// The directed broadcast address of every usable IPv4 interface address, or 255.255.255.255
// when there is none (or the interfaces cannot be listed).
std::set<boost::asio::ip::address_v4> beacon_broadcast_addresses(
    const platform::NetworkInterfaces& interfaces);

} // namespace velmora::discovery
