// The views services reach the core through, over a handle whose core never came or has gone:
// a service may outlive its core for a moment (a worker's last pass), and then each read answers
// as for an exiting core and each act does nothing.

#include "core/discovery_view.hpp"
#include "core/heartbeat_view.hpp"
#include "core/relay_view.hpp"
#include "core/support/core_harness.hpp"
#include "core/video_view.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velmora::core {
namespace {

struct Handles {
    std::shared_ptr<CoreHandle> never_filled = std::make_shared<CoreHandle>();
    std::shared_ptr<CoreHandle> ended;
};

// A handle to a core that was started, shut down and let go.
std::shared_ptr<CoreHandle> handle_of_ended_core()
{
    velmora::testing::CoreHarness harness;
    auto started = harness.start();
    EXPECT_TRUE(started) << (started ? "" : started.error().chain_text());
    auto handle = std::make_shared<CoreHandle>(started->core);
    started->core->shutdown();
    started->core.reset();
    return handle;
}

TEST(ServiceViews, WithoutTheirCoreTheyAnswerAsForAnExitingCoreAndDoNothing)
{
    struct Case {
        const char* why;
        std::function<void(std::shared_ptr<const CoreHandle>)> check;
    };
    const std::vector<Case> cases {
        { "discovery reads",
            [](auto handle) {
                auto view = make_discovery_view(handle);
                EXPECT_TRUE(view->exiting());
                EXPECT_EQ(view->local_service().tcp_port, 0);
                EXPECT_FALSE(view->local_service().group);
                EXPECT_EQ(view->clock(), nullptr);
                EXPECT_FALSE(view->clear_last_error_with_prefix(""));
            } },
        { "discovery acts and starts",
            [](auto handle) {
                auto view = make_discovery_view(handle);
                view->observe_lan_peer(LanPeer {});
                view->observe_withdrawal("someone");
                view->set_last_error("gone");
                view->mark_discovery_active();
                bool ran = false;
                view->post([&] { ran = true; });
                EXPECT_FALSE(ran);
                EXPECT_FALSE(view->start_thread("nothing", [&] { ran = true; }));
                EXPECT_FALSE(view->spawn([]() -> async::Task<void> { co_return; }, "nothing"));
                EXPECT_FALSE(view->start_peer_prune());
                EXPECT_FALSE(ran);
            } },
        { "relay reads",
            [](auto handle) {
                auto view = make_relay_view(handle);
                EXPECT_TRUE(view->exiting());
                EXPECT_FALSE(view->group_policy().fallback_enabled);
                EXPECT_FALSE(view->group_policy().group_secret);
                EXPECT_FALSE(view->relay_hold());
                EXPECT_TRUE(view->group_secret_text().view().empty());
                EXPECT_TRUE(view->own_public_key().empty());
                EXPECT_FALSE(view->identity_and_static_key().static_key);
                EXPECT_TRUE(view->relay_peer_keys().empty());
                EXPECT_FALSE(view->is_lan_reachable("someone"));
                EXPECT_EQ(view->relay_shared(), nullptr);
            } },
        { "relay acts",
            [](auto handle) {
                auto view = make_relay_view(handle);
                view->set_relay_status(model::RelayStatus::Connected, std::nullopt);
                view->emit_snapshot();
                view->wake_lan_presence();
                EXPECT_FALSE(view->spawn([]() -> async::Task<void> { co_return; }(), "nothing"));
            } },
        { "video reads and acts",
            [](auto handle) {
                auto view = make_video_view(handle);
                EXPECT_TRUE(view->exiting());
                EXPECT_FALSE(view->holds_lease("lease-1", LeaseHold::Granted));
                EXPECT_FALSE(view->internet_video_allowed());
                EXPECT_EQ(view->count_frame_sent(), 0u);
                EXPECT_FALSE(view->deliver_video_frame("someone", protocol::VideoFrameMessage {}));
                view->set_active_stream("lease-1");
                view->end_active_stream("lease-1");
                view->set_last_error("gone");
            } },
        { "heartbeat reads",
            [](auto handle) {
                auto view = make_heartbeat_view(handle);
                EXPECT_TRUE(view->exiting());
                EXPECT_FALSE(view->is_listed_member("someone"));
                EXPECT_TRUE(view->member_lan_candidates("someone").empty());
                EXPECT_FALSE(view->internet_fallback());
                EXPECT_TRUE(view->lan_peers().empty());
                EXPECT_FALSE(view->lan_reachable("someone"));
                EXPECT_FALSE(view->static_key());
                EXPECT_TRUE(view->own_displays().empty());
                EXPECT_FALSE(view->sharing_paused());
                EXPECT_TRUE(view->sharing_counts_as_paused());
                EXPECT_FALSE(view->relay_connected());
                EXPECT_TRUE(view->relay_online().empty());
                EXPECT_FALSE(view->on_relay("someone"));
            } },
        { "heartbeat acts",
            [](auto handle) {
                auto view = make_heartbeat_view(handle);
                EXPECT_FALSE(view->record_lan_answer("someone", LanAddress {}, 1));
                view->record_member_word("someone", true, {});
                view->refresh_probe_latency("someone", 1);
                EXPECT_EQ(view->record_lost_contact("someone"), LostContact::AfterLapse);
                view->record_lan_failure("someone");
                view->end_lan_contact("someone");
                view->refresh_own_displays({});
                view->emit_snapshot();
                EXPECT_FALSE(view->spawn([]() -> async::Task<void> { co_return; }(), "nothing"));
            } },
    };
    Handles handles;
    handles.ended = handle_of_ended_core();
    for (const auto& [name, handle] : { std::pair { "a core that never came", handles.never_filled },
             std::pair { "a core that has ended", handles.ended } }) {
        SCOPED_TRACE(name);
        ASSERT_EQ(handle->lock(), nullptr);
        for (const Case& row : cases) {
            SCOPED_TRACE(row.why);
            row.check(handle);
        }
    }
}

} // namespace
} // namespace velmora::core
