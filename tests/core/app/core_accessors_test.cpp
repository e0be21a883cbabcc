// Accessors that work on a state value: the relay's peer list, the group package, the sync
// cooldown and the member records.

#include "base/base64.hpp"
#include "core/core_accessors.hpp"
#include "model/device_key.hpp"

#include <array>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

model::DeviceIdentity make_identity(std::uint64_t seed, std::string name)
{
    SeededRandom random(seed);
    auto pair = model::generate_device_keypair(random);
    EXPECT_TRUE(pair);
    return { model::device_id_from_public_key(pair->public_key), std::move(name), model::Platform::Linux,
        model::public_key_text(pair->public_key) };
}

model::GroupMember member_of(const model::DeviceIdentity& identity)
{
    return core::member_from_identity(identity);
}

model::PersistedState state_with_group(
    const model::DeviceIdentity& own, std::vector<model::GroupMember> members)
{
    model::PersistedState state;
    state.device.identity = own;
    model::PersistedGroup group;
    group.state.id = "group";
    group.state.members = std::move(members);
    std::array<std::uint8_t, 32> secret {};
    group.secret = model::SecretText(base64url_encode(secret));
    state.group = std::move(group);
    return state;
}

TEST(RelayPeerKeys, LeaveOutSelfRemovedInvalidAndRepeatedKeys)
{
    auto own = make_identity(1, "own");
    auto valid = make_identity(2, "valid");
    auto removed = make_identity(3, "removed");
    auto second_valid = make_identity(4, "second");

    auto own_key_other_id = member_of(own);
    own_key_other_id.id = valid.id; // this computer's key under another id
    auto wrong_id = member_of(make_identity(5, "wrong id"));
    wrong_id.id = "000000000000000000000000";
    auto low_order = model::GroupMember {};
    std::array<std::uint8_t, 32> zero {};
    low_order.publicKey = model::public_key_text(zero);
    low_order.id = model::device_id_from_public_key(zero);
    auto repeated = member_of(valid);
    repeated.name = "same key again";
    auto bad_text = model::GroupMember {};
    bad_text.id = "abc";
    bad_text.publicKey = "padded==";

    auto state = state_with_group(own,
        { member_of(own), member_of(valid), own_key_other_id, member_of(removed), wrong_id, low_order,
            repeated, bad_text, member_of(second_valid) });
    state.group->state.removed.push_back({ removed.publicKey, 1 });

    auto keys = core::relay_peer_keys_of(state);
    EXPECT_EQ(keys,
        (std::vector<core::RelayPeerKey> {
            { valid.id, valid.publicKey }, { second_valid.id, second_valid.publicKey } }));

    model::PersistedState no_group;
    no_group.device.identity = own;
    EXPECT_TRUE(core::relay_peer_keys_of(no_group).empty());
}

TEST(GroupPackage, NoneWithoutGroupAndNoneForASecretThatIsNot32Bytes)
{
    auto own = make_identity(1, "own");
    auto state = state_with_group(own, { member_of(own) });
    auto package = core::group_package_of(state);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->secret.size(), 32u);
    EXPECT_EQ(package->group, state.group->state);

    struct Row {
        const char* reason;
        std::string secret;
    };
    for (const Row& row : { Row { "16 bytes", base64url_encode(std::array<std::uint8_t, 16> {}) },
             Row { "not base64url", "!!!" }, Row { "empty", "" } }) {
        state.group->secret = model::SecretText(row.secret);
        EXPECT_FALSE(core::group_package_of(state)) << row.reason;
    }
    state.group.reset();
    EXPECT_FALSE(core::group_package_of(state));
}

TEST(SyncCooldown, OncePerKeyPerCooldownAndKeysAreIndependent)
{
    using namespace std::chrono_literals;
    core::TextMap<core::Instant> table;
    const auto cooldown = 30s;
    const core::Instant start = core::Instant {} + 1000h;
    struct Step {
        const char* reason;
        std::string key;
        std::chrono::milliseconds at;
        bool passes;
    };
    const Step steps[] = {
        { "first pass of a key", "a", 0ms, true },
        { "same key within the cooldown", "a", 29'999ms, false },
        { "another key is independent", "removed:a", 29'999ms, true },
        { "30 s after the first pass", "a", 30'000ms, true },
        { "within the renewed cooldown", "a", 59'999ms, false },
    };
    for (const Step& step : steps)
        EXPECT_EQ(core::pass_sync_cooldown(table, step.key, start + step.at, cooldown), step.passes)
            << step.reason;

    // An entry stored later than now has age 0 and still blocks.
    core::TextMap<core::Instant> future;
    ASSERT_TRUE(core::pass_sync_cooldown(future, "b", start + 10s, cooldown));
    EXPECT_FALSE(core::pass_sync_cooldown(future, "b", start, cooldown));
}

TEST(MemberRecords, FromIdentityIsOnlineUnpausedAndNeverSeen)
{
    auto identity = make_identity(7, "desk");
    auto member = core::member_from_identity(identity);
    EXPECT_EQ(member.id, identity.id);
    EXPECT_EQ(member.name, "desk");
    EXPECT_EQ(member.platform, identity.platform);
    EXPECT_EQ(member.publicKey, identity.publicKey);
    EXPECT_TRUE(member.online);
    EXPECT_FALSE(member.paused);
    EXPECT_EQ(member.lastSeenMs, 0u);
}

} // namespace
} // namespace velmora::testing
