// The remote view between two loopback nodes with a granted lease: the streamed computer's
// passes over a scripted screen, the viewer's stream and its frame events, and how each side
// ends; then the viewer's rate and latency arithmetic.

#include "base/log_capture.hpp"
#include "core/lease_end.hpp"
#include "core/video_frame_rate.hpp"
#include "core/video_leases.hpp"
#include "core/video_link_messages.hpp"
#include "jpeg_decode.hpp"
#include "network/member_links.hpp"
#include "network/member_video_link.hpp"
#include "network/support/group_nodes.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/recording_ports.hpp"
#include "video/core_video_port.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::video {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;
using velmora::testing::GroupNode;
using velmora::testing::held_lease_id;

constexpr platform::CaptureDisplay left_display { 1, 0, 0, 48, 32, true };
constexpr platform::CaptureDisplay right_display { 2, 48, 0, 64, 40, false };

platform::RgbaImage picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade)
{
    return { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, shade) };
}

PreviewStreamConfig fast_stream_config()
{
    PreviewStreamConfig config;
    config.realtime_frame_wait = 300ms;
    config.failure_retry = 2ms;
    config.frame_intervals = { 3ms, 3ms, 3ms };
    config.capture.startup_timeout = 2s;
    config.capture.frame_wait = 20ms;
    return config;
}

// The relay path alone, whatever the LAN offers.
VideoLinkOpener relay_opener(std::shared_ptr<const network::NetworkContext> context)
{
    return [context](std::shared_ptr<core::AppCore> core,
               std::string target) -> async::Task<Result<OpenedVideoLink>> {
        VELMORA_CO_TRY_ASSIGN(secure::SecureLink link,
            co_await network::open_relay_member_link(core, context, target, network::LinkPurpose::Video));
        co_return OpenedVideoLink { std::move(link), true };
    };
}

class RemoteView : public ::testing::Test {
protected:
    explicit RemoteView(velmora::testing::InternetPolicy policy = {})
    {
        velmora::testing::form_test_group({ &viewer, &target }, policy);
        screen->set_displays(std::vector<platform::CaptureDisplay> { left_display, right_display });
        screen->set_pointer(model::PixelPoint { 5, 5 });
        screen->set_picture(left_display.id, picture(48, 32, 90));
        screen->set_picture(right_display.id, picture(64, 40, 160));
    }
    ~RemoteView() override
    {
        stop_feeding();
        // The streams end with the lease before the nodes go.
        coordinator().node.run(core::end_video_lease(coordinator().core(), "test over"));
    }

    void use_ports(VideoLinkOpener opener)
    {
        PreviewStreamServices stream { screen, target.node.harness.runtime.blocking_executor(),
            fast_stream_config() };
        for (GroupNode* node : { &viewer, &target }) {
            auto port = std::make_shared<CoreVideoPort>(
                core::make_video_view(std::make_shared<core::CoreHandle>(node->node.core)), stream, opener);
            node->core().ports().video = port;
        }
    }
    GroupNode& coordinator() { return viewer.id() < target.id() ? viewer : target; }
    void grant()
    {
        coordinator().node.run(
            core::grant_video_lease(coordinator().core(), "lease-1", viewer.id(), target.id()));
    }
    std::vector<model::VideoFrameEvent> frame_events()
    {
        std::vector<model::VideoFrameEvent> frames;
        for (const auto& event : viewer.node.harness.recording.shell->events()) {
            if (event.name != model::video_frame_event) continue;
            auto parsed = nlohmann::json::parse(event.payload);
            model::VideoFrameEvent frame;
            frame.leaseId = parsed["leaseId"];
            frame.targetDeviceId = parsed["targetDeviceId"];
            frame.frameId = parsed["frameId"];
            frame.width = parsed["width"];
            frame.height = parsed["height"];
            frame.jpegBase64 = parsed["jpegBase64"];
            frames.push_back(std::move(frame));
        }
        return frames;
    }
    std::optional<std::string> notice(GroupNode& node)
    {
        return node.core().leases().runtime().with_read(
            [](const core::RuntimeState& state) { return state.last_error; });
    }
    // A recorder that keeps delivering, as every backend must: a changing picture of `size`
    // into whichever recorder was made last, bounded in count.
    void feed_recorders(std::function<platform::RgbaImage(std::uint8_t)> make)
    {
        m_feeding = true;
        m_feeder = std::thread([this, make = std::move(make)] {
            for (int i = 0; i < 4000 && m_feeding; ++i) {
                if (auto recorder = screen->last_recorder()) {
                    // Written into pixels the stream handed back when there are some, as a screen
                    // recorder does, while the stream works on the frames it holds.
                    platform::RgbaImage frame = make(std::uint8_t(i));
                    if (auto reused = recorder->take_reused()) {
                        reused->assign(frame.rgba.begin(), frame.rgba.end());
                        frame.rgba = std::move(*reused);
                    }
                    recorder->push_frame(std::move(frame));
                }
                std::this_thread::sleep_for(3ms);
            }
        });
    }
    void stop_feeding()
    {
        m_feeding = false;
        if (m_feeder.joinable()) m_feeder.join();
    }

    std::shared_ptr<velmora::testing::FakeRelay> relay = std::make_shared<velmora::testing::FakeRelay>();
    GroupNode viewer { relay }, target { relay };
    std::shared_ptr<platform::SimScreenCapture> screen = std::make_shared<platform::SimScreenCapture>();
    std::atomic<bool> m_feeding { false };
    std::thread m_feeder;
};

TEST_F(RemoteView, AStillScreenGivesOneFrameAndTheStreamStaysUp)
{
    CapturedLog log("debug");
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(eventually([&] { return frame_events().size() == 1; }, 10s));
    // No recorder frame comes: the pass falls back to one-shot pictures, all the same.
    ASSERT_TRUE(eventually([&] { return screen->capture_count() >= 20; }, 10s));
    EXPECT_TRUE(log.contains("real-time screen capture produced no frame; using compatible capture"));
    const auto frames = frame_events();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].leaseId, "lease-1");
    EXPECT_EQ(frames[0].targetDeviceId, target.id());
    EXPECT_EQ(frames[0].frameId, 1u);
    EXPECT_EQ(frames[0].width, 48u);
    EXPECT_TRUE(base64_standard_decode(frames[0].jpegBase64));
    EXPECT_EQ(target.core().counters().video_frames_sent.load(), 1u);
    EXPECT_EQ(viewer.core().counters().video_frames_received.load(), 1u);
    EXPECT_GT(viewer.core().counters().last_video_frame_at_ms.load(), 0u);
    EXPECT_EQ(held_lease_id(viewer), "lease-1");
    EXPECT_EQ(notice(viewer), std::nullopt);
}

TEST_F(RemoteView, ThePointerMovingToTheOtherDisplaySwitchesTheCapture)
{
    CapturedLog log("info");
    std::atomic<bool> on_right { false };
    feed_recorders(
        [&](std::uint8_t shade) { return on_right ? picture(64, 40, shade) : picture(48, 32, shade); });
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(eventually([&] { return frame_events().size() >= 3; }, 10s));
    auto first_recorder = screen->last_recorder();
    for (const auto& frame : frame_events())
        EXPECT_EQ(frame.width, 48u);

    screen->set_pointer(model::PixelPoint { 60, 5 });
    ASSERT_TRUE(eventually(
        [&] { return log.contains("remote pointer moved to display 2; switching capture from display 1"); },
        10s));
    on_right = true;
    ASSERT_TRUE(
        eventually([&] { return !frame_events().empty() && frame_events().back().width == 64u; }, 10s));
    EXPECT_NE(screen->last_recorder(), first_recorder);
    EXPECT_TRUE(eventually([&] { return first_recorder->stopped(); }, 10s)) << "the old capture stops";
    EXPECT_FALSE(log.contains("using compatible capture"));
    // Frame ids rise by one per frame sent.
    const auto frames = frame_events();
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].frameId, i + 1);
}

// Pictures that change every other delivery, written into the pixels the stream hands back:
// every frame shows one whole picture, and no two frames in a row show the same one.
TEST_F(RemoteView, EveryFrameShowsItsOwnPictureWhileTheStreamReusesItsMemory)
{
    constexpr std::uint8_t shades[] = { 40, 120, 200 };
    feed_recorders([&](std::uint8_t count) { return picture(48, 32, shades[(count / 2) % 3]); });
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(eventually([&] { return frame_events().size() >= 12; }, 10s));
    stop_feeding();
    EXPECT_GT(screen->last_recorder()->reused_count(), 0u) << "no frame went back to the recorder";
    const auto frames = frame_events();
    int previous = -1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(frames[i].frameId, i + 1);
        auto jpeg = base64_standard_decode(frames[i].jpegBase64);
        ASSERT_TRUE(jpeg);
        auto decoded = testing::decode_jpeg(*jpeg);
        ASSERT_TRUE(decoded);
        // Flat pictures: the corners and the centre agree, within what JPEG changes.
        const int shade = decoded->at(24, 16)[0];
        EXPECT_TRUE(std::ranges::any_of(shades, [&](int known) { return std::abs(known - shade) <= 6; }))
            << shade;
        for (const auto& [x, y] : { std::pair { 0, 0 }, std::pair { 47, 31 } })
            EXPECT_LE(std::abs(decoded->at(x, y)[0] - shade), 6);
        EXPECT_GT(std::abs(shade - previous), 6) << "the same picture was sent twice in a row";
        previous = shade;
    }
}

TEST_F(RemoteView, EightFailedCapturesInARowEndTheStreamAndTheViewerSaysSo)
{
    CapturedLog log("debug");
    screen->fail_recorders(Error::from_text("no recorder"), std::nullopt);
    screen->fail_captures(Error::from_text("screen is gone"));
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(
        eventually([&] { return held_lease_id(viewer) == std::nullopt && notice(viewer).has_value(); }, 10s));
    for (int attempt = 1; attempt <= 8; ++attempt) {
        EXPECT_EQ(
            log.count_containing(fmt::format("screen capture attempt {} failed for remote view lease-1: "
                                             "screen capture was denied or unavailable: screen is gone",
                attempt)),
            1u)
            << attempt;
    }
    EXPECT_FALSE(log.contains("screen capture attempt 9"));
    EXPECT_EQ(screen->capture_count(), 8u);
    EXPECT_EQ(notice(viewer), "Remote view stopped: screen-sharing computer closed the video stream");
    EXPECT_TRUE(eventually([&] { return held_lease_id(target) == std::nullopt; }, 10s));
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& message : target.messages->received())
                if (auto* revoked = std::get_if<protocol::LeaseRevokedMessage>(&message))
                    return revoked->reason == core::lease_end_video_ended;
            return false;
        },
        10s));
    EXPECT_TRUE(frame_events().empty());
}

TEST_F(RemoteView, ASuccessBetweenSevenFailuresKeepsTheStreamGoing)
{
    CapturedLog log("debug");
    screen->fail_recorders(Error::from_text("no recorder"), std::nullopt);
    std::deque<bool> script(7, true);
    script.push_back(false);
    script.insert(script.end(), 7, true);
    screen->script_captures(script, Error::from_text("busy"));
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    // After the script every capture succeeds with the same picture.
    ASSERT_TRUE(eventually([&] { return screen->capture_count() >= script.size() + 10; }, 10s));
    EXPECT_EQ(log.count_containing("screen capture attempt 7 failed for remote view lease-1"), 2u);
    EXPECT_FALSE(log.contains("screen capture attempt 8"));
    EXPECT_EQ(frame_events().size(), 1u) << "the success sent the one picture; the rest are the same";
    EXPECT_EQ(held_lease_id(viewer), "lease-1");
    EXPECT_EQ(held_lease_id(target), "lease-1");
    EXPECT_EQ(notice(viewer), std::nullopt);
}

TEST_F(RemoteView, ARevokedLeaseStopsBothEndsWithoutANotice)
{
    CapturedLog log("debug");
    feed_recorders([](std::uint8_t shade) { return picture(48, 32, shade); });
    use_ports(network::member_video_link_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(eventually([&] { return frame_events().size() >= 2; }, 10s));
    coordinator().node.run(core::end_video_lease(coordinator().core(), "ended by the coordinator"));
    // The streamed computer sees the revocation at its next pass, or the viewer, told first,
    // closes the link under it: either way its end of the stream goes.
    EXPECT_TRUE(eventually([&] { return target.node.context->admission->open_links() == 0; }, 10s))
        << "the streamed computer closed the link";
    // The viewer ends quietly when the revocation comes first, or on the closed link after it.
    EXPECT_TRUE(eventually([&] { return log.contains("remote view lease-1 ended"); }, 10s));
    EXPECT_EQ(notice(viewer), std::nullopt);
    EXPECT_EQ(notice(target), std::nullopt);
    EXPECT_FALSE(log.contains("Remote view stopped"));
}

TEST_F(RemoteView, AStreamRequestThatOvertakesItsGrantWaitsForIt)
{
    CapturedLog log("debug");
    feed_recorders([](std::uint8_t shade) { return picture(48, 32, shade); });
    use_ports(network::member_video_link_opener(viewer.node.context));
    // The viewer holds the lease while the grant to the streamed computer is still on its way.
    const model::VideoLease lease { "lease-1", viewer.id(), target.id(), "T", true, true, 0.0, {} };
    core::apply_video_lease(viewer.core(), lease);
    ASSERT_TRUE(eventually(
        [&] { return log.contains("video stream request for lease lease-1 came before its grant"); }, 10s));
    core::apply_video_lease(target.core(), lease);
    ASSERT_TRUE(eventually([&] { return frame_events().size() >= 2; }, 10s));
    EXPECT_EQ(notice(viewer), std::nullopt);
    EXPECT_EQ(held_lease_id(viewer), "lease-1");
    EXPECT_FALSE(log.contains("unexpected video stream request"));
}

// A streamed computer that names another computer as the frames' source.
async::Task<Result<void>> stream_forged_frames(
    std::string claimed, secure::SecureLink& link, model::VideoLease lease)
{
    const protocol::WireMessage frame { protocol::VideoFrameMessage {
        lease.id, claimed, 1, 0, 1, 1, { 0xFF, 0xD8, 0xFF, 0xD9 } } };
    VELMORA_CO_TRY(co_await secure::send_secure_message(link, frame));
    // Holds the link until the viewer closes it.
    [[maybe_unused]] auto closed = co_await secure::read_secure_message(link);
    co_return Result<void> {};
}

std::shared_ptr<core::VideoPort> forging_video_port(std::string claimed)
{
    auto port = std::make_shared<velmora::testing::RecordingVideoPort>();
    port->stream_with([claimed](secure::SecureLink& link, model::VideoLease lease, bool) {
        return stream_forged_frames(claimed, link, std::move(lease));
    });
    return port;
}

TEST_F(RemoteView, AFrameFromAnotherSourceEndsTheStreamAndTheLease)
{
    use_ports(network::member_video_link_opener(viewer.node.context));
    target.core().ports().video = forging_video_port(viewer.id());
    grant();
    ASSERT_TRUE(eventually([&] { return notice(viewer).has_value(); }, 10s));
    EXPECT_EQ(notice(viewer), "Remote view stopped: video source did not match secure channel");
    EXPECT_TRUE(eventually(
        [&] { return held_lease_id(viewer) == std::nullopt && held_lease_id(target) == std::nullopt; }, 10s));
    EXPECT_TRUE(frame_events().empty());
    EXPECT_EQ(viewer.core().counters().video_frames_received.load(), 0u);
}

class RemoteViewOverRelay : public RemoteView {
protected:
    RemoteViewOverRelay()
        : RemoteView({ .fallback = true, .video = true })
    {
        viewer.node.see_on_relay(target.node);
        target.node.see_on_relay(viewer.node);
    }
};

TEST_F(RemoteViewOverRelay, TurningInternetVideoOffEndsTheLeaseWithItsReason)
{
    CapturedLog log("debug");
    feed_recorders([](std::uint8_t shade) { return picture(48, 32, shade); });
    use_ports(relay_opener(viewer.node.context));
    grant();
    ASSERT_TRUE(eventually([&] { return frame_events().size() >= 2; }, 10s));
    EXPECT_EQ(target.core().leases().active_stream(), "lease-1");
    for (GroupNode* node : { &viewer, &target }) {
        node->core().modify_persisted(
            [](model::PersistedState& state) { state.group->state.internet->videoEnabled = false; });
    }
    ASSERT_TRUE(eventually(
        [&] { return held_lease_id(viewer) == std::nullopt && held_lease_id(target) == std::nullopt; }, 10s));
    // Whichever end saw it first ended the lease and told the other.
    EXPECT_TRUE(eventually(
        [&] {
            for (GroupNode* node : { &viewer, &target })
                for (const auto& message : node->messages->received())
                    if (auto* revoked = std::get_if<protocol::LeaseRevokedMessage>(&message))
                        if (revoked->reason == core::lease_end_internet_video_off) return true;
            return false;
        },
        10s))
        << "the reason reaches the other member";
    EXPECT_EQ(notice(viewer), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !target.core().leases().active_stream(); }, 10s));
}

TEST(ViewerMeasures, RateAndLatencyArithmetic)
{
    struct Case {
        const char* name;
        double stored;
        std::optional<std::uint64_t> previous;
        std::uint64_t received;
        double fps;
    };
    const std::vector<Case> rates {
        { "no frame ever before: stays 0", 0, std::nullopt, 5000, 0 },
        { "first of a new lease: time since any earlier frame", 0, 4000, 4500, 2 },
        { "100 ms apart from none stored", 0, 1000, 1100, 10 },
        { "then 22 % toward each new value", 10, 1100, 1150, 0.22 * 20 + 0.78 * 10 },
        { "same millisecond counts as 1 ms", 0, 1000, 1000, 1000 },
        { "a clock that went back counts as 1 ms", 5, 2000, 1500, 0.22 * 1000 + 0.78 * 5 },
        { "a negative stored rate counts as none", -1, 1000, 1250, 4 },
    };
    for (const Case& item : rates)
        EXPECT_DOUBLE_EQ(core::next_frame_rate(item.stored, item.previous, item.received), item.fps)
            << item.name;

    struct Latency {
        std::uint64_t received;
        std::uint64_t captured;
        std::uint32_t expected;
    };
    const std::vector<Latency> latencies {
        { 1000, 960, 40 },
        { 1000, 1000, 0 },
        { 1000, 1500, 0 }, // captured in the future: clock skew
        { 0, 5, 0 }, // a clock before 1970 reads 0
        { std::uint64_t(1) << 40, 0, 4294967295u },
    };
    for (const Latency& item : latencies)
        EXPECT_EQ(core::frame_latency_ms(item.received, item.captured), item.expected) << item.received;
}

} // namespace
} // namespace velmora::video
