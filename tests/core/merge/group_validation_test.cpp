#include "core/device_identity_check.hpp"
#include "core/group_merge.hpp"
#include "core/group_revision.hpp"
#include "merge/merge_fixtures.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using model::GroupState;
using protocol::GroupPackage;

// Ids from Python: hashlib.sha256(key).digest()[:12].hex().
TEST(DeviceIdentity, KeysAndIdsAgainstHashlib)
{
    struct Row {
        const char* key;
        const char* id;
    };
    const Row rows[] = {
        { "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "ae216c2ef5247a3782c135ef" },
        { "CQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "34ec81dbdaf9148567dc4254" },
        // The top bit takes part in the id.
        { "CQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA", "faef81b04f2a71c5960df41e" },
        { "__________________________________________8", "af9613760f72635fbdb44a5a" },
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(validate_device_identity(row.id, row.key)) << row.key;
        EXPECT_FALSE(validate_device_identity("ae216c2ef5247a3782c135eF", row.key)) << "ids match exactly";
    }
    EXPECT_FALSE(
        validate_device_identity("34ec81dbdaf9148567dc4254", "CQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
    EXPECT_FALSE(validate_device_identity("x", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw")) << "31 bytes";
    EXPECT_FALSE(validate_device_identity("x", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh")) << "33 bytes";
}

TEST(DeviceIdentity, LowOrderKeysAndTheirTopBitVariantsAreRefused)
{
    const std::vector<std::string> hex = {
        std::string(64, '0'),
        "01" + std::string(62, '0'),
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ec" + std::string(60, 'f') + "7f",
        "ed" + std::string(60, 'f') + "7f",
        "ee" + std::string(60, 'f') + "7f",
    };
    for (const std::string& text : hex) {
        std::array<std::uint8_t, 32> key {};
        for (std::size_t i = 0; i < 32; ++i)
            key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
        for (int top : { 0, 1 }) {
            auto variant = key;
            if (top) variant[31] ^= 0x80;
            const std::string id = model::device_id_from_public_key(variant);
            EXPECT_FALSE(validate_device_identity(id, model::public_key_text(variant)))
                << text << " top " << top;
        }
    }
}

struct ValidationRow {
    const char* what;
    std::function<void(GroupPackage&)> change;
    const char* error; // empty: passes
};

TEST(ValidateReceivedGroup, ChecksInOrderWithTheirTexts)
{
    std::mt19937_64 random(5);
    std::vector<model::GroupMember> members;
    for (int i = 0; i < 3; ++i)
        members.push_back(testing::random_member(random, "m"));
    const GroupPackage good = testing::package_of(testing::group_of(members));
    std::vector<model::GroupMember> many;
    for (int i = 0; i < 257; ++i)
        many.push_back(testing::random_member(random, "m"));
    const std::string zero_key = model::public_key_text(std::array<std::uint8_t, 32> {});
    auto top_bit_key = std::array<std::uint8_t, 32> {};
    top_bit_key[31] = 0x80;

    const ValidationRow rows[] = {
        { "valid", [](GroupPackage&) {}, "" },
        { "31-byte secret, all else wrong too",
            [](GroupPackage& p) {
                p.secret.resize(31);
                p.group.id.clear();
                p.group.members.clear();
            },
            "received an invalid group key" },
        { "33-byte secret", [](GroupPackage& p) { p.secret.resize(33); }, "received an invalid group key" },
        { "blank name", [](GroupPackage& p) { p.group.name = "   "; },
            "received a group without an id or name" },
        { "empty id", [](GroupPackage& p) { p.group.id = ""; }, "received a group without an id or name" },
        { "revision 2^53", [](GroupPackage& p) { p.group.revision = max_group_revision + 1; },
            "received a group with an invalid revision" },
        { "revision 2^53-1", [](GroupPackage& p) { p.group.revision = max_group_revision; }, "" },
        { "no member", [](GroupPackage& p) { p.group.members.clear(); },
            "received a group with an invalid member count" },
        { "257 members", [&](GroupPackage& p) { p.group.members = many; },
            "received a group with an invalid member count" },
        { "256 members", [&](GroupPackage& p) { p.group.members.assign(many.begin(), many.begin() + 256); },
            "" },
        { "same id, other key",
            [&](GroupPackage& p) {
                auto twin = p.group.members[0];
                twin.publicKey = p.group.members[1].publicKey;
                p.group.members.push_back(p.group.members[0]);
            },
            "received a group with a duplicate member" },
        { "all-zero key",
            [&](GroupPackage& p) {
                p.group.members[1].publicKey = zero_key;
                p.group.members[1].id = model::device_id_from_public_key(std::array<std::uint8_t, 32> {});
            },
            "received a group member with an invalid identity" },
        { "top bit alone",
            [&](GroupPackage& p) {
                p.group.members[1].publicKey = model::public_key_text(top_bit_key);
                p.group.members[1].id = model::device_id_from_public_key(top_bit_key);
            },
            "received a group member with an invalid identity" },
        { "id of another key",
            [](GroupPackage& p) { p.group.members[2].id = p.group.members[0].id.substr(1) + "0"; },
            "received a group member with an invalid identity" },
        { "1024 removals",
            [&](GroupPackage& p) {
                p.group.removed.assign(1024, model::RemovedMember { zero_key, 1 });
            },
            "" },
        { "1025 removals",
            [&](GroupPackage& p) {
                p.group.removed.assign(1025, model::RemovedMember { zero_key, 1 });
            },
            "received invalid group removals" },
        { "31-byte removal key",
            [](GroupPackage& p) {
                p.group.removed = { { "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw", 1 } };
            },
            "received invalid group removals" },
        { "author of 64 bytes",
            [](GroupPackage& p) {
                p.group.internet = model::GroupInternetPolicy { true, true, 1, std::string(64, 'a') };
            },
            "" },
        { "author of 65 bytes",
            [](GroupPackage& p) {
                p.group.internet = model::GroupInternetPolicy { true, true, 1, std::string(65, 'a') };
            },
            "received an invalid group policy" },
        { "22 three-byte characters",
            [](GroupPackage& p) {
                std::string author;
                for (int i = 0; i < 22; ++i)
                    author += "\xe2\x82\xac";
                p.group.internet = model::GroupInternetPolicy { true, true, 1, author };
            },
            "received an invalid group policy" },
    };
    for (const ValidationRow& row : rows) {
        GroupPackage package = good;
        row.change(package);
        auto result = validate_received_group(package);
        if (std::string_view(row.error).empty()) {
            EXPECT_TRUE(result) << row.what << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << row.what;
            EXPECT_EQ(result.error().message(), row.error) << row.what;
        }
    }
}

// The golden is Python's: json.dumps([...], separators=(',', ':'), ensure_ascii=False) over the
// same values, sorted with keys (bytes, struct.pack('<d') bits), with the exponent written as the
// program's JSON writes it everywhere (no '+', no leading zero: 1e16, 1e-7).
TEST(CanonicalGroupJson, MatchesPythonsJson)
{
    GroupState group { .id = "g", .name = "Gr\xc3\xbcppe \"1\"", .revision = 9 };
    auto node = [](std::string id, double x, double y) {
        return model::LayoutNode { std::move(id), x, y, 7.0, 9.0, { model::fallback_display() } };
    };
    group.layout = { node("b", 2.0, 0.0), node("a", 1.5, 3.0), node("ab", 0.0, 0.0), node("a", 0.0, 4.0),
        node("a", 1e-7, 1e16) };
    auto member = [](std::string id, std::string name, std::string key, bool paused) {
        model::GroupMember m { std::move(id), std::move(name), model::Platform::Macos, std::move(key) };
        m.paused = paused;
        return m;
    };
    group.members = { member("id2", "Zed", "k2", true),
        member("id1", "b\"q\\\x01\t\xc3\xa9\xe2\x80\xa8", "k1", false), member("id1", "a", "k9", true),
        member("id", "x", "k", false), member("id1", "a", "k9", false) };
    group.internet = model::GroupInternetPolicy { true, false, 4, "x" };
    group.removed = { { "k", 3 } };
    EXPECT_EQ(canonical_group_json(group),
        "[\"Gr\xc3\xbcppe "
        "\\\"1\\\"\",[[\"a\",0.0,4.0],[\"a\",1e-7,1e16],[\"a\",1.5,3.0],[\"ab\",0.0,0.0],[\"b\",2.0,"
        "0.0]],[[\"id\",\"x\",\"k\",false],[\"id1\",\"a\",\"k9\",false],[\"id1\",\"a\",\"k9\",true],[\"id1\","
        "\"b\\\"q\\\\\\u0001\\t\xc3\xa9\xe2\x80\xa8\",\"k1\",false],[\"id2\",\"Zed\",\"k2\",true]]]");
}

} // namespace
} // namespace velmora::core
