#include "base/utf8.hpp"
#include "discovery/mdns_txt.hpp"
#include "discovery/service_addresses.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"

#include <gtest/gtest.h>

namespace velmora::discovery {
namespace {

namespace ip = boost::asio::ip;
using platform::interface_address;

LocalServiceFacts windows_office_facts()
{
    LocalServiceFacts facts;
    facts.identity = { "3f9c0a12bb34cc56dd78ee90", "Office", model::Platform::Windows, "PUBLICKEY" };
    facts.tcp_port = 4000;
    facts.udp_port = 42874;
    return facts;
}

TEST(LanTxt, WritesEveryKey)
{
    std::map<std::string, std::string> expected { { "v", "1" }, { "id", "3f9c0a12bb34cc56dd78ee90" },
        { "name", "Office" }, { "platform", "windows" }, { "pk", "PUBLICKEY" }, { "udp", "42874" },
        { "group_id", "" }, { "group_name", "" }, { "group_count", "0" }, { "paused", "0" } };
    EXPECT_EQ(build_lan_txt(windows_office_facts()), expected);

    LocalServiceFacts grouped = windows_office_facts();
    grouped.group = AdvertisedGroup { "g-1", "Desk", 3 };
    grouped.sharing_paused = true;
    auto txt = build_lan_txt(grouped);
    EXPECT_EQ(txt["group_id"], "g-1");
    EXPECT_EQ(txt["group_name"], "Desk");
    EXPECT_EQ(txt["group_count"], "3");
    EXPECT_EQ(txt["paused"], "1");
}

// A TXT entry ("key=value") holds 255 bytes: long values are cut at a character boundary.
TEST(LanTxt, LongValuesAreCutToOneEntryAtACharacterBoundary)
{
    LocalServiceFacts long_names = windows_office_facts();
    for (int i = 0; i < 100; ++i)
        long_names.identity.name += "日";
    long_names.group = AdvertisedGroup { "g", std::string(300, 'x'), 2 };
    for (const auto& [key, value] : build_lan_txt(long_names)) {
        EXPECT_LE(key.size() + 1 + value.size(), platform::txt_entry_max_bytes) << key;
        EXPECT_TRUE(is_valid_utf8(value)) << key;
    }
    auto txt = build_lan_txt(long_names);
    EXPECT_GT(txt["name"].size(), platform::txt_entry_max_bytes - 5 - 3);
    EXPECT_EQ(txt["group_name"].size(), platform::txt_entry_max_bytes - std::string("group_name=").size());
}

TEST(LanTxt, ValueReadersFollowTheirRules)
{
    struct PortRow {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    for (const PortRow& row : std::vector<PortRow> { { "5000", 5000 }, { "+5000", 5000 }, { "0", 0 },
             { "65535", 65535 }, { "65536", std::nullopt }, { "70000", std::nullopt }, { "-5", std::nullopt },
             { "", std::nullopt }, { "+", std::nullopt }, { " 5", std::nullopt }, { "5x", std::nullopt },
             { "++5", std::nullopt } })
        EXPECT_EQ(read_txt_port(row.text), row.port) << row.text;

    struct CountRow {
        std::string text;
        std::uint64_t count;
    };
    for (const CountRow& row :
        std::vector<CountRow> { { "3", 3 }, { "+3", 3 }, { "abc", 0 }, { "", 0 },
            { "18446744073709551615", 18446744073709551615ull }, { "18446744073709551616", 0 }, { "-1", 0 } })
        EXPECT_EQ(read_txt_count(row.text), row.count) << row.text;

    for (std::string yes : { "1", "true" })
        EXPECT_TRUE(read_txt_paused(yes)) << yes;
    for (std::string no : { "yes", "TRUE", "0", "", " 1" })
        EXPECT_FALSE(read_txt_paused(no)) << no;

    EXPECT_EQ(read_txt_platform("windows"), model::Platform::Windows);
    EXPECT_EQ(read_txt_platform("macos"), model::Platform::Macos);
    EXPECT_EQ(read_txt_platform("linux"), model::Platform::Linux);
    EXPECT_EQ(read_txt_platform("unknown"), model::Platform::Unknown);
    EXPECT_EQ(read_txt_platform("Linux"), model::Platform::Unknown);

    platform::MdnsTxt txt { { "bare", std::nullopt }, { "bad", std::string("\xff\xfe") }, { "ok", "v" } };
    EXPECT_EQ(txt_text(txt, "bare"), std::optional<std::string>(""));
    EXPECT_EQ(txt_text(txt, "bad"), std::optional<std::string>(""));
    EXPECT_EQ(txt_text(txt, "ok"), std::optional<std::string>("v"));
    EXPECT_EQ(txt_text(txt, "missing"), std::nullopt);
}

platform::MdnsResolved resolved(platform::MdnsTxt txt, std::vector<std::string> addresses = { "192.168.1.7" })
{
    platform::MdnsResolved service;
    service.full_name = "Other (11223344)._velmora._tcp.local.";
    service.port = 4100;
    service.txt = std::move(txt);
    for (const std::string& address : addresses)
        service.addresses.push_back(ip::make_address(address));
    return service;
}

platform::MdnsTxt full_txt()
{
    return { { "v", "1" }, { "id", "112233445566778899aabbcc" }, { "name", "Other" }, { "platform", "macos" },
        { "pk", "KEY" }, { "udp", "+5000" }, { "group_id", "  g-1 " }, { "group_name", "Desk" },
        { "group_count", "2" }, { "paused", "true" } };
}

TEST(ResolvedService, BecomesASighting)
{
    Result<std::vector<platform::InterfaceAddress>> local
        = std::vector { interface_address("eth0", "192.168.1.10", "255.255.255.0") };
    auto sighting = parse_resolved_service(resolved(full_txt()), local, ManualClock().now());
    ASSERT_TRUE(sighting) << sighting.error().chain_text();
    EXPECT_EQ(sighting->identity,
        (model::DeviceIdentity { "112233445566778899aabbcc", "Other", model::Platform::Macos, "KEY" }));
    EXPECT_EQ(sighting->address, ip::make_address("192.168.1.7"));
    EXPECT_EQ(sighting->tcp_port, 4100);
    EXPECT_EQ(sighting->udp_port, 5000);
    EXPECT_EQ(sighting->group_id, std::optional<std::string>("g-1"));
    EXPECT_EQ(sighting->group_name, std::optional<std::string>("Desk"));
    EXPECT_EQ(sighting->group_member_count, 2u);
    EXPECT_TRUE(sighting->sharing_paused);
}

TEST(ResolvedService, FollowsTheReadingTable)
{
    struct Row {
        std::string reason;
        std::function<void(platform::MdnsTxt&)> edit;
        std::vector<std::string> addresses;
        std::function<bool(const Result<LanSighting>&)> expect;
    };
    auto ignored = [](const Result<LanSighting>& s) { return !s.has_value(); };
    std::vector<std::string> lan { "192.168.1.7" };
    std::vector<Row> rows {
        { "no id", [](auto& t) { t.erase("id"); }, lan, ignored },
        { "no name", [](auto& t) { t.erase("name"); }, lan, ignored },
        { "no pk", [](auto& t) { t.erase("pk"); }, lan, ignored },
        { "no udp", [](auto& t) { t.erase("udp"); }, lan, ignored },
        { "empty udp", [](auto& t) { t["udp"] = ""; }, lan, ignored },
        { "udp -5", [](auto& t) { t["udp"] = "-5"; }, lan, ignored },
        { "udp 70000", [](auto& t) { t["udp"] = "70000"; }, lan, ignored },
        { "empty name is taken", [](auto& t) { t["name"] = std::nullopt; }, lan,
            [](const auto& s) { return s && s->identity.name.empty(); } },
        { "no v is fine", [](auto& t) { t.erase("v"); }, lan, [](const auto& s) { return s.has_value(); } },
        { "group of spaces is no group",
            [](auto& t) {
                t["group_id"] = "   ";
                t["group_name"] = " ";
            },
            lan, [](const auto& s) { return s && !s->group_id && !s->group_name; } },
        { "group_count abc reads 0", [](auto& t) { t["group_count"] = "abc"; }, lan,
            [](const auto& s) { return s && s->group_member_count == 0; } },
        { "paused yes is not paused", [](auto& t) { t["paused"] = "yes"; }, lan,
            [](const auto& s) { return s && !s->sharing_paused; } },
        { "paused TRUE is not paused", [](auto& t) { t["paused"] = "TRUE"; }, lan,
            [](const auto& s) { return s && !s->sharing_paused; } },
        { "paused 1", [](auto& t) { t["paused"] = "1"; }, lan,
            [](const auto& s) { return s && s->sharing_paused; } },
        { "missing platform is unknown", [](auto& t) { t.erase("platform"); }, lan,
            [](const auto& s) { return s && s->identity.platform == model::Platform::Unknown; } },
        { "only loopback and link-local", [](auto&) {}, { "127.0.0.1", "fe80::1" }, ignored },
        { "no address", [](auto&) {}, {}, ignored },
    };
    Result<std::vector<platform::InterfaceAddress>> local
        = std::vector { interface_address("eth0", "192.168.1.10", "255.255.255.0") };
    for (const Row& row : rows) {
        platform::MdnsTxt txt = full_txt();
        row.edit(txt);
        EXPECT_TRUE(
            row.expect(parse_resolved_service(resolved(txt, row.addresses), local, ManualClock().now())))
            << row.reason;
    }
}

TEST(ServiceAddresses, RankByTheTable)
{
    struct Row {
        std::string reason;
        std::vector<std::string> addresses;
        std::vector<platform::InterfaceAddress> local;
        std::optional<std::string> chosen;
    };
    auto eth = [](const char* a, const char* m) { return interface_address("eth0", a, m); };
    std::vector<Row> rows {
        { "own subnet beats private", { "192.168.1.7", "203.0.113.5" },
            { eth("203.0.113.1", "255.255.255.0") }, "203.0.113.5" },
        { "IPv4 private beats IPv6 ULA outside", { "fd00::7", "192.168.1.7" }, {}, "192.168.1.7" },
        { "ULA beats public IPv4 outside", { "8.8.8.8", "fd00::7" }, {}, "fd00::7" },
        { "public IPv4 beats public IPv6", { "2001:db8::1", "8.8.4.4" }, {}, "8.8.4.4" },
        { "first among equals", { "10.0.0.2", "10.0.0.1" }, {}, "10.0.0.2" },
        { "IPv6 subnet counts", { "10.0.0.1", "2001:db8::5" },
            { eth("2001:db8::1", "ffff:ffff:ffff:ffff::") }, "2001:db8::5" },
        { "loopback and link-local never qualify", { "127.0.0.1", "fe80::1", "::1" }, {}, std::nullopt },
        { "a loopback subnet is no local subnet", { "8.8.8.8", "127.0.0.5" },
            { eth("127.0.0.1", "255.0.0.0") }, "8.8.8.8" },
        { "a zero netmask is no subnet", { "10.0.0.9", "203.0.113.9" }, { eth("203.0.113.1", "0.0.0.0") },
            "10.0.0.9" },
        { "172.16/12 is private, 172.32 is not", { "172.32.0.1", "172.31.0.1" }, {}, "172.31.0.1" },
    };
    for (const Row& row : rows) {
        std::vector<ip::address> addresses;
        for (const std::string& a : row.addresses)
            addresses.push_back(ip::make_address(a));
        auto chosen = rank_service_addresses(addresses, row.local);
        std::optional<std::string> text;
        if (chosen) text = chosen->to_string();
        EXPECT_EQ(text, row.chosen) << row.reason;
    }
    Result<std::vector<platform::InterfaceAddress>> failed = std::unexpected(Error::from_text("no"));
    EXPECT_EQ(
        rank_service_addresses({ ip::make_address("203.0.113.5"), ip::make_address("10.0.0.1") }, failed),
        ip::make_address("10.0.0.1"))
        << "a failed enumeration means no local subnets";
}

TEST(ServiceAddresses, CollectKeepsUsableAddressesInOrder)
{
    std::vector<platform::InterfaceAddress> interfaces { interface_address("lo", "127.0.0.1", "255.0.0.0"),
        interface_address("eth0", "10.0.0.5", "255.255.255.0"), interface_address("lo", "::1", "ffff::"),
        interface_address("eth0", "fe80::5", "ffff:ffff:ffff:ffff::"),
        interface_address("x", "0.0.0.0", "0.0.0.0"), interface_address("x", "::", "::"),
        interface_address("wlan0", "192.168.1.5", "255.255.255.0") };
    std::vector<ip::address> expected { ip::make_address("10.0.0.5"), ip::make_address("fe80::5"),
        ip::make_address("192.168.1.5") };
    EXPECT_EQ(collect_local_addresses(interfaces), expected);
}

} // namespace
} // namespace velmora::discovery
