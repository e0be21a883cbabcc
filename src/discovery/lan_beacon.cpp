#include "discovery/lan_beacon.hpp"

#include "model/json/json_codec.hpp"

namespace velmora::discovery {

namespace ip = boost::asio::ip;

LanBeacon build_lan_beacon(const model::DeviceIdentity& identity, std::uint16_t tcp_port,
    std::uint16_t udp_port, const std::optional<AdvertisedGroup>& group, bool sharing_paused)
{
    LanBeacon beacon;
    beacon.device = identity;
    beacon.tcpPort = tcp_port;
    beacon.udpPort = udp_port;
    if (group) {
        beacon.groupId = group->id;
        beacon.groupName = group->name;
        beacon.groupMemberCount = group->member_count;
    }
    beacon.sharingPaused = sharing_paused;
    return beacon;
}

Result<void> write_lan_beacon(const LanBeacon& beacon, std::string& out)
{
    model::write_json(beacon, out, model::JsonLayout::compact());
    return {};
}

Result<LanBeacon> read_lan_beacon_json(std::string_view datagram)
{
    return model::read_json_document<LanBeacon>(datagram);
}

Result<LanSighting> parse_lan_beacon(std::span<const std::uint8_t> datagram, const ip::address& source,
    const IdentityCheck& check_identity, MonotonicClock::time_point now)
{
    std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    Result<LanBeacon> read = read_lan_beacon_json(text);
    if (!read) return fail(Error::wrap("not a LAN beacon", read.error()));
    LanBeacon& beacon = *read;
    if (beacon.version != lan_beacon_version)
        return fail_format("unsupported beacon version {}", beacon.version);
    if (beacon.tcpPort == 0 || beacon.udpPort == 0) return fail("beacon names port 0");
    if (beacon.device.id.empty() || beacon.device.name.empty() || beacon.device.publicKey.empty())
        return fail("beacon device has an empty id, name or key");
    if (Result<void> valid = check_identity(beacon.device); !valid)
        return fail(Error::wrap("beacon device identity is not valid", valid.error()));
    if (!source.is_v4() || source.to_v4().is_unspecified() || source.to_v4().to_bytes()[0] == 127)
        return fail_format("beacon source {} is not a usable IPv4 address", source.to_string());

    LanSighting sighting;
    sighting.identity = std::move(beacon.device);
    sighting.address = source;
    sighting.tcp_port = beacon.tcpPort;
    sighting.udp_port = beacon.udpPort;
    sighting.group_id = std::move(beacon.groupId);
    sighting.group_name = std::move(beacon.groupName);
    sighting.group_member_count = beacon.groupMemberCount;
    sighting.sharing_paused = beacon.sharingPaused;
    sighting.seen_at = now;
    return sighting;
}

std::set<ip::address_v4> beacon_broadcast_addresses(const platform::NetworkInterfaces& interfaces)
{
    std::set<ip::address_v4> addresses;
    if (Result<std::vector<platform::InterfaceAddress>> listed = interfaces.list()) {
        for (const platform::InterfaceAddress& entry : *listed) {
            if (!entry.address.is_v4() || !entry.netmask.is_v4()) continue;
            ip::address_v4 address = entry.address.to_v4();
            ip::address_v4 netmask = entry.netmask.to_v4();
            if (address.is_unspecified() || address.to_bytes()[0] == 127 || netmask.is_unspecified())
                continue;
            addresses.insert(ip::address_v4(address.to_uint() | ~netmask.to_uint()));
        }
    }
    if (addresses.empty()) addresses.insert(ip::address_v4::broadcast());
    return addresses;
}

} // namespace velmora::discovery
