// Joining over real loopback links: the request, the approver's pending entry, the decision on a
// connection the approver opens, and the refusals; with the round trip measured.

#include "core/commands/command_bodies.hpp"
#include "core/join_requests.hpp"
#include "core/snapshot.hpp"
#include "network/support/link_nodes.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

using testing::FakeRelay;
using testing::LinkNode;
using Clock = std::chrono::steady_clock;

bool has_group(LinkNode& node)
{
    return node.core->group().lock()->group.has_value();
}

std::string pending_id(LinkNode& node)
{
    auto table = node.core->joins().incoming().copy();
    return table.empty() ? "" : table.begin()->first;
}

bool notified(LinkNode& node, const std::string& call)
{
    for (const auto& made : node.harness.recording.shell->calls())
        if (made == call) return true;
    return false;
}

TEST(JoinLinks, ApprovalFormsAGroupOverLoopback)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode approver(relay);
    LinkNode requester(relay);
    requester.hear_on_lan(approver);

    const auto asked_at = Clock::now();
    ASSERT_TRUE(requester.run(core::request_join(*requester.core, approver.id(), std::nullopt)));
    ASSERT_TRUE(eventually([&] { return !pending_id(approver).empty(); }, 10s));
    const auto queued_at = Clock::now();
    const std::string request_id = pending_id(approver);

    const auto answered_at = Clock::now();
    ASSERT_TRUE(approver.run(core::respond_to_join(*approver.core, request_id, true)));
    ASSERT_TRUE(eventually([&] { return has_group(requester); }, 10s));
    const auto joined_at = Clock::now();
    using std::chrono::microseconds;
    const auto asking = std::chrono::duration_cast<microseconds>(queued_at - asked_at);
    const auto answering = std::chrono::duration_cast<microseconds>(joined_at - answered_at);
    ::testing::Test::RecordProperty("join_round_trip_us", std::to_string((asking + answering).count()));
    std::printf(
        "join round trip over loopback, without the decision's wait: %lld us (request %lld us, decision "
        "%lld us)\n",
        static_cast<long long>((asking + answering).count()), static_cast<long long>(asking.count()),
        static_cast<long long>(answering.count()));

    auto approver_group = core::build_snapshot(*approver.core).group;
    auto requester_group = core::build_snapshot(*requester.core).group;
    ASSERT_TRUE(approver_group && requester_group);
    EXPECT_EQ(approver_group->id, requester_group->id);
    EXPECT_EQ(requester_group->members.size(), 2u);
    EXPECT_TRUE(core::is_trusted_member_key(
        *approver.core, requester.id(), *model::public_key_from_text(requester.public_key())));
    EXPECT_EQ(requester.core->joins().outgoing().lock()->size(), 0u);
}

TEST(JoinLinks, RefusalsArriveOnAConnectionOfTheirOwn)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode approver(relay);
    LinkNode requester(relay);
    requester.hear_on_lan(approver);

    // The user says no.
    ASSERT_TRUE(requester.run(core::request_join(*requester.core, approver.id(), std::nullopt)));
    ASSERT_TRUE(eventually([&] { return !pending_id(approver).empty(); }, 10s));
    ASSERT_TRUE(approver.run(core::respond_to_join(*approver.core, pending_id(approver), false)));
    ASSERT_TRUE(eventually(
        [&] { return notified(requester, "notification Connection request denied: Connection denied"); },
        10s));
    EXPECT_FALSE(has_group(requester));

    // The group is full: the approver's link refuses at once.
    testing::form_group({ &approver });
    approver.core->modify_persisted([](model::PersistedState& state) {
        auto& members = state.group->state.members;
        while (members.size() < 64) {
            auto keys = model::generate_device_keypair();
            model::GroupMember member;
            member.publicKey = model::public_key_text(keys->public_key);
            member.id = model::device_id_from_public_key(keys->public_key);
            member.name = "filler";
            members.push_back(member);
        }
    });
    requester.hear_on_lan(approver);
    requester.core->lan_peers().update(approver.id(), [](core::LanPeer& peer) {
        peer.group_id = "group-1";
        peer.group_name = "Desk";
    });
    ASSERT_TRUE(requester.run(core::request_join(*requester.core, approver.id(), std::string("group-1"))));
    const std::string full = "notification Connection request denied: " + core::group_full_text(64);
    ASSERT_TRUE(eventually([&] { return notified(requester, full); }, 10s));
    EXPECT_TRUE(pending_id(approver).empty());
    EXPECT_FALSE(has_group(requester));
}

} // namespace
} // namespace velmora::network
