// Joining on in-process links: asking, the approver's checks and pending table, answering,
// and the requester taking the decision; with the limits and expiry boundaries on the tables.

#include "core/commands/command_bodies.hpp"
#include "core/group_link_messages.hpp"
#include "core/join_answer.hpp"
#include "core/join_expiry.hpp"
#include "core/join_outgoing.hpp"
#include "core/join_requests.hpp"
#include "core/snapshot.hpp"
#include "core/support/join_net.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using testing::JoinNet;
using testing::JoinNode;

constexpr std::string_view approval_opened = "open_approval_window";

class JoinFlow : public ::testing::Test {
protected:
    std::shared_ptr<JoinNet> net = std::make_shared<JoinNet>();
    std::unique_ptr<JoinNode> approver = net->add_node();
    std::unique_ptr<JoinNode> requester = net->add_node();

    // The requester asks; the id of the approver's new pending entry.
    std::string ask(JoinNode& from, JoinNode& to, std::optional<std::string> group_id = std::nullopt)
    {
        auto asked = from.run(request_join(*from.core, to.id(), group_id));
        EXPECT_TRUE(asked) << asked.error().message();
        auto table = to.core->joins().incoming().copy();
        for (const auto& [id, entry] : table)
            if (entry.request.fromDevice.id == from.id()) return id;
        return "";
    }
    // The id of the requester's one outgoing entry.
    std::string requester_request_id()
    {
        auto table = requester->core->joins().outgoing().copy();
        return table.size() == 1 ? table.begin()->first : "";
    }
    std::string only_request_id(JoinNode& node)
    {
        auto table = node.core->joins().incoming().copy();
        return table.size() == 1 ? table.begin()->first : "";
    }
};

TEST_F(JoinFlow, ApprovalFormsAGroupOfTwoOnBothComputers)
{
    requester->hear(*approver);
    const std::string old_id = requester->id();
    const std::string request_id = ask(*requester, *approver);
    ASSERT_FALSE(request_id.empty());
    EXPECT_NE(requester->id(), old_id) << "a request goes out under a fresh identity";
    EXPECT_EQ(requester->outgoing(), 1u);
    EXPECT_TRUE(approver->notified(
        "notification Velmora connection request: " + core::device_identity(*requester->core).name
        + " wants to connect. Approve or deny from the popup."));
    EXPECT_TRUE(approver->notified(approval_opened));
    auto pending = approver->core->joins().incoming().copy().at(request_id);
    EXPECT_FALSE(pending.request.requestedGroupId);
    EXPECT_FALSE(pending.request.requestedGroupName);
    EXPECT_EQ(pending.requester.address.tcp_port, requester->core->tcp_port());

    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, true)));
    auto formed = approver->group();
    ASSERT_TRUE(formed);
    EXPECT_EQ(formed->revision, 1u);
    ASSERT_EQ(formed->members.size(), 2u);
    EXPECT_EQ(formed->members[0].id, approver->id());
    EXPECT_EQ(formed->members[1].id, requester->id());
    EXPECT_EQ(formed->layout.size(), 2u);
    ASSERT_TRUE(formed->internet);
    EXPECT_EQ(*formed->internet, (model::GroupInternetPolicy { false, false, 3, approver->id() }));
    auto saved = approver->harness.load_saved_state();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->needsGroupName);
    EXPECT_FALSE(saved->settings.internetFallbackEnabled);
    ASSERT_TRUE(saved->group);
    EXPECT_EQ(saved->group->state, *formed);
    EXPECT_EQ(approver->pending(), 0u);
    EXPECT_TRUE(approver->notified("bring_main_window_to_front"));
    EXPECT_TRUE(approver->notified("close_approval_window"));

    auto joined = requester->group();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id, formed->id);
    EXPECT_EQ(joined->members.size(), 2u);
    EXPECT_EQ(requester->outgoing(), 0u);
    auto requester_saved = requester->harness.load_saved_state();
    ASSERT_TRUE(requester_saved && requester_saved->group);
    EXPECT_EQ(requester_saved->group->secret, approver->harness.load_saved_state()->group->secret);
    auto approver_record = requester->core->lan_peers().find(approver->id());
    ASSERT_TRUE(approver_record);
    EXPECT_EQ(approver_record->group_id, formed->id);
    EXPECT_EQ(approver_record->group_count, 2u);
}

TEST_F(JoinFlow, ApprovalIntoAnExistingGroupReachesTheOtherMembers)
{
    auto third = net->add_node();
    auto group = testing::make_group({ approver.get(), third.get() });
    approver->core->modify_persisted([](model::PersistedState& state) { state.needsGroupName = true; });
    requester->hear(*approver, group.id, group.name);
    const std::string request_id = ask(*requester, *approver, group.id);
    auto pending = approver->core->joins().incoming().copy().at(request_id);
    EXPECT_EQ(pending.request.requestedGroupId, group.id);
    EXPECT_EQ(pending.request.requestedGroupName, group.name);

    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, true)));
    auto grown = approver->group();
    ASSERT_EQ(grown->members.size(), 3u);
    EXPECT_EQ(grown->members[2].id, requester->id());
    // The decision carries the group one revision on; later syncs between the three may move it.
    const protocol::JoinDecisionMessage* decision = nullptr;
    auto delivered = net->delivered_to(requester->id());
    for (const auto& message : delivered)
        if (auto* found = std::get_if<protocol::JoinDecisionMessage>(&message)) decision = found;
    ASSERT_TRUE(decision && decision->package);
    EXPECT_TRUE(decision->approved);
    EXPECT_EQ(decision->package->group.revision, 2u);
    EXPECT_EQ(decision->package->group.members.size(), 3u);
    EXPECT_EQ(decision->package->secret.size(), 32u);
    EXPECT_FALSE(approver->core->group().lock()->needsGroupName);
    EXPECT_FALSE(approver->notified("bring_main_window_to_front"));
    ASSERT_TRUE(requester->group());
    EXPECT_EQ(requester->group()->members.size(), 3u);
    // The broadcast after the approval carries the new member to the third computer.
    ASSERT_TRUE(third->group());
    EXPECT_EQ(third->group()->members.size(), 3u);
}

TEST_F(JoinFlow, RefusalReachesTheRequesterWithItsReason)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, false)));
    EXPECT_EQ(approver->pending(), 0u);
    EXPECT_FALSE(approver->group());
    EXPECT_FALSE(requester->group());
    EXPECT_EQ(requester->outgoing(), 0u);
    EXPECT_TRUE(requester->notified("notification Connection request denied: Connection denied"));
}

// The windows drop a refused request before the requester is told: its delivery takes a
// connection and a handshake, and the request would linger on screen meanwhile.
TEST_F(JoinFlow, ARefusedRequestLeavesTheSnapshotBeforeTheRequesterIsTold)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    ASSERT_EQ(approver->pending(), 1u);
    std::optional<std::size_t> pending_when_told;
    std::optional<nlohmann::json> shown_when_told;
    net->watch_deliveries([&](const protocol::WireMessage& message) {
        const auto* decision = std::get_if<protocol::JoinDecisionMessage>(&message);
        if (decision == nullptr || decision->approved) return;
        pending_when_told = approver->pending();
        for (const auto& event : approver->shell().events())
            if (event.name == model::snapshot_event) shown_when_told = nlohmann::json::parse(event.payload);
    });
    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, false)));
    net->watch_deliveries(nullptr);
    ASSERT_TRUE(pending_when_told.has_value()) << "no refusal was delivered";
    EXPECT_EQ(*pending_when_told, 0u);
    ASSERT_TRUE(shown_when_told.has_value()) << "no snapshot went out before the refusal";
    EXPECT_TRUE((*shown_when_told)["pendingRequests"].empty()) << shown_when_told->dump();
    EXPECT_TRUE(requester->notified("notification Connection request denied: Connection denied"));
}

TEST_F(JoinFlow, RefusalNeedsNoPermissionsButApprovalDoes)
{
    requester->hear(*approver);
    const std::string first = ask(*requester, *approver);
    approver->harness.flags->set_permissions_complete(false);
    auto approved = approver->run(respond_to_join(*approver->core, first, true));
    ASSERT_FALSE(approved);
    EXPECT_EQ(approved.error().message(), "Complete system permissions before using Velmora");
    EXPECT_EQ(approver->pending(), 1u);
    EXPECT_TRUE(approver->run(respond_to_join(*approver->core, first, false)));
    EXPECT_EQ(approver->pending(), 0u);
}

TEST(JoinLink, IneligibleRequesterIsRefusedOnItsOwnConnection)
{
    struct Case {
        const char* name;
        std::function<void(model::GroupState&, const std::string& requester_key)> setup;
        std::string reason;
    };
    const std::vector<Case> cases {
        { "removed key",
            [](model::GroupState& group, const std::string& key) {
                group.removed.push_back({ key, 5 });
            },
            std::string(requester_removed_text) },
        { "group full",
            [](model::GroupState& group, const std::string&) {
                while (group.members.size() < 64) {
                    auto keys = model::generate_device_keypair();
                    model::GroupMember member;
                    member.publicKey = model::public_key_text(keys->public_key);
                    member.id = model::device_id_from_public_key(keys->public_key);
                    member.name = "filler";
                    group.members.push_back(member);
                }
            },
            group_full_text(64) },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto local = std::make_shared<JoinNet>();
        auto host = local->add_node();
        auto guest = local->add_node();
        auto group = testing::make_group({ host.get() });
        const std::string guest_key = guest->public_key();
        host->core->modify_persisted(
            [&](model::PersistedState& state) { item.setup(state.group->state, guest_key); });
        // Straight on a link from the guest, which waits for the answer as request_join leaves it.
        model::JoinRequest request;
        request.id = "again";
        request.fromDevice = core::device_identity(*guest->core);
        request.requestedGroupId = group.id;
        request.receivedAt = wall_now();
        request.expiresAt = date_time_after(request.receivedAt, std::chrono::seconds(60));
        OutgoingJoin waiting { host->id(), host->public_key(), group.id, request.expiresAt };
        guest->core->joins().outgoing().with([&](TextMap<OutgoingJoin>& table) { table["again"] = waiting; });
        auto handled = guest->run(local->deliver(guest->core, host->core,
            protocol::WireMessage { protocol::JoinRequestMessage { request, guest->core->tcp_port(), 0 } }));
        ASSERT_FALSE(handled);
        EXPECT_EQ(handled.error().message(), std::string(join_refused_prefix) + item.reason);
        EXPECT_EQ(host->pending(), 0u);
        // The refusal goes out on a task of its own.
        ASSERT_TRUE(local->wait_for_links(2));
        EXPECT_EQ(local->last_end_of(guest->id(), protocol::WireMessageKind::JoinDecision), "ok");
        EXPECT_TRUE(guest->notified("notification Connection request denied: " + item.reason));
        EXPECT_FALSE(guest->group());
    }
}

// A requester's names come from a stranger: its request is kept, noticed and approved under
// the names' local rules, a blank name as the requester's short id.
TEST(JoinLink, ARequestersNamesAreHeldCleanedAndCut)
{
    struct Case {
        const char* reason;
        std::string sent;
        std::string kept; // "<short id>": the requester's first eight id characters
    };
    const Case cases[] = {
        { "ten thousand characters", std::string(10'000, 'n'), std::string(48, 'n') },
        { "blank", " \t\n ", "<short id>" },
        { "a line break inside", "Guest\nlaptop", "Guest laptop" },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.reason);
        auto local = std::make_shared<JoinNet>();
        auto host = local->add_node();
        auto guest = local->add_node();
        model::JoinRequest request;
        request.id = "named";
        request.fromDevice = core::device_identity(*guest->core);
        request.fromDevice.name = item.sent;
        request.requestedGroupName = item.sent;
        request.receivedAt = wall_now();
        request.expiresAt = date_time_after(request.receivedAt, std::chrono::seconds(60));
        auto handled = guest->run(local->deliver(guest->core, host->core,
            protocol::WireMessage { protocol::JoinRequestMessage { request, guest->core->tcp_port(), 0 } }));
        ASSERT_TRUE(handled) << handled.error().message();
        const std::string kept = item.kept == "<short id>" ? guest->id().substr(0, 8) : item.kept;
        auto pending = host->core->joins().incoming().copy();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending.begin()->second.request.fromDevice.name, kept);
        EXPECT_EQ(
            pending.begin()->second.request.requestedGroupName, item.kept == "<short id>" ? "" : item.kept);
        EXPECT_TRUE(host->notified("notification Velmora connection request: " + kept
            + " wants to connect. Approve or deny from the popup."));
        const auto snapshot = build_snapshot(*host->core);
        ASSERT_EQ(snapshot.pendingRequests.size(), 1u);
        EXPECT_EQ(snapshot.pendingRequests[0].fromDevice.name, kept);
    }
}

TEST_F(JoinFlow, AdmissionChecksGiveTheirTexts)
{
    auto other = net->add_node();
    auto request_from = [&](JoinNode& node, std::optional<std::string> group_id) {
        model::JoinRequest request;
        request.id = "r-" + node.id();
        request.fromDevice = core::device_identity(*node.core);
        request.requestedGroupId = std::move(group_id);
        request.receivedAt = wall_now();
        request.expiresAt = date_time_after(request.receivedAt, std::chrono::seconds(60));
        return request;
    };
    auto text_of
        = [](const Result<void>& result) { return result ? std::string("ok") : result.error().message(); };
    LanPeer record;

    // No group here.
    EXPECT_EQ(text_of(accept_join_request(*approver->core, request_from(*requester, "g"), record)),
        requested_group_unavailable_text);
    EXPECT_EQ(
        text_of(accept_join_request(*approver->core, request_from(*requester, std::nullopt), record)), "ok");
    auto bad = request_from(*other, std::nullopt);
    bad.fromDevice.id = std::string(24, '0');
    EXPECT_EQ(text_of(accept_join_request(*approver->core, bad, record)), request_invalid_identity_text);

    // In a group.
    auto group = testing::make_group({ approver.get() });
    EXPECT_EQ(text_of(accept_join_request(*approver->core, request_from(*other, std::nullopt), record)),
        requester_must_join_current_text);
    EXPECT_EQ(text_of(accept_join_request(*approver->core, request_from(*other, "elsewhere"), record)),
        requested_group_mismatch_text);
    EXPECT_EQ(text_of(accept_join_request(*approver->core, request_from(*other, group.id), record)), "ok");
    approver->harness.flags->set_permissions_complete(false);
    EXPECT_EQ(text_of(accept_join_request(*approver->core, request_from(*other, group.id), record)),
        "Complete system permissions before using Velmora");
}

TEST(JoinEligibility, MembersAndRemovedKeys)
{
    model::GroupState group;
    for (int i = 0; i < 64; ++i) {
        model::GroupMember member;
        member.id = "m" + std::to_string(i);
        member.publicKey = "k" + std::to_string(i);
        group.members.push_back(member);
    }
    group.removed.push_back({ "gone", 1 });
    auto request_for = [](std::string id, std::string key) {
        model::JoinRequest request;
        request.fromDevice.id = std::move(id);
        request.fromDevice.publicKey = std::move(key);
        return request;
    };
    EXPECT_TRUE(check_join_eligibility(std::nullopt, request_for("x", "gone")));
    EXPECT_TRUE(check_join_eligibility(group, request_for("m3", "k3")))
        << "a member of a full group may ask again";
    EXPECT_EQ(check_join_eligibility(group, request_for("new", "k")).error().message(),
        "This group already has the maximum of 64 computers.");
    EXPECT_EQ(
        check_join_eligibility(group, request_for("m3", "gone")).error().message(), requester_removed_text);
    group.members.pop_back();
    EXPECT_TRUE(check_join_eligibility(group, request_for("new", "k")));
}

model::DateTime at(std::int64_t seconds, std::uint32_t nanoseconds = 0)
{
    return model::DateTime { seconds, nanoseconds };
}

PendingJoinRequest pending_from(std::string id, std::string device, model::DateTime expires)
{
    PendingJoinRequest entry;
    entry.request.id = std::move(id);
    entry.request.fromDevice.id = std::move(device);
    entry.request.expiresAt = expires;
    return entry;
}

TEST(PendingJoinTable, ExpiryTimesAndTheLimitOfEight)
{
    const JoinLimits limits;
    const auto now = at(1000);
    TextMap<PendingJoinRequest> table;
    ASSERT_TRUE(admit_pending_request(table, pending_from("far", "d-far", at(1600)), now, limits));
    EXPECT_EQ(table.at("far").request.expiresAt, at(1060)) << "cut to the approver's time plus 60 s";
    EXPECT_EQ(table.at("far").request.receivedAt, now);
    ASSERT_TRUE(admit_pending_request(table, pending_from("near", "d-near", at(1020)), now, limits));
    EXPECT_EQ(table.at("near").request.expiresAt, at(1020));
    EXPECT_EQ(admit_pending_request(table, pending_from("now", "d-now", now), now, limits).error().message(),
        request_already_expired_text);

    table.clear();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(admit_pending_request(table,
            pending_from("r" + std::to_string(i), "d" + std::to_string(i), at(1030 + i)), now, limits));
    EXPECT_EQ(
        admit_pending_request(table, pending_from("ninth", "d9", at(1050)), now, limits).error().message(),
        too_many_requests_text);
    EXPECT_EQ(table.size(), 8u);
    // The same computer again replaces its entry even in a full table.
    ASSERT_TRUE(admit_pending_request(table, pending_from("r3-again", "d3", at(1050)), now, limits));
    EXPECT_FALSE(table.contains("r3"));
    // Once one entry has expired the ninth computer gets in, and the caller learns which one
    // went, to tell the user.
    const auto admitted
        = admit_pending_request(table, pending_from("ninth", "d9", at(1050)), at(1030), limits);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(*admitted, std::vector<std::string> { "r0" });
    EXPECT_FALSE(table.contains("r0"));
    EXPECT_EQ(table.size(), 8u);
}

OutgoingJoin outgoing_to(std::string key, model::DateTime expires)
{
    return OutgoingJoin { "approver", std::move(key), std::nullopt, expires };
}

TEST(OutgoingJoinTable, EvictionMatchingAndLateness)
{
    TextMap<OutgoingJoin> table;
    for (int i = 0; i < 8; ++i)
        insert_outgoing_join(table, "r" + std::to_string(i), outgoing_to("k", at(1100 - i)), at(1000), 8);
    insert_outgoing_join(table, "ninth", outgoing_to("k", at(1200)), at(1000), 8);
    EXPECT_EQ(table.size(), 8u);
    EXPECT_FALSE(table.contains("r7")) << "the earliest expiry goes";
    EXPECT_EQ(
        take_outgoing_join(table, "r7", "k", at(1000)).error().message(), decision_unknown_request_text);

    EXPECT_EQ(
        take_outgoing_join(table, "r0", "other", at(1000)).error().message(), decision_other_computer_text);
    EXPECT_TRUE(table.contains("r0")) << "a decision over another key leaves the entry";
    EXPECT_TRUE(take_outgoing_join(table, "r0", "k", at(1099, 999'999'999)));
    EXPECT_EQ(take_outgoing_join(table, "r1", "k", at(1099)).error().message(), decision_late_text);
    EXPECT_FALSE(table.contains("r1"));

    insert_outgoing_join(table, "fresh", outgoing_to("k", at(2100)), at(2000), 8);
    EXPECT_EQ(table.size(), 1u) << "expired entries are pruned first";
}

TEST_F(JoinFlow, AnswerAtTheExpiryInstantButNotAfter)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    const auto expires = approver->core->joins().incoming().copy().at(request_id).request.expiresAt;
    auto late = approver->run(respond_to_join_at(
        *approver->core, request_id, false, model::DateTime { expires.seconds, expires.nanoseconds + 1 }));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), request_expired_text);
    EXPECT_EQ(approver->pending(), 0u);

    const std::string again = ask(*requester, *approver);
    const auto second = approver->core->joins().incoming().copy().at(again).request.expiresAt;
    EXPECT_TRUE(approver->run(respond_to_join_at(*approver->core, again, true, second)));
    EXPECT_TRUE(requester->group());
}

TEST_F(JoinFlow, MemberLimitOfSixtyFour)
{
    auto group = testing::make_group({ approver.get() });
    auto fill_to = [&](std::size_t count) {
        approver->core->modify_persisted([&](model::PersistedState& state) {
            auto& members = state.group->state.members;
            members.resize(1);
            while (members.size() < count) {
                auto keys = model::generate_device_keypair();
                model::GroupMember member;
                member.publicKey = model::public_key_text(keys->public_key);
                member.id = model::device_id_from_public_key(keys->public_key);
                member.name = "filler";
                members.push_back(member);
            }
            state.group->state.layout.resize(1);
        });
    };
    requester->hear(*approver, group.id, group.name);

    fill_to(64);
    std::string request_id = ask(*requester, *approver, group.id);
    // The link refuses a full group before it is queued.
    EXPECT_TRUE(request_id.empty());
    ASSERT_TRUE(net->wait_for_links(2));

    fill_to(63);
    // The refusal left the approver's record without its group.
    requester->hear(*approver, group.id, group.name);
    request_id = ask(*requester, *approver, group.id);
    ASSERT_FALSE(request_id.empty());
    fill_to(64);
    auto refused = approver->run(respond_to_join(*approver->core, request_id, true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), group_full_text(64));
    EXPECT_EQ(approver->pending(), 0u);

    fill_to(63);
    request_id = ask(*requester, *approver, group.id);
    ASSERT_FALSE(request_id.empty());
    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, true)));
    EXPECT_EQ(approver->group()->members.size(), 64u);
}

TEST_F(JoinFlow, DecisionOverAnotherKeyLeavesTheRequestOpen)
{
    auto stranger = net->add_node();
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    protocol::JoinDecisionMessage forged;
    forged.request_id = request_id;
    forged.approved = false;
    forged.reason = "forged";
    forged.sender = core::device_identity(*stranger->core);
    auto handled
        = stranger->run(net->deliver(stranger->core, requester->core, protocol::WireMessage { forged }));
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error().message(), decision_other_computer_text);
    EXPECT_EQ(requester->outgoing(), 1u);
    EXPECT_FALSE(requester->notified("notification Connection request denied: forged"));

    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, true)));
    EXPECT_TRUE(requester->group());
}

TEST_F(JoinFlow, RefusalCarryingAPackageNeverJoins)
{
    auto group = testing::make_group({ approver.get() });
    requester->hear(*approver, group.id, group.name);
    const std::string request_id = ask(*requester, *approver, group.id);
    // A package that would pass every check of an approval.
    auto package = group_package(*approver->core);
    package->group.members.push_back(member_from_identity(core::device_identity(*requester->core)));
    protocol::JoinDecisionMessage refusal;
    refusal.request_id = request_id;
    refusal.approved = false;
    refusal.package = package;
    refusal.sender = core::device_identity(*approver->core);
    refusal.reply_tcp_port = approver->core->tcp_port();
    ASSERT_TRUE(
        approver->run(net->deliver(approver->core, requester->core, protocol::WireMessage { refusal })));
    EXPECT_FALSE(requester->group());
    EXPECT_EQ(requester->outgoing(), 0u);
    EXPECT_TRUE(requester->notified("notification Connection request denied: The request was denied"));
    auto record = requester->core->lan_peers().find(approver->id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->group_id, group.id) << "the package fills only the approver's record";
    EXPECT_EQ(record->group_count, 2u);
}

TEST_F(JoinFlow, ApprovalWithoutPackageAndDecisionAfterJoining)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    protocol::JoinDecisionMessage empty;
    empty.request_id = request_id;
    empty.approved = true;
    empty.sender = core::device_identity(*approver->core);
    auto handled
        = approver->run(net->deliver(approver->core, requester->core, protocol::WireMessage { empty }));
    EXPECT_EQ(handled.error().message(), approval_without_group_text);
    EXPECT_EQ(requester->outgoing(), 1u);

    testing::make_group({ requester.get() }, "own-group");
    auto late = approver->run(respond_to_join(*approver->core, request_id, true));
    ASSERT_TRUE(late) << "the approver delivered its decision";
    EXPECT_EQ(net->last_end_of(requester->id(), protocol::WireMessageKind::JoinDecision),
        decision_after_joining_text);
    EXPECT_EQ(requester->group()->id, "own-group");
}

TEST_F(JoinFlow, AnsweringAgainAfterAFailedDeliveryDeliversTheGroup)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    net->set_unreachable(*requester, true);
    auto failed = approver->run(respond_to_join(*approver->core, request_id, true));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "could not connect to the computer");
    auto formed = approver->group();
    ASSERT_TRUE(formed);
    EXPECT_EQ(formed->members.size(), 2u) << "the member is saved before the delivery";
    EXPECT_EQ(approver->pending(), 1u);
    EXPECT_TRUE(approver->notified(approval_opened));
    EXPECT_FALSE(requester->group());

    net->set_unreachable(*requester, false);
    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, request_id, true)));
    EXPECT_EQ(approver->group()->revision, formed->revision) << "nothing changes on the second answer";
    EXPECT_TRUE(approver->core->group().lock()->needsGroupName)
        << "the formed group still waits for its name";
    EXPECT_TRUE(approver->notified("bring_main_window_to_front"));
    EXPECT_EQ(approver->pending(), 0u);
    ASSERT_TRUE(requester->group());
    EXPECT_EQ(requester->group()->id, formed->id);
}

TEST_F(JoinFlow, RequestJoinChecksThePeer)
{
    auto text_of = [&](std::string peer, std::optional<std::string> group) {
        auto result = requester->run(request_join(*requester->core, std::move(peer), std::move(group)));
        return result ? std::string("ok") : result.error().message();
    };
    EXPECT_EQ(text_of("unknown", std::nullopt), peer_unavailable_text);
    requester->hear(*approver, "g", "Desk");
    EXPECT_EQ(text_of(approver->id(), std::nullopt), choose_advertised_group_text);
    EXPECT_EQ(text_of(approver->id(), "other"), group_not_advertised_text);
    requester->hear(*approver);
    EXPECT_EQ(text_of(approver->id(), "g"), group_not_advertised_text);
    net->set_unreachable(*approver, true);
    const std::string before = requester->id();
    EXPECT_EQ(text_of(approver->id(), std::nullopt), "could not connect to the computer");
    EXPECT_EQ(requester->outgoing(), 0u);
    EXPECT_NE(requester->id(), before) << "the new identity stays after a failed delivery";
    testing::make_group({ requester.get() });
    EXPECT_EQ(text_of(approver->id(), std::nullopt), in_group_already_text);
}

// Nobody answers: at its time the request leaves both tables and both ends are told; before it,
// or once answered, nothing happens.
TEST_F(JoinFlow, AnUnansweredRequestTellsBothEndsWhenItExpires)
{
    auto later = net->add_node();
    requester->hear(*approver);
    later->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    ASSERT_FALSE(request_id.empty());
    const std::string second_id = ask(*later, *approver);
    ASSERT_FALSE(second_id.empty());
    const model::DateTime expires
        = approver->core->joins().incoming().copy().at(request_id).request.expiresAt;
    const model::DateTime before = { expires.seconds - 1, expires.nanoseconds };
    const std::string expired_notice = "notification Velmora connection request: This request has expired";

    EXPECT_FALSE(expire_pending_request(*approver->core, request_id, before)) << "still in time";
    EXPECT_FALSE(expire_outgoing_join(*requester->core, requester_request_id(), before)) << "still in time";
    EXPECT_EQ(approver->pending(), 2u);
    EXPECT_EQ(requester->outgoing(), 1u);

    EXPECT_TRUE(expire_pending_request(*approver->core, request_id, expires));
    EXPECT_EQ(approver->pending(), 1u);
    EXPECT_TRUE(approver->notified("close_approval_window"));
    EXPECT_TRUE(approver->notified(expired_notice));
    EXPECT_FALSE(expire_pending_request(*approver->core, request_id, expires)) << "told once";

    const std::string outgoing_id = requester_request_id();
    EXPECT_TRUE(expire_outgoing_join(*requester->core, outgoing_id, expires));
    EXPECT_EQ(requester->outgoing(), 0u);
    EXPECT_TRUE(requester->notified(expired_notice));
    EXPECT_EQ(requester->core->leases().runtime().read()->last_error,
        std::optional<std::string>("This request has expired"));
    EXPECT_FALSE(expire_outgoing_join(*requester->core, outgoing_id, expires)) << "told once";

    // An answered request is gone before its time comes.
    ASSERT_TRUE(approver->run(respond_to_join(*approver->core, second_id, false)));
    EXPECT_FALSE(expire_pending_request(*approver->core, second_id, { expires.seconds + 60, 0 }));

    // The next request clears the old notice.
    requester->hear(*approver);
    ask(*requester, *approver);
    EXPECT_EQ(requester->core->leases().runtime().read()->last_error, std::nullopt);
}

// A snapshot built after the request's time and before its watch wakes takes the request out;
// the user is still told, once.
TEST_F(JoinFlow, ARequestThatASnapshotPrunesIsStillAnnounced)
{
    requester->hear(*approver);
    const std::string request_id = ask(*requester, *approver);
    ASSERT_FALSE(request_id.empty());
    approver->core->joins().incoming().with([&](TextMap<PendingJoinRequest>& table) {
        table.at(request_id).request.expiresAt = model::DateTime { 1, 0 };
    });
    const std::string expired_notice = "notification Velmora connection request: This request has expired";

    const auto snapshot = build_snapshot(*approver->core);
    EXPECT_TRUE(snapshot.pendingRequests.empty());
    EXPECT_EQ(approver->pending(), 0u);
    EXPECT_TRUE(approver->notified("close_approval_window"));
    EXPECT_TRUE(approver->notified(expired_notice));
    EXPECT_FALSE(expire_pending_request(*approver->core, request_id, model::DateTime { 2, 0 }))
        << "the watch finds it gone and says nothing more";
}

TEST(JoinExpiry, TimeUntilRoundsUpAndStopsAtZero)
{
    EXPECT_EQ(time_until({ 100, 0 }, { 40, 0 }), std::chrono::seconds(60));
    EXPECT_EQ(time_until({ 100, 500'000 }, { 100, 0 }), std::chrono::milliseconds(1));
    EXPECT_EQ(time_until({ 100, 0 }, { 99, 999'000'000 }), std::chrono::milliseconds(1));
    EXPECT_EQ(time_until({ 100, 0 }, { 100, 0 }), std::chrono::milliseconds(0));
    EXPECT_EQ(time_until({ 100, 0 }, { 160, 0 }), std::chrono::milliseconds(0));
}

} // namespace
} // namespace velmora::core
