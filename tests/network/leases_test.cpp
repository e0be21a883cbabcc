// Remote-view leases between three loopback nodes: the coordinator rule, grants replacing the
// lease everywhere, who may revoke, the lease messages' checks, and the outbound stream that a
// matching stream request turns its link into.

#include "base/log_capture.hpp"
#include "core/lease_end.hpp"
#include "core/video_leases.hpp"
#include "core/video_link_messages.hpp"
#include "network/member_links.hpp"
#include "network/support/group_nodes.hpp"
#include "network/support/synthetic_video_port.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;

using protocol::WireMessageKind;
using testing::eventually;
using testing::GroupNode;
using testing::held_lease;
using testing::held_lease_id;

class Leases : public ::testing::Test, protected testing::GroupOfThree {
protected:
    // Every node holds the lease `id` (or none for nullopt).
    bool all_hold(const std::optional<std::string>& id)
    {
        return eventually(
            [&] { return held_lease_id(a) == id && held_lease_id(b) == id && held_lease_id(c) == id; }, 10s);
    }
    void grant(std::string id, GroupNode& viewer, GroupNode& target)
    {
        coordinator->node.run(core::grant_video_lease(coordinator->core(), id, viewer.id(), target.id()));
    }
    // One message from `from` to `to` on a fresh control link.
    Result<void> send(GroupNode& from, GroupNode& to, protocol::WireMessage message)
    {
        return from.node.run(from.core().ports().network->send_to_member(to.id(), std::move(message)));
    }
};

TEST_F(Leases, CoordinatorIsTheSmallestOnlineId)
{
    for (GroupNode* node : { &a, &b, &c })
        EXPECT_EQ(core::lease_coordinator(node->core()), coordinator->id());
    // Unheard for more than 16 s on the others, the smallest is no longer online there.
    for (GroupNode* node : { second, third })
        node->node.forget_lan_contact(coordinator->node);
    EXPECT_EQ(core::lease_coordinator(second->core()), second->id());
    EXPECT_EQ(core::lease_coordinator(third->core()), second->id());
    EXPECT_EQ(core::lease_coordinator(coordinator->core()), coordinator->id()) << "always online for itself";
    // Present on the relay counts as online too.
    third->node.see_on_relay(coordinator->node);
    EXPECT_EQ(core::lease_coordinator(third->core()), coordinator->id());

    testing::CoreHarness lone;
    auto started = lone.start();
    ASSERT_TRUE(started);
    EXPECT_EQ(core::lease_coordinator(*started->core), std::nullopt) << "no group, no coordinator";
    started->core->shutdown();
}

TEST_F(Leases, GrantReplacesTheOldLeaseEverywhere)
{
    grant("lease-1", *second, *third);
    ASSERT_TRUE(all_hold("lease-1"));
    auto lease = held_lease(*third);
    EXPECT_EQ(lease->viewerDeviceId, second->id());
    EXPECT_EQ(lease->targetName, core::device_identity(third->core()).name);
    EXPECT_TRUE(lease->active);
    EXPECT_TRUE(lease->fullscreen);
    EXPECT_EQ(lease->fps, 0.0);
    EXPECT_EQ(lease->latencyMs, std::nullopt);
    EXPECT_EQ(coordinator->sends->count("fan_out_message LeaseGranted"), 1u);
    // The window is asked for once the lease is held, after its guard is let go.
    const auto viewer_called = [&](std::string_view call) {
        auto calls = second->node.harness.recording.shell->calls();
        return std::ranges::find(calls, call) != calls.end();
    };
    EXPECT_TRUE(eventually([&] { return viewer_called("request_show_pip_window fullscreen"); }, 10s));

    grant("lease-2", *third, *second);
    ASSERT_TRUE(all_hold("lease-2"));
    EXPECT_EQ(held_lease(*coordinator)->viewerDeviceId, third->id());
    // The old viewer is not the new lease's viewer: it closes its window.
    EXPECT_TRUE(eventually(
        [&] { return second->node.harness.recording.shell->calls().back() == "request_close_pip_window"; },
        10s));

    // Anywhere but on the coordinator a grant does nothing.
    second->node.run(core::grant_video_lease(second->core(), "lease-3", second->id(), third->id()));
    EXPECT_EQ(held_lease_id(*second), "lease-2");
    EXPECT_EQ(second->sends->count("fan_out_message LeaseGranted"), 0u);
}

TEST_F(Leases, RevocationOnlyFromViewerTargetOrCoordinator)
{
    CapturedLog log("debug");
    // The coordinator views, `second` is the target, `third` takes no part.
    grant("lease-1", *coordinator, *second);
    ASSERT_TRUE(all_hold("lease-1"));

    // The bystander's end drops only its own copy; the others refuse its LeaseRevoked.
    third->node.run(core::end_video_lease(third->core(), std::string(core::lease_end_sharing_paused)));
    EXPECT_EQ(held_lease_id(*third), std::nullopt);
    ASSERT_TRUE(
        eventually([&] { return log.count_containing("untrusted remote-view revocation") >= 2; }, 10s));
    EXPECT_EQ(held_lease_id(*coordinator), "lease-1");
    EXPECT_EQ(held_lease_id(*second), "lease-1");

    // The viewer naming another lease: accepted by the link, the lease stays.
    const std::size_t revocations = second->messages->count(WireMessageKind::LeaseRevoked);
    ASSERT_TRUE(send(*coordinator, *second, protocol::LeaseRevokedMessage { "other", "x" }));
    EXPECT_TRUE(eventually(
        [&] { return second->messages->count(WireMessageKind::LeaseRevoked) > revocations; }, 10s));
    EXPECT_EQ(log.count_containing("untrusted remote-view revocation"), 2u);

    // The target ends it: accepted by the coordinator.
    second->node.run(core::end_video_lease(second->core(), std::string(core::lease_end_physical_input)));
    EXPECT_TRUE(all_hold(std::nullopt));

    // Nothing held: any revocation is refused, the target's own one at the bystander included.
    ASSERT_TRUE(
        eventually([&] { return log.count_containing("untrusted remote-view revocation") >= 3; }, 10s));
    const std::size_t refused = log.count_containing("untrusted remote-view revocation");
    ASSERT_TRUE(send(*coordinator, *third, protocol::LeaseRevokedMessage { "lease-1", "x" }));
    EXPECT_TRUE(
        eventually([&] { return log.count_containing("untrusted remote-view revocation") > refused; }, 10s));
    // Without a lease, ending one sends nothing.
    EXPECT_TRUE(third->node.run(core::stop_video_lease(third->core())));
    EXPECT_EQ(third->sends->count("fan_out_message LeaseRevoked"), 1u);
}

TEST_F(Leases, LeaseMessagesAreChecked)
{
    CapturedLog log("debug");
    struct Case {
        const char* name;
        GroupNode* from;
        GroupNode* to;
        protocol::WireMessage message;
        const char* refusal;
    };
    model::VideoLease forged { "forged", second->id(), third->id(), "x", true, true, 0.0, std::nullopt };
    const std::vector<Case> cases {
        { "grant from a member that is not the coordinator", second, third, forged,
            "remote-view lease was not issued by the group coordinator" },
        { "proposal for another viewer", second, coordinator,
            protocol::LeaseProposalMessage { "p1", third->id(), second->id(), 0 },
            "untrusted remote-view proposal" },
        { "proposal for a target outside the group", second, coordinator,
            protocol::LeaseProposalMessage { "p2", second->id(), "0123456789abcdef01234567", 0 },
            "untrusted remote-view proposal" },
        { "stream start outside a stream", second, third,
            protocol::VideoStreamStartMessage { "none", second->id() }, "unexpected video stream" },
        { "frame naming another source", second, third,
            protocol::VideoFrameMessage { "none", third->id(), 1, 0, 1, 1, {} },
            "video source did not match secure channel" },
    };
    for (const Case& item : cases) {
        const std::size_t before = log.count_containing(item.refusal);
        ASSERT_TRUE(send(*item.from, *item.to, item.message)) << item.name;
        EXPECT_TRUE(eventually([&] { return log.count_containing(item.refusal) > before; }, 10s))
            << item.name;
    }
    for (GroupNode* node : { &a, &b, &c })
        EXPECT_EQ(held_lease_id(*node), std::nullopt);

    // A sound proposal to a computer that is not the coordinator is dropped without an answer.
    ASSERT_TRUE(send(*second, *third, protocol::LeaseProposalMessage { "p3", second->id(), third->id(), 0 }));
    ASSERT_TRUE(eventually([&] { return third->messages->count(WireMessageKind::LeaseProposal) == 1; }, 10s));
    // And to the coordinator it is granted everywhere.
    ASSERT_TRUE(
        send(*second, *coordinator, protocol::LeaseProposalMessage { "p4", second->id(), third->id(), 0 }));
    EXPECT_TRUE(all_hold("p4"));
}

TEST_F(Leases, MatchingStreamRequestTurnsTheLinkIntoTheStream)
{
    third->core().ports().video = make_synthetic_video_port(
        core::make_video_view(std::make_shared<core::CoreHandle>(third->node.core)),
        { .frame_interval = std::chrono::milliseconds(10) });
    grant("lease-1", *second, *third);
    ASSERT_TRUE(all_hold("lease-1"));

    struct Refused {
        const char* name;
        GroupNode* viewer;
        GroupNode* receiver;
        protocol::VideoStreamRequestMessage request;
    };
    const std::vector<Refused> refused {
        { "another lease", second, third, { "lease-0", third->id() } },
        { "from a member that is not the viewer", coordinator, third, { "lease-1", third->id() } },
        { "a lease another computer streams", second, coordinator, { "lease-1", third->id() } },
    };
    for (const Refused& item : refused) {
        auto link = item.viewer->node.run(connect_member(
            item.viewer->node.core, item.viewer->node.context, item.receiver->id(), LinkPurpose::Video));
        ASSERT_TRUE(link) << item.name;
        ASSERT_TRUE(item.viewer->node.run(
            secure::send_secure_message(*link, protocol::WireMessage { item.request })));
        auto answer = item.viewer->node.run(secure::read_secure_message(*link));
        EXPECT_TRUE(!answer || !*answer) << item.name << ": the link ends without an answer";
    }

    auto link = second->node.run(
        connect_member(second->node.core, second->node.context, third->id(), LinkPurpose::Video));
    ASSERT_TRUE(link);
    ASSERT_TRUE(second->node.run(secure::send_secure_message(
        *link, protocol::WireMessage { protocol::VideoStreamRequestMessage { "lease-1", third->id() } })));
    auto start = second->node.run(secure::read_secure_message(*link));
    ASSERT_TRUE(start && *start);
    EXPECT_EQ(
        **start, (protocol::WireMessage { protocol::VideoStreamStartMessage { "lease-1", third->id() } }));
    std::uint64_t last_frame = 0;
    for (int i = 0; i < 3; ++i) {
        auto frame = second->node.run(secure::read_secure_message(*link));
        ASSERT_TRUE(frame && *frame);
        const auto* video = std::get_if<protocol::VideoFrameMessage>(&**frame);
        ASSERT_NE(video, nullptr) << "only frames follow the start";
        EXPECT_EQ(video->lease_id, "lease-1");
        EXPECT_GT(video->frame_id, last_frame);
        last_frame = video->frame_id;
        // The viewer takes the frame as from the lease's target.
        EXPECT_TRUE(core::deliver_video_frame(second->core(), third->id(), *video));
    }
    EXPECT_EQ(second->core().counters().video_frames_received.load(), 3u);
    EXPECT_GT(held_lease(*second)->fps, 0.0);

    // The lease ends: the stream stops and the link closes without an error.
    coordinator->node.run(core::end_video_lease(coordinator->core(), "ended by the coordinator"));
    for (;;) {
        auto next = second->node.run(secure::read_secure_message(*link));
        ASSERT_TRUE(next) << next.error().chain_text();
        if (!*next) break;
        ASSERT_TRUE(std::holds_alternative<protocol::VideoFrameMessage>(**next));
    }
    EXPECT_GE(third->core().counters().video_frames_sent.load(), 3u);
}

TEST_F(Leases, StreamRequestThatDoesNotMatchEndsItsLink)
{
    CapturedLog log("debug");
    grant("lease-1", *second, *third);
    ASSERT_TRUE(all_hold("lease-1"));
    auto link = second->node.run(
        connect_member(second->node.core, second->node.context, third->id(), LinkPurpose::Video));
    ASSERT_TRUE(link);
    ASSERT_TRUE(second->node.run(secure::send_secure_message(
        *link, protocol::WireMessage { protocol::VideoStreamRequestMessage { "lease-0", third->id() } })));
    auto answer = second->node.run(secure::read_secure_message(*link));
    EXPECT_TRUE(!answer || !*answer);
    EXPECT_TRUE(eventually([&] { return log.contains("unexpected video stream request"); }, 10s));
}

TEST(LeasesOverRelay, ProbeOverTheRelayWithoutInternetVideoEndsTheLink)
{
    CapturedLog log("debug");
    auto relay = std::make_shared<testing::FakeRelay>();
    GroupNode viewer { relay }, target { relay };
    testing::form_test_group({ &viewer, &target }, { .fallback = true, .video = false });
    viewer.node.see_on_relay(target.node);
    auto link = viewer.node.run(
        open_relay_member_link(viewer.node.core, viewer.node.context, target.id(), LinkPurpose::Control));
    ASSERT_TRUE(link) << link.error().chain_text();
    ASSERT_TRUE(viewer.node.run(secure::send_secure_message(
        *link, protocol::WireMessage { protocol::VideoPathProbeMessage { "probe" } })));
    auto answer = viewer.node.run(secure::read_secure_message(*link));
    EXPECT_TRUE(!answer || !*answer);
    EXPECT_TRUE(eventually([&] { return log.contains("video over the Internet is turned off"); }, 10s));

    // The same probe over the LAN is answered.
    auto lan = viewer.node.run(
        connect_member(viewer.node.core, viewer.node.context, target.id(), LinkPurpose::Video));
    ASSERT_TRUE(lan);
    ASSERT_TRUE(viewer.node.run(secure::send_secure_message(
        *lan, protocol::WireMessage { protocol::VideoPathProbeMessage { "probe" } })));
    auto ready = viewer.node.run(secure::read_secure_message(*lan));
    ASSERT_TRUE(ready && *ready);
    EXPECT_EQ(**ready, (protocol::WireMessage { protocol::VideoPathReadyMessage { "probe" } }));
}

} // namespace
} // namespace velmora::network
