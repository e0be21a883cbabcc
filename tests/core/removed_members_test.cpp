#include "core/group_revision.hpp"
#include "core/removed_members.hpp"
#include "layout_builders.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using model::RemovedMember;
using testing::member;
using testing::node;

TEST(MergeRemovedLists, ThreeHundredTombstonesWithOneProtectedKeyAreCutTo256)
{
    std::vector<RemovedMember> list;
    for (int i = 0; i < 300; ++i)
        list.push_back({ fmt::format("key-{:03}", i), static_cast<std::uint64_t>(1000 + i) });
    // The oldest entry is protected: it must survive although it is first in line.
    const auto merged = merge_removed_lists(list, {}, { "key-000" });
    ASSERT_EQ(merged.size(), 256u);
    EXPECT_EQ(merged.front().publicKey, "key-000");
    EXPECT_EQ(merged[1].publicKey, "key-045") << "the 44 oldest unprotected entries go";
    EXPECT_EQ(merged.back().publicKey, "key-299");
}

TEST(MergeRemovedLists, MoreProtectedKeysThanRoomKeepsExactlyTheProtected)
{
    std::vector<RemovedMember> list;
    ProtectedKeys protected_keys;
    for (int i = 0; i < 300; ++i)
        list.push_back({ fmt::format("key-{:03}", i), static_cast<std::uint64_t>(i) });
    for (int i = 0; i < 260; ++i)
        protected_keys.push_back(list[i].publicKey);
    EXPECT_EQ(merge_removed_lists(list, {}, protected_keys).size(), 260u);
}

TEST(MergeRemovedLists, EqualTimesSortByKeyAndRepeatsKeepTheEarliestTime)
{
    const auto merged = merge_removed_lists(
        { { "b", 5 }, { "ab", 5 }, { "a", 5 }, { "c", 9 } }, { { "c", 2 }, { "b", 7 } }, {});
    EXPECT_EQ(merged, (std::vector<RemovedMember> { { "c", 2 }, { "a", 5 }, { "ab", 5 }, { "b", 5 } }));
}

TEST(RecordRemovedMember, TombstonesDropsMemberAndNodesAndRaisesTheRevision)
{
    model::GroupState group;
    group.revision = 7;
    group.members = { member("a"), member("b") };
    group.layout = { node("a", 0, 0), node("b", 1, 0) };
    group.removed = { { "key-b", 100 } };
    record_removed_member(group, member("b"), 500);
    EXPECT_EQ(group.removed, (std::vector<RemovedMember> { { "key-b", 100 } })) << "the earlier time stays";
    ASSERT_EQ(group.members.size(), 1u);
    EXPECT_EQ(group.layout.size(), 1u);
    EXPECT_EQ(group.revision, 8u);
}

TEST(RecordRemovedMember, TheRevisionStopsAtTwoToThe53MinusOne)
{
    model::GroupState group;
    group.revision = 9007199254740991u;
    record_removed_member(group, member("x"), 1);
    EXPECT_EQ(group.revision, 9007199254740991u);
    EXPECT_EQ(raised_revision(9007199254740990u), 9007199254740991u);
    EXPECT_EQ(raised_revision(UINT64_MAX), max_group_revision);
}

TEST(DropRemovedMembers, KeepsTheGivenMemberEvenWhenItsKeyIsRemoved)
{
    std::vector<model::GroupMember> members { member("a"), member("b"), member("c") };
    drop_removed_members(members, member("a"), { "key-a", "key-b" });
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].id, "a");
    EXPECT_EQ(members[1].id, "c");
}

TEST(RemovalNoticePackage, HoldsThisComputerAndTheOneTombstone)
{
    model::GroupState group { .id = "g", .name = "Quiet Orbit", .revision = 4 };
    group.members = { member("me"), member("b") };
    group.layout = { node("me", 0, 0), node("b", 1, 0) };
    group.removed = { { "key-x", 1 }, { "key-b", 2 } };
    group.internet = model::GroupInternetPolicy { true, true, 5, "me" };
    const model::SecretText secret(std::string(43, 'A'));

    const auto package = removal_notice_package(group, secret, member("me"), "key-b");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->group.members, std::vector { member("me") });
    EXPECT_EQ(package->group.layout, std::vector { node("me", 0, 0) });
    EXPECT_EQ(package->group.removed, (std::vector<RemovedMember> { { "key-b", 2 } }));
    EXPECT_FALSE(package->group.internet);
    EXPECT_EQ(package->group.revision, 4u);
    EXPECT_EQ(package->secret.size(), 32u);

    EXPECT_FALSE(removal_notice_package(group, secret, member("me"), "key-none")) << "not tombstoned";
    EXPECT_FALSE(removal_notice_package(group, model::SecretText("AAAA"), member("me"), "key-b"))
        << "a secret that is not 32 bytes";
}

} // namespace
} // namespace velmora::core
