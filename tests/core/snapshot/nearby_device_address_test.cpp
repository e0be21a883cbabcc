// The address a nearby computer is listed under is the "ip:port" text asio gives the address,
// for every IPv4 digit count and for IPv6, mapped and scoped addresses.

#include "core/snapshot_rules.hpp"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>
#include <string>

namespace velmora::core {
namespace {

TEST(NearbyDeviceAddress, ListedAsAsioWritesTheAddressWithItsPort)
{
    const char* const addresses[] = { "0.0.0.0", "1.2.3.4", "10.1.0.9", "99.100.109.110", "192.168.100.255",
        "255.255.255.255", "::1", "fe80::1%1", "::ffff:10.0.0.1", "2001:db8::42" };
    TextMap<LanPeer> table;
    const Instant now {};
    std::uint16_t port = 40000;
    for (const char* text : addresses) {
        LanPeer peer;
        peer.id = std::string("id-") + text;
        peer.name = std::string("name ") + text;
        peer.address = { boost::asio::ip::make_address(text), port++, 1 };
        peer.last_seen = now;
        table.emplace(peer.id, peer);
    }
    const std::vector<model::NearbyDevice> devices = nearby_devices_locked(table, now, PresenceConfig {});
    ASSERT_EQ(devices.size(), std::size(addresses));
    for (const model::NearbyDevice& device : devices) {
        const LanPeer& peer = table.at(device.id);
        ASSERT_EQ(device.addresses.size(), 1u);
        EXPECT_EQ(
            device.addresses[0], peer.address.ip.to_string() + ":" + std::to_string(peer.address.tcp_port));
    }
}

} // namespace
} // namespace velmora::core
