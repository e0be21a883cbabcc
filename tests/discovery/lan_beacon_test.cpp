#include "discovery/lan_beacon.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"
#include "test_identity.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velmora::discovery {
namespace {

namespace ip = boost::asio::ip;
using platform::interface_address;

std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

TEST(LanBeaconWriter, WritesEightKeysInOrderWithNullsWithoutAGroup)
{
    model::DeviceIdentity identity { "0123456789abcdef01234567", "Office", model::Platform::Linux, "KEY" };
    std::string out;
    ASSERT_TRUE(write_lan_beacon(build_lan_beacon(identity, 4000, 42874, std::nullopt, false), out));
    EXPECT_EQ(out,
        R"({"version":1,"device":{"id":"0123456789abcdef01234567","name":"Office","platform":"linux","publicKey":"KEY"},)"
        R"("tcpPort":4000,"udpPort":42874,"groupId":null,"groupName":null,"groupMemberCount":0,"sharingPaused":false})");
}

TEST(LanBeaconWriter, CarriesTheGroupAndPausedState)
{
    model::DeviceIdentity identity { "id", "n", model::Platform::Windows, "k" };
    std::string out;
    ASSERT_TRUE(
        write_lan_beacon(build_lan_beacon(identity, 1, 2, AdvertisedGroup { "g1", "Desk", 3 }, true), out));
    EXPECT_NE(out.find(R"("groupId":"g1","groupName":"Desk","groupMemberCount":3,"sharingPaused":true})"),
        std::string::npos);
}

// The reader table: each row a datagram and whether it becomes a sighting.
TEST(LanBeaconReader, AcceptsAndRefusesByTheTable)
{
    model::DeviceIdentity identity = testing::fresh_identity();
    model::DeviceIdentity other = testing::fresh_identity("Other");
    std::string device = fmt::format(R"({{"id":"{}","name":"{}","platform":"linux","publicKey":"{}"}})",
        identity.id, identity.name, identity.publicKey);
    auto beacon = [&](std::string_view version, std::string_view tcp, std::string_view udp, std::string dev) {
        return fmt::format(R"({{"version":{},"device":{},"tcpPort":{},"udpPort":{},"groupId":null,)"
                           R"("groupName":null,"groupMemberCount":0}})",
            version, dev, tcp, udp);
    };
    std::string good = beacon("1", "4000", "42874", device);
    ip::address lan = ip::make_address("10.0.0.7");
    struct Row {
        std::string reason;
        std::string datagram;
        ip::address source;
        bool accepted;
    };
    std::vector<Row> rows {
        { "a whole beacon", good, lan, true },
        { "followed by a line feed and spaces", good + "\n \t\r", lan, true },
        { "array form without sharingPaused", fmt::format(R"([1,{},4000,42874,null,null,0])", device), lan,
            true },
        { "array form with every value", fmt::format(R"([1,{},4000,42874,"g","G",2,true])", device), lan,
            true },
        { "unknown keys are skipped", good.substr(0, good.size() - 1) + R"(,"extra":{"a":[1]}})", lan, true },
        { "own id: the reader accepts, the task drops it", good, lan, true },
        { "malformed JSON", R"({"version":1,)", lan, false },
        { "not JSON at all", "hello", lan, false },
        { "empty datagram", "", lan, false },
        { "duplicate key", R"({"version":1,"version":1,)" + good.substr(13), lan, false },
        { "duplicate key inside the device",
            beacon("1", "4000", "42874",
                fmt::format(R"({{"id":"{}","id":"{}","name":"x","platform":"linux","publicKey":"{}"}})",
                    identity.id, identity.id, identity.publicKey)),
            lan, false },
        { "version 2", beacon("2", "4000", "42874", device), lan, false },
        { "version 1.0 is a float", beacon("1.0", "4000", "42874", device), lan, false },
        { "version 256 is out of range", beacon("256", "4000", "42874", device), lan, false },
        { "tcpPort 0", beacon("1", "0", "42874", device), lan, false },
        { "udpPort 0", beacon("1", "4000", "0", device), lan, false },
        { "port above 65535", beacon("1", "65536", "42874", device), lan, false },
        { "missing groupMemberCount",
            fmt::format(R"({{"version":1,"device":{},"tcpPort":4000,"udpPort":42874}})", device), lan,
            false },
        { "array form too short", fmt::format(R"([1,{},4000,42874,null,null])", device), lan, false },
        { "empty id",
            beacon("1", "4000", "42874",
                fmt::format(
                    R"({{"id":"","name":"x","platform":"linux","publicKey":"{}"}})", identity.publicKey)),
            lan, false },
        { "empty name",
            beacon("1", "4000", "42874",
                fmt::format(R"({{"id":"{}","name":"","platform":"linux","publicKey":"{}"}})", identity.id,
                    identity.publicKey)),
            lan, false },
        { "id of another key",
            beacon("1", "4000", "42874",
                fmt::format(R"({{"id":"{}","name":"x","platform":"linux","publicKey":"{}"}})", other.id,
                    identity.publicKey)),
            lan, false },
        { "all-zero key (low order)",
            beacon("1", "4000", "42874",
                fmt::format(R"({{"id":"{}","name":"x","platform":"linux","publicKey":"{}"}})",
                    model::device_id_from_public_key(model::X25519PublicKey {}),
                    model::public_key_text(model::X25519PublicKey {}))),
            lan, false },
        { "from loopback", good, ip::make_address("127.0.0.1"), false },
        { "from 127.200.0.1", good, ip::make_address("127.200.0.1"), false },
        { "from 0.0.0.0", good, ip::make_address("0.0.0.0"), false },
        { "over IPv6", good, ip::make_address("fe80::1"), false },
        { "trailing garbage", good + "x", lan, false },
        { "a second object", good + good, lan, false },
        { "a JSON string", R"("beacon")", lan, false },
    };
    auto now = ManualClock().now();
    for (const Row& row : rows) {
        Result<LanSighting> sighting
            = parse_lan_beacon(bytes_of(row.datagram), row.source, check_device_identity, now);
        EXPECT_EQ(sighting.has_value(), row.accepted)
            << row.reason << (sighting ? "" : ": " + sighting.error().chain_text());
    }
}

TEST(LanBeaconReader, TypeErrorsNameTheRecord)
{
    Result<LanBeacon> read = read_lan_beacon_json("5");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().chain_text().find("struct LanBeacon"), std::string::npos)
        << read.error().chain_text();
}

TEST(LanBeaconReader, SightingTakesTheSourceAndTheValuesAsReceived)
{
    model::DeviceIdentity identity = testing::fresh_identity();
    std::string datagram;
    ASSERT_TRUE(write_lan_beacon(
        build_lan_beacon(identity, 4000, 5000, AdvertisedGroup { "", "Desk", 2 }, true), datagram));
    ManualClock clock;
    Result<LanSighting> sighting = parse_lan_beacon(
        bytes_of(datagram), ip::make_address("10.1.2.3"), check_device_identity, clock.now());
    ASSERT_TRUE(sighting) << sighting.error().chain_text();
    EXPECT_EQ(sighting->identity, identity);
    EXPECT_EQ(sighting->address, ip::make_address("10.1.2.3"));
    EXPECT_EQ(sighting->tcp_port, 4000);
    EXPECT_EQ(sighting->udp_port, 5000);
    EXPECT_EQ(sighting->group_id, std::optional<std::string>("")); // an empty id stays empty
    EXPECT_EQ(sighting->group_name, std::optional<std::string>("Desk"));
    EXPECT_EQ(sighting->group_member_count, 2u);
    EXPECT_TRUE(sighting->sharing_paused);
    EXPECT_EQ(sighting->seen_at, clock.now());
}

TEST(BeaconBroadcastAddresses, FollowTheInterfaceTable)
{
    using Set = std::set<ip::address_v4>;
    auto v4 = [](const char* text) { return ip::make_address_v4(text); };
    struct Row {
        std::string reason;
        std::vector<platform::InterfaceAddress> interfaces;
        Set expected;
    };
    std::vector<Row> rows {
        { "one /24", { interface_address("eth0", "192.168.1.10", "255.255.255.0") },
            { v4("192.168.1.255") } },
        { "two interfaces on one subnet share a datagram",
            { interface_address("eth0", "192.168.1.10", "255.255.255.0"),
                interface_address("wlan0", "192.168.1.11", "255.255.255.0") },
            { v4("192.168.1.255") } },
        { "a /16 and a /30",
            { interface_address("eth0", "10.1.2.3", "255.255.0.0"),
                interface_address("ppp0", "10.9.9.5", "255.255.255.252") },
            { v4("10.1.255.255"), v4("10.9.9.7") } },
        { "loopback, 0.0.0.0, no netmask and IPv6 take no part",
            { interface_address("lo", "127.0.0.1", "255.0.0.0"),
                interface_address("x", "0.0.0.0", "255.255.255.0"),
                interface_address("tun0", "10.8.0.2", "0.0.0.0"),
                interface_address("eth0", "fd00::5", "ffff:ffff:ffff:ffff::") },
            { ip::address_v4::broadcast() } },
        { "no interface at all", {}, { ip::address_v4::broadcast() } },
    };
    for (const Row& row : rows) {
        platform::FixedNetworkInterfaces interfaces(row.interfaces);
        EXPECT_EQ(beacon_broadcast_addresses(interfaces), row.expected) << row.reason;
    }
    platform::FixedNetworkInterfaces failing;
    failing.fail_with(Error::from_text("no interfaces"));
    EXPECT_EQ(beacon_broadcast_addresses(failing), Set { ip::address_v4::broadcast() })
        << "a failed enumeration";
}

} // namespace
} // namespace velmora::discovery
