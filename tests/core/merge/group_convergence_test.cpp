#include "core/group_merge.hpp"
#include "core/group_revision.hpp"
#include "core/layout_validation.hpp"
#include "core/received_group.hpp"
#include "core/removed_members.hpp"
#include "merge/merge_fixtures.hpp"

#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <iostream>

namespace velmora::core {
namespace {

using model::GroupState;

const std::vector<model::DisplayInfo> one_display { model::fallback_display() };

TEST(MergeReceivedGroup, NewerReceivedCopyIsTakenWholeAndDoesNotTravel)
{
    std::mt19937_64 random(1);
    auto a = testing::random_member(random, "a");
    auto b = testing::random_member(random, "b");
    GroupState local = testing::group_of({ a, b }, 7);
    GroupState received = local;
    received.revision = 9;
    received.name = "Renamed";
    auto merged = merge_received_group(local, received, a, one_display);
    EXPECT_EQ(merged.group.revision, 9u);
    EXPECT_FALSE(merged.differs_from_received);
    EXPECT_EQ(merged.group.name, "Renamed");

    // A member only the local copy has makes the result travel with a new revision.
    auto c = testing::random_member(random, "c");
    local.members.push_back(c);
    merged = merge_received_group(local, received, a, one_display);
    EXPECT_EQ(merged.group.revision, 10u);
    EXPECT_TRUE(merged.differs_from_received);
    EXPECT_EQ(merged.group.members.size(), 3u);
}

TEST(MergeReceivedGroup, EqualRevisionsTheGreaterTextWinsOnBothSides)
{
    std::mt19937_64 random(2);
    auto a = testing::random_member(random, "a");
    auto b = testing::random_member(random, "b");
    GroupState base = testing::group_of({ a, b }, 4);
    GroupState at_a = base, at_b = base;
    at_a.name = "Alpha";
    at_b.name = "Beta"; // greater text
    auto on_a = merge_received_group(at_a, at_b, a, one_display);
    auto on_b = merge_received_group(at_b, at_a, b, one_display);
    EXPECT_EQ(on_a.group.name, "Beta");
    EXPECT_FALSE(on_a.differs_from_received) << "the received copy was the base";
    EXPECT_EQ(on_a.group.revision, 4u);
    EXPECT_EQ(on_b.group.name, "Beta");
    EXPECT_TRUE(on_b.differs_from_received);
    EXPECT_EQ(on_b.group.revision, 5u);
}

TEST(MergeReceivedGroup, PolicyTiesGrantLessThenGreaterAuthor)
{
    std::mt19937_64 random(3);
    auto a = testing::random_member(random, "a");
    GroupState local = testing::group_of({ a });
    GroupState received = local;
    local.internet = model::GroupInternetPolicy { true, true, 5, "z" };
    received.internet = model::GroupInternetPolicy { true, false, 5, "a" };
    EXPECT_EQ(merge_received_group(local, received, a, one_display).group.internet, received.internet);
    EXPECT_EQ(merge_received_group(received, local, a, one_display).group.internet, received.internet);
    // Video counts only with fallback: {false, true} is 0 points and is stored as {false, false}.
    local.internet = model::GroupInternetPolicy { false, true, 5, "a" };
    EXPECT_EQ(merge_received_group(local, received, a, one_display).group.internet,
        (model::GroupInternetPolicy { false, false, 5, "a" }));
}

TEST(MergeReceivedGroup, TombstonedMemberIsDroppedAndItsTombstoneKeptBeyond256)
{
    std::mt19937_64 random(4);
    auto a = testing::random_member(random, "a");
    auto b = testing::random_member(random, "b");
    GroupState local = testing::group_of({ a, b }, 3);
    GroupState received = local;
    for (int i = 0; i < 300; ++i)
        received.removed.push_back({ testing::random_member(random, "x").publicKey, 1000u + i });
    received.removed.push_back({ b.publicKey, 1 });
    received.revision = 4;
    auto merged = merge_received_group(local, received, a, one_display).group;
    ASSERT_EQ(merged.members.size(), 1u);
    EXPECT_EQ(merged.removed.size(), 256u);
    EXPECT_EQ(merged.removed.front().publicKey, b.publicKey) << "protected: b is a member of the local copy";
    EXPECT_EQ(merged.removed.back().removedAtMs, 1299u);
}

// Each node keeps its own copy and folds in what it receives; the follow-up decides what is sent
// next. Messages are delivered one at a time in random order until none is left.
struct Node {
    model::GroupMember own;
    GroupState group;
};

struct Message {
    std::size_t from;
    std::size_t to;
    GroupState group;
};

void mutate(Node& node, std::mt19937_64& random, std::uint64_t now)
{
    GroupState& g = node.group;
    switch (random() % 6) {
    case 0:
        g.name = "Desk " + std::to_string(random() % 5);
        break;
    case 1: { // join of a computer that is not simulated
        auto extra = testing::random_member(random, "extra");
        g.members.push_back(extra);
        sync_layout_with_members(g.layout, g.members);
        if (!validate_layout(g.layout)) g.members.pop_back(), sync_layout_with_members(g.layout, g.members);
        break;
    }
    case 2: { // removal of a computer that is not simulated
        for (const auto& member : g.members)
            if (member.name == "extra") {
                record_removed_member(g, member, now - random() % 1000);
                return;
            }
        break;
    }
    case 3:
        g.internet
            = model::GroupInternetPolicy { random() % 2 == 0, random() % 2 == 0, random() % 4, node.own.id };
        break;
    case 4: { // a node moves elsewhere in the grid
        auto& moved = g.layout[random() % g.layout.size()];
        std::vector<model::LayoutNode> others;
        for (const auto& n : g.layout)
            if (n.deviceId != moved.deviceId) others.push_back(n);
        auto cell = model::LayoutCell { static_cast<std::int64_t>(random() % 5),
            static_cast<std::int64_t>(random() % 5) };
        if (auto slot = find_layout_slot(moved.deviceId, moved.displays, cell, others)) moved = *slot;
        break;
    }
    case 5:
        node.own.paused = !node.own.paused;
        for (auto& member : g.members)
            if (member.id == node.own.id) member.paused = node.own.paused;
        break;
    }
    g.revision = raised_revision(g.revision);
}

std::size_t run_convergence(std::uint64_t seed, bool near_cap)
{
    std::mt19937_64 random(seed);
    const std::size_t k = 3 + random() % 4;
    std::vector<Node> nodes;
    std::vector<model::GroupMember> members;
    for (std::size_t i = 0; i < k; ++i)
        members.push_back(testing::random_member(random, "node " + std::to_string(i)));
    GroupState start = testing::group_of(members, near_cap ? max_group_revision - 2 : 5);
    // Half the runs start from a group saved before it had a policy.
    if (seed % 2) start.internet = model::GroupInternetPolicy { false, false, 0, "" };
    for (const auto& member : members)
        nodes.push_back(Node { member, start });
    const std::uint64_t now = 1'700'000'000'000;
    std::deque<Message> queue;
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t changes = random() % 4;
        for (std::size_t c = 0; c < changes; ++c)
            mutate(nodes[i], random, now);
        for (std::size_t j = 0; j < k; ++j)
            if (j != i) queue.push_back({ i, j, nodes[i].group });
    }
    model::AppSettings settings;
    std::size_t delivered = 0;
    while (!queue.empty()) {
        EXPECT_LT(delivered, 100 * k * k) << "seed " << seed << " does not settle";
        if (delivered >= 100 * k * k) return delivered;
        std::swap(queue.front(), queue[random() % queue.size()]);
        Message message = std::move(queue.front());
        queue.pop_front();
        ++delivered;
        Node& to = nodes[message.to];
        auto package = testing::package_of(message.group);
        EXPECT_TRUE(validate_received_group(package)) << "seed " << seed;
        clamp_received_times(package.group, now);
        auto folded = fold_received_group(to.group, package.group, to.own, one_display, settings, now);
        EXPECT_TRUE(folded) << "seed " << seed << ": " << folded.error().message();
        if (!folded) return delivered;
        EXPECT_LE(folded->group.revision, max_group_revision);
        to.group = folded->group;
        switch (follow_up_of(*folded, GroupUpdateKind::GroupSync)) {
        case GroupSyncFollowUp::no_follow_up:
            break;
        case GroupSyncFollowUp::return_to_sender:
            queue.push_back({ message.to, message.from, to.group });
            break;
        case GroupSyncFollowUp::send_to_all:
            for (std::size_t j = 0; j < k; ++j)
                if (j != message.to) queue.push_back({ message.to, j, to.group });
            break;
        }
    }
    // At the cap a revision cannot rise, so copies that differ at it stay apart.
    if (near_cap) return delivered;
    for (std::size_t i = 1; i < k; ++i)
        EXPECT_EQ(nodes[i].group, nodes[0].group)
            << "seed " << seed << " node " << i << "\n"
            << nodes[i].group.revision << " " << canonical_group_json(nodes[i].group) << "\n"
            << nodes[0].group.revision << " " << canonical_group_json(nodes[0].group) << "\n"
            << (nodes[i].group.internet == nodes[0].group.internet)
            << (nodes[i].group.removed == nodes[0].group.removed)
            << (nodes[i].group.members == nodes[0].group.members)
            << (nodes[i].group.layout == nodes[0].group.layout);
    return delivered;
}

TEST(GroupConvergence, DivergentCopiesSettleOnOneGroup)
{
    std::uint64_t seeds = 60;
    if (const char* more = std::getenv("VELMORA_MERGE_SEEDS")) seeds = std::strtoull(more, nullptr, 10);
    std::size_t worst = 0;
    for (std::uint64_t seed = 1; seed <= seeds && !HasFailure(); ++seed)
        worst = std::max(worst, run_convergence(seed, false));
    std::cout << "most messages before quiet: " << worst << " over " << seeds << " seeds\n";
}

TEST(GroupConvergence, NearTheCapRevisionsStayWithinItAndExchangesEnd)
{
    for (std::uint64_t seed = 1; seed <= 100 && !HasFailure(); ++seed)
        run_convergence(seed, true);
}

} // namespace
} // namespace velmora::core
