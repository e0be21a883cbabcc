// The viewer's request for a remote view between loopback nodes: the gate and its skip line,
// the video path probe's failures, and the proposal that ends in a lease on every member.

#include "base/log_capture.hpp"
#include "base/uuid.hpp"
#include "network/remote_view_request.hpp"
#include "network/support/group_nodes.hpp"

#include <gtest/gtest.h>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;

using protocol::WireMessageKind;
using testing::eventually;
using testing::GroupNode;
using testing::held_lease;
using testing::held_lease_id;

class RemoteViewRequest : public ::testing::Test, protected testing::GroupOfThree {
protected:
    void propose(GroupNode& viewer, const std::string& target)
    {
        viewer.node.run(propose_remote_view(viewer.node.core, viewer.node.context, target));
    }
};

TEST_F(RemoteViewRequest, GateSkipsBeforeAnyLinkIsOpened)
{
    CapturedLog log("debug");
    third->core().modify_persisted(
        [](model::PersistedState& state) { state.settings.remoteViewEnabled = false; });
    propose(*third, second->id());
    EXPECT_TRUE(
        log.contains("remote view proposal skipped: enabled=true, viewer_opt_in=false, local_target=false"));
    third->core().modify_persisted(
        [](model::PersistedState& state) { state.settings.remoteViewEnabled = true; });

    propose(*third, third->id());
    EXPECT_TRUE(
        log.contains("remote view proposal skipped: enabled=true, viewer_opt_in=true, local_target=true"));

    // Reachable only through the relay, while the group sends no video over the Internet.
    third->core().modify_persisted([](model::PersistedState& state) {
        state.group->state.internet = model::GroupInternetPolicy { true, false, 1, "" };
    });
    third->node.forget_lan_contact(second->node);
    third->node.see_on_relay(second->node);
    propose(*third, second->id());
    EXPECT_TRUE(
        log.contains("remote view proposal skipped: enabled=true, viewer_opt_in=true, local_target=false"));

    EXPECT_EQ(second->messages->count(WireMessageKind::VideoPathProbe), 0u);
    EXPECT_EQ(third->messages->count(WireMessageKind::VideoPathProbe), 0u);
}

TEST_F(RemoteViewRequest, ProbeFailuresEndTheRequest)
{
    third->node.context->config.remote_view.probe_answer_timeout = std::chrono::milliseconds(200);
    using Takeover = testing::MessageLog::Takeover;
    struct Case {
        const char* name;
        Takeover answer;
        const char* text;
    };
    const std::vector<Case> cases {
        { "no answer",
            [](secure::SecureLink&, protocol::WireMessage) -> async::Task<Result<void>> {
                co_await async::sleep_for(std::chrono::seconds(2));
                co_return Result<void> {};
            },
            "remote view path is unavailable: screen-sharing computer did not allow the video path" },
        { "closed",
            [](secure::SecureLink&, protocol::WireMessage) -> async::Task<Result<void>> {
                co_return fail("the test closes the link");
            },
            "remote view path is unavailable: screen-sharing computer closed before allowing the video "
            "path" },
        { "another probe id",
            [](secure::SecureLink& link, protocol::WireMessage) -> async::Task<Result<void>> {
                const protocol::WireMessage ready { protocol::VideoPathReadyMessage { "not-the-probe" } };
                co_return co_await secure::send_secure_message(link, ready);
            },
            "remote view path is unavailable: screen-sharing computer returned an invalid video probe" },
        { "a different message",
            [](secure::SecureLink& link, protocol::WireMessage) -> async::Task<Result<void>> {
                const protocol::WireMessage pong { protocol::PongMessage {} };
                co_return co_await secure::send_secure_message(link, pong);
            },
            "remote view path is unavailable: screen-sharing computer returned an invalid video probe" },
    };
    for (const Case& item : cases) {
        CapturedLog log("debug");
        second->messages->take = item.answer;
        propose(*third, second->id());
        EXPECT_TRUE(log.contains(item.text)) << item.name;
        EXPECT_FALSE(log.contains("forwarding remote view proposal")) << item.name;
    }
    second->messages->take = nullptr;
    EXPECT_EQ(coordinator->messages->count(WireMessageKind::LeaseProposal), 0u);
    for (GroupNode* node : { &a, &b, &c })
        EXPECT_EQ(held_lease_id(*node), std::nullopt);
}

TEST_F(RemoteViewRequest, ProposalGoesToTheCoordinatorAndTheLeaseFollows)
{
    CapturedLog log("debug");
    propose(*third, second->id());
    EXPECT_TRUE(log.contains("forwarding remote view proposal to coordinator " + coordinator->id()));
    ASSERT_TRUE(eventually(
        [&] { return held_lease(*third) && held_lease(*second) && held_lease(*coordinator); }, 10s));
    auto lease = *held_lease(*second);
    EXPECT_TRUE(parse_uuid(lease.id)) << lease.id;
    EXPECT_EQ(lease.viewerDeviceId, third->id());
    EXPECT_EQ(lease.targetDeviceId, second->id());
    EXPECT_EQ(held_lease_id(*third), lease.id);
    EXPECT_EQ(coordinator->messages->count(WireMessageKind::LeaseProposal), 1u);
    EXPECT_TRUE(eventually(
        [&] {
            auto calls = third->node.harness.recording.log->calls();
            return std::ranges::find(calls, "run_remote_view_stream " + lease.id) != calls.end();
        },
        10s))
        << "the viewer starts its stream";
}

TEST_F(RemoteViewRequest, CoordinatorAsViewerGrantsLocally)
{
    CapturedLog log("debug");
    propose(*coordinator, third->id());
    EXPECT_TRUE(log.contains("granting remote view locally as coordinator " + coordinator->id()));
    ASSERT_TRUE(eventually(
        [&] { return held_lease(*second) && held_lease(*third) && held_lease(*coordinator); }, 10s));
    for (GroupNode* node : { &a, &b, &c })
        EXPECT_EQ(node->messages->count(WireMessageKind::LeaseProposal), 0u);
    EXPECT_EQ(coordinator->sends->count("fan_out_message LeaseGranted"), 1u);
}

} // namespace
} // namespace velmora::network
