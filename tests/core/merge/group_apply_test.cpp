// Applying received groups on a started core: what is stored and saved, what the core forgets,
// ends and greets, and the follow-up.

#include "base/base64.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/layout_placement.hpp"
#include "core/received_group.hpp"
#include "core/support/core_harness.hpp"
#include "merge/merge_fixtures.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace velmora::testing {
namespace {

using core::GroupSyncFollowUp;
using core::GroupUpdateKind;
using model::GroupState;

constexpr std::uint64_t now_ms = 1'700'000'000'000;

std::size_t count_of(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

struct Node {
    CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    model::GroupMember own;
    std::mt19937_64 random { 11 };

    explicit Node(std::shared_ptr<core::MembershipListener> membership = nullptr)
    {
        harness.membership = std::move(membership);
        auto started = harness.start();
        EXPECT_TRUE(started);
        if (started) core = started->core;
        own = core::member_from_identity(core::device_identity(*core));
    }
    ~Node()
    {
        if (core) core->shutdown();
    }

    model::GroupMember member(std::string name) { return random_member(random, std::move(name)); }

    // A saved group of this computer and `others`.
    GroupState join(std::vector<model::GroupMember> others, std::uint64_t revision = 5)
    {
        others.insert(others.begin(), own);
        GroupState group = group_of(others, revision);
        group.internet = model::GroupInternetPolicy { false, false, 3, own.id };
        core->modify_persisted([&](model::PersistedState& state) {
            state.group = model::PersistedGroup { group, model::SecretText(std::string(43, 'A')) };
            EXPECT_TRUE(core->group().save(state));
        });
        return group;
    }

    std::optional<GroupState> group() const
    {
        return core->group().with([](const model::PersistedState& state) {
            return state.group ? std::optional(state.group->state) : std::nullopt;
        });
    }

    Result<GroupSyncFollowUp> apply(GroupState received, GroupUpdateKind kind = GroupUpdateKind::GroupSync)
    {
        return async::block_on(harness.runtime.executor(),
            core::apply_group_update(*core, package_of(std::move(received)), kind, now_ms));
    }
};

TEST(ApplyGroupUpdate, TombstoneForThisComputerLeavesWithTheNoticeAndANewKey)
{
    Node node;
    GroupState local = node.join({ node.member("b") });
    GroupState removing = local;
    removing.revision = 6;
    removing.removed.push_back({ node.own.publicKey, now_ms });
    const auto generation = node.core->lifecycle().membership_generation();

    // As a join decision it is refused before anything happens.
    auto refused = node.apply(removing, GroupUpdateKind::JoinDecision);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::decision_removes_this_computer_text);
    GroupState other_group = removing;
    other_group.id = "group-2";
    refused = node.apply(other_group);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::update_for_other_group_text);
    ASSERT_TRUE(node.group());

    auto applied = node.apply(removing);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up);
    EXPECT_FALSE(node.group());
    EXPECT_GT(node.core->lifecycle().membership_generation(), generation);
    const auto identity = core::device_identity(*node.core);
    EXPECT_NE(identity.id, node.own.id) << "the key was rotated";
    auto saved = node.harness.load_saved_state();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->group);
    EXPECT_EQ(saved->device.identity.id, identity.id);
    const std::string notice = "notification Removed from group: This computer was removed from Desk";
    EXPECT_EQ(count_of(node.harness.recording.shell->calls(), notice), 1u);

    // The old key is gone, so the same package is now only a group this computer is not in.
    applied = node.apply(removing);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), core::update_without_group_text);
    EXPECT_EQ(count_of(node.harness.recording.shell->calls(), notice), 1u);

    // A computer that left meanwhile with its key still in place ignores the tombstone.
    Node left;
    GroupState naming_left = removing;
    naming_left.removed.push_back({ left.own.publicKey, now_ms });
    applied = left.apply(naming_left);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up);
    EXPECT_EQ(core::device_identity(*left.core).id, left.own.id);
    EXPECT_TRUE(left.harness.recording.shell->calls().empty());
}

TEST(ApplyGroupUpdate, TombstoneWhoseLeaveCannotBeSavedKeepsGroupAndKey)
{
    Node node;
    GroupState local = node.join({ node.member("b") });
    GroupState removing = local;
    removing.revision = 6;
    removing.removed.push_back({ node.own.publicKey, now_ms });
    const auto blocker = node.harness.state_file().replace_extension("json.tmp");
    std::filesystem::create_directory(blocker);
    auto applied = node.apply(removing);
    EXPECT_FALSE(applied);
    EXPECT_EQ(node.group(), local);
    EXPECT_EQ(core::device_identity(*node.core).id, node.own.id);
    EXPECT_TRUE(node.harness.recording.shell->calls().empty()) << "no notification";
    std::filesystem::remove(blocker);
}

TEST(ApplyGroupUpdate, FailedSaveLeavesMemoryAsItWasAndAnswersTheError)
{
    Node node;
    GroupState local = node.join({ node.member("b") });
    GroupState renamed = local;
    renamed.revision = 9;
    renamed.name = "Renamed";
    const auto generation = node.core->lifecycle().membership_generation();
    const auto snapshots = node.harness.recording.shell->event_count("velmora://snapshot");
    // The state file is written beside itself first; a directory in the way fails the write.
    const auto blocker = node.harness.state_file().replace_extension("json.tmp");
    std::filesystem::create_directory(blocker);

    auto applied = node.apply(renamed);
    ASSERT_FALSE(applied);
    EXPECT_EQ(node.group(), local);
    EXPECT_EQ(node.core->lifecycle().membership_generation(), generation);
    EXPECT_EQ(node.harness.recording.shell->event_count("velmora://snapshot"), snapshots);
    EXPECT_EQ(node.harness.load_saved_state()->group->state.name, "Desk");

    std::filesystem::remove(blocker);
    applied = node.apply(renamed);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up) << "a newer copy taken whole does not travel";
    EXPECT_EQ(node.group()->name, "Renamed");
    EXPECT_EQ(node.harness.load_saved_state()->group->state.name, "Renamed");
}

// A listener that records the members it was told to forget.
struct ForgottenMembers final : core::MembershipListener {
    std::mutex mutex;
    std::vector<std::string> ids;
    void forget_member(std::string_view id) override
    {
        std::lock_guard lock(mutex);
        ids.emplace_back(id);
    }
    void forget_group() override { }
};

TEST(ApplyGroupUpdate, DepartedMemberIsForgottenAndItsLeaseEnds)
{
    auto listener = std::make_shared<ForgottenMembers>();
    Node node(listener);
    auto b = node.member("b");
    auto c = node.member("c");
    GroupState local = node.join({ b, c });
    auto& core = *node.core;
    auto& forgotten = *listener;
    auto& presence = core.presence();
    presence.put_pause_report(c.id, core::PauseReport {});
    core.leases().runtime().with_write([&](core::RuntimeState& state) {
        state.active_routes.emplace("route", model::ActiveRoute { .targetDeviceId = c.id });
        state.video_lease = model::VideoLease {
            .id = "lease", .viewerDeviceId = node.own.id, .targetDeviceId = c.id, .targetName = "c"
        };
    });
    core.leases().set_active_stream("lease");
    const auto generation = core.lifecycle().membership_generation();

    GroupState removing = local;
    removing.revision = 6;
    removing.removed.push_back({ c.publicKey, now_ms - 5 });
    auto applied = node.apply(removing);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up);

    auto group = node.group();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->members.size(), 2u);
    EXPECT_EQ(group->removed.size(), 1u);
    EXPECT_GT(core.lifecycle().membership_generation(), generation);
    {
        std::lock_guard lock(forgotten.mutex);
        EXPECT_EQ(forgotten.ids, std::vector<std::string> { c.id })
            << "the membership listener forgets the member";
    }
    EXPECT_FALSE(presence.pause_report(c.id).has_value()) << "presence forgets its pause report";
    EXPECT_TRUE(core.leases().runtime().with_read(
        [](const core::RuntimeState& s) { return s.active_routes.empty(); }));
    EXPECT_FALSE(core.leases().runtime().with_read(
        [](const core::RuntimeState& s) { return s.video_lease.has_value(); }));
    EXPECT_FALSE(core.leases().active_stream().has_value());
    const auto calls = node.harness.recording.log->calls();
    EXPECT_EQ(count_of(calls, "fan_out_message"), 1u) << "the other members hear of the lease's end";
    EXPECT_GE(count_of(calls, "refresh_discovery"), 1u);
    EXPECT_EQ(count_of(node.harness.recording.shell->calls(), "request_close_pip_window"), 1u);
}

TEST(ApplyGroupUpdate, NewMembersReachableOnTheLanGetAPulse)
{
    Node node;
    auto b = node.member("b");
    GroupState local = node.join({ b });
    auto nearby = node.member("near");
    auto distant = node.member("far");
    core::LanPeer record { .id = nearby.id, .name = nearby.name, .public_key = nearby.publicKey };
    record.address = { boost::asio::ip::make_address("127.0.0.2"), 4000, 4001 };
    core::record_join_requester_peer(*node.core, record); // proven contact, not yet trusted

    GroupState grown = local;
    grown.revision = 6;
    grown.members.push_back(nearby);
    grown.members.push_back(distant);
    grown.layout = core::rebuild_layout(grown.members, node.own.id, std::nullopt);
    auto applied = node.apply(grown);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up);
    const auto calls = node.harness.recording.shell->calls();
    EXPECT_EQ(count_of(calls, "request_connection_pulse " + nearby.id), 1u);
    EXPECT_EQ(count_of(calls, "request_connection_pulse " + distant.id), 0u);
    EXPECT_EQ(count_of(calls, "request_connection_pulse " + b.id), 0u) << "not new";
}

TEST(ApplyGroupUpdate, FollowUpFromTheMergeOutcome)
{
    struct Row {
        const char* name;
        std::function<void(GroupState& received, Node& node)> change;
        GroupSyncFollowUp expected;
    };
    const Row rows[] = {
        { "the same copy again", [](GroupState&, Node&) {}, GroupSyncFollowUp::no_follow_up },
        { "an older copy that lacks nothing else",
            [](GroupState& received, Node&) {
                received.revision = 4;
                received.name = "Old";
            },
            GroupSyncFollowUp::return_to_sender },
        { "an older copy without a member this computer has",
            [](GroupState& received, Node&) {
                received.revision = 4;
                received.members.pop_back();
                received.layout = core::rebuild_layout(received.members, "", std::nullopt);
            },
            GroupSyncFollowUp::send_to_all },
        { "a newer copy that lacks this computer: its new revision goes to everyone",
            [](GroupState& received, Node& node) {
                received.revision = 7;
                std::erase_if(received.members, [&](const auto& m) { return m.id == node.own.id; });
                received.layout = core::rebuild_layout(received.members, "", std::nullopt);
            },
            GroupSyncFollowUp::send_to_all },
        { "an older copy that turns fallback on",
            [](GroupState& received, Node&) {
                received.revision = 4;
                received.internet = model::GroupInternetPolicy { true, false, now_ms, "x" };
            },
            GroupSyncFollowUp::send_to_all },
        { "a newer copy that turns fallback on",
            [](GroupState& received, Node&) {
                received.revision = 6;
                received.internet = model::GroupInternetPolicy { true, false, now_ms, "x" };
            },
            GroupSyncFollowUp::no_follow_up },
    };
    for (const Row& row : rows) {
        Node node;
        GroupState local = node.join({ node.member("b") });
        GroupState received = local;
        row.change(received, node);
        auto applied = node.apply(received);
        ASSERT_TRUE(applied) << row.name << ": " << applied.error().message();
        EXPECT_EQ(*applied, row.expected) << row.name;
    }
}

TEST(ApplyGroupUpdate, JoinDecisionTakesThePackageWithItsSecretAndRevision)
{
    Node node;
    auto approver = node.member("approver");
    GroupState offered = group_of({ approver, node.own }, 12);
    offered.internet = model::GroupInternetPolicy { true, true, 20, approver.id };

    GroupState without_me = group_of({ approver }, 12);
    auto refused = node.apply(without_me, GroupUpdateKind::JoinDecision);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::update_without_this_computer_text);
    refused = node.apply(offered, GroupUpdateKind::GroupSync);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::update_without_group_text);

    auto applied = node.apply(offered, GroupUpdateKind::JoinDecision);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, GroupSyncFollowUp::no_follow_up);
    auto saved = node.harness.load_saved_state();
    ASSERT_TRUE(saved && saved->group);
    EXPECT_EQ(saved->group->state.revision, 12u);
    EXPECT_EQ(saved->group->secret.view(), base64url_encode(std::vector<std::uint8_t>(32, 7)));
    EXPECT_TRUE(saved->settings.internetFallbackEnabled && saved->settings.internetVideoEnabled);

    refused = node.apply(offered, GroupUpdateKind::JoinDecision);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::already_in_group_text);
}

TEST(ApplyGroupUpdate, InternetVideoTurnedOffEndsOnlyALeaseThatCrossesTheInternet)
{
    struct Row {
        const char* name;
        bool other_on_relay;
        bool streaming;
        bool ends;
    };
    const Row rows[] = {
        { "viewing a target over the relay", true, false, true },
        { "sending the active stream over the LAN", false, true, true },
        { "a LAN lease that is not the active stream", false, false, false },
    };
    for (const Row& row : rows) {
        Node node;
        auto b = node.member("b");
        GroupState local = node.join({ b });
        node.core->modify_persisted([&](model::PersistedState& state) {
            state.group->state.internet = model::GroupInternetPolicy { true, true, 10, node.own.id };
        });
        auto& core = *node.core;
        core.leases().runtime().with_write([&](core::RuntimeState& state) {
            state.video_lease = model::VideoLease {
                .id = "lease", .viewerDeviceId = node.own.id, .targetDeviceId = b.id, .targetName = "b"
            };
        });
        if (row.other_on_relay) node.harness.relay_presence->put(b.id, "session");
        if (row.streaming) core.leases().set_active_stream("lease");

        GroupState received = local;
        received.revision = 6;
        received.internet = model::GroupInternetPolicy { true, false, 11, b.id };
        auto applied = node.apply(received);
        ASSERT_TRUE(applied) << row.name << ": " << applied.error().message();
        const bool held = core.leases().runtime().with_read(
            [](const core::RuntimeState& s) { return s.video_lease.has_value(); });
        EXPECT_EQ(held, !row.ends) << row.name;
        EXPECT_EQ(count_of(node.harness.recording.log->calls(), "fan_out_message"), row.ends ? 1u : 0u)
            << row.name;
    }
}

} // namespace
} // namespace velmora::testing
