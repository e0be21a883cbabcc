#include "base/utf8.hpp"
#include "discovery/mdns_names.hpp"
#include "platform/mdns_daemon.hpp"

#include <gtest/gtest.h>

namespace velmora::discovery {
namespace {

model::DeviceIdentity named(std::string name)
{
    return { "3f9c0a12bb34cc56dd78ee90", std::move(name), model::Platform::Linux, "k" };
}

TEST(HostLabel, FollowsTheTable)
{
    struct Row {
        std::string name;
        std::string sanitized;
        std::string label;
    };
    std::vector<Row> rows {
        { "Living Room PC", "Living-Room-PC", "Living-Room-PC" },
        { "-Lab-", "-Lab-", "Lab" },
        { "a--b", "a--b", "a--b" },
        { "Büro_2", "B-ro-2", "B-ro-2" }, // one "-" per character, not per byte
        { "日本語", "---", "" },
        { "x.y", "x-y", "x-y" },
    };
    for (const Row& row : rows) {
        std::string out = "prefix:";
        sanitize_host_label(row.name, out);
        EXPECT_EQ(out, "prefix:" + row.sanitized) << row.name;
        EXPECT_EQ(lan_host_label(row.name), row.label) << row.name;
    }
}

TEST(MdnsNames, FormInstanceHostAndFullName)
{
    EXPECT_EQ(lan_instance_name(named("Office")), "Office (3f9c0a12)");
    EXPECT_EQ(lan_host_name(named("Office")), "Office-3f9c0a.local.");
    EXPECT_EQ(lan_full_name(named("Office")), "Office (3f9c0a12)._velmora._tcp.local.");
    EXPECT_EQ(lan_host_name(named("日本語")), "-3f9c0a.local.");
}

// DNS labels hold 63 bytes: long names are cut at a character boundary.
TEST(MdnsNames, LongNamesAreCutToOneLabelAtACharacterBoundary)
{
    for (std::string unit : { std::string("a"), std::string("é"), std::string("日"), std::string("😀") }) {
        std::string name;
        while (name.size() < 200)
            name += unit;
        std::string instance = lan_instance_name(named(name));
        EXPECT_LE(instance.size(), platform::dns_label_max_bytes) << unit;
        EXPECT_GT(instance.size(), platform::dns_label_max_bytes - 4) << unit;
        EXPECT_TRUE(is_valid_utf8(instance)) << unit;
        EXPECT_TRUE(instance.ends_with(" (3f9c0a12)")) << unit;

        std::string host = lan_host_name(named(name));
        std::string label = host.substr(0, host.size() - std::string(".local.").size());
        EXPECT_LE(label.size(), platform::dns_label_max_bytes) << unit;
        EXPECT_TRUE(label.ends_with("-3f9c0a")) << unit;
    }
    // A cut that leaves a "-" at the end of the label drops it.
    std::string name(55, 'a');
    name += " b";
    EXPECT_EQ(lan_host_name(named(name)), std::string(55, 'a') + "-3f9c0a.local.");
}

} // namespace
} // namespace velmora::discovery
