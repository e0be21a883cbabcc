// The remote view between two velmora-node processes in two network namespaces: A streams its
// own Xvfb, whose background an X client keeps switching between two colours; B, joined to A
// through the commands, asks for a view of A and receives A's pictures as frame events. B's
// stop ends the lease on both ends without a notice; a second view ends with B's notice when A
// goes away mid-stream.

#include "base/base64.hpp"
#include "support/child_program.hpp"
#include "video/jpeg_decode.hpp"
#include "x11_nodes.hpp"

#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view frame_event = "velmora://video-frame";
constexpr std::string_view snapshot_event = "velmora://snapshot";
constexpr int screen_width = 1280;
constexpr int screen_height = 720;

enum class Shade { Red, Blue, Other };

// The colour at the picture's centre, after JPEG's small shifts.
Shade centre_shade(const json& payload)
{
    auto jpeg = base64_standard_decode(payload["jpegBase64"].get<std::string>());
    if (!jpeg) return Shade::Other;
    auto decoded = video::testing::decode_jpeg(*jpeg);
    if (!decoded) return Shade::Other;
    const auto [r, g, b] = decoded->at(decoded->width / 2, decoded->height / 2);
    if (r > 160 && g < 80 && b < 80) return Shade::Red;
    if (b > 160 && r < 80 && g < 110) return Shade::Blue;
    return Shade::Other;
}

// The lease of a snapshot event or answer; null without one.
json lease_of(const json& snapshot)
{
    return snapshot["runtime"].value("videoLease", json());
}

// B asks for a view of A; the lease B installs for it.
std::optional<json> request_view(Node& viewer, const Node& target)
{
    const auto of_this_view = [&](const json& event) {
        const json lease = lease_of(event["payload"]);
        return lease.is_object() && lease["targetDeviceId"] == target.id
            && lease["viewerDeviceId"] == viewer.id;
    };
    // The first snapshot with a lease of this view after the ask, whatever other snapshots came.
    const std::size_t before = viewer.count_events(std::string(snapshot_event), of_this_view);
    auto asked = viewer.ask("node_request_remote_view", { { "targetId", target.id } });
    if (!asked || !asked->contains("ok")) return std::nullopt;
    auto installed = viewer.wait_for_event(std::string(snapshot_event), before + 1, of_this_view);
    if (!installed) return std::nullopt;
    return lease_of((*installed)["payload"]);
}

// The notice of a snapshot; empty without one.
std::string last_error(const json& snapshot)
{
    const json error = snapshot["runtime"].value("lastError", json());
    return error.is_string() ? error.get<std::string>() : std::string();
}

bool of_lease(const json& event, const std::string& lease_id)
{
    return event["payload"]["leaseId"] == lease_id;
}

TEST(RemoteViewE2e, TheViewerSeesTheChangingScreenUntilItStopsAndIsToldWhenTheScreenGoesAway)
{
    if (!velmora::testing::have_program("Xvfb") || !velmora::testing::have_program("xsetroot"))
        GTEST_SKIP() << "Xvfb and xsetroot are needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) }));
    auto display
        = start_display(lan, 0, std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24");
    ASSERT_TRUE(display) << display.error();
    auto painter = lan.spawn(0,
        { "sh", "-c",
            "while :; do xsetroot -solid '#d02020'; sleep 0.15; xsetroot -solid '#2040d0'; sleep 0.15; "
            "done" },
        { { "DISPLAY", display->name } });
    ASSERT_TRUE(painter) << painter.error();
    START_NODE(a, lan, 0, "view", { "--platform", "x11" }, { { "DISPLAY", display->name } });
    START_NODE(b, lan, 1, "view");
    auto joined = join(b, a);
    ASSERT_TRUE(joined) << joined.error() << a.process->stderr_text() << b.process->stderr_text();
    auto opted_in = b.ask("update_settings", { { "patch", { { "remoteViewEnabled", true } } } });
    ASSERT_TRUE(opted_in && opted_in->contains("ok")) << opted_in.value_or(json());

    // First view: frames of A's screen, in order, both colours, until B stops it.
    auto lease = request_view(b, a);
    ASSERT_TRUE(lease) << a.process->stderr_text() << b.process->stderr_text();
    const std::string lease_id = (*lease)["id"];
    EXPECT_EQ(b.count_events("window",
                  [](const json& line) { return line["action"] == "fullscreen" && line["label"] == "pip"; }),
        1u);
    constexpr std::size_t wanted = 8;
    auto last = b.wait_for_event(
        std::string(frame_event), wanted, [&](const json& event) { return of_lease(event, lease_id); });
    ASSERT_TRUE(last) << a.process->stderr_text() << b.process->stderr_text();
    std::uint64_t previous_id = 0;
    std::size_t shades[3] = { 0, 0, 0 };
    for (const json& event : b.events) {
        if (event.value("event", "") != frame_event || !of_lease(event, lease_id)) continue;
        const json& frame = event["payload"];
        EXPECT_EQ(frame["targetDeviceId"], a.id);
        EXPECT_GT(frame["frameId"].get<std::uint64_t>(), previous_id);
        previous_id = frame["frameId"];
        EXPECT_EQ(frame["width"], screen_width);
        EXPECT_EQ(frame["height"], screen_height);
        ++shades[static_cast<int>(centre_shade(frame))];
    }
    EXPECT_GT(shades[static_cast<int>(Shade::Red)], 0u);
    EXPECT_GT(shades[static_cast<int>(Shade::Blue)], 0u);
    EXPECT_EQ(shades[static_cast<int>(Shade::Other)], 0u);

    auto viewer_snapshot = b.snapshot();
    ASSERT_TRUE(viewer_snapshot);
    const json& viewer_runtime = (*viewer_snapshot)["runtime"];
    EXPECT_GE(viewer_runtime["videoFramesReceived"].get<std::uint64_t>(), wanted);
    EXPECT_TRUE(viewer_runtime["lastVideoFrameAtMs"].is_number());
    EXPECT_GT(lease_of(*viewer_snapshot).value("fps", 0.0), 0.0);
    EXPECT_TRUE(lease_of(*viewer_snapshot)["latencyMs"].is_number());
    std::printf("[ FIGURE ] remote view across namespaces: %s fps, %s ms latency after %zu frames\n",
        lease_of(*viewer_snapshot)["fps"].dump().c_str(),
        lease_of(*viewer_snapshot)["latencyMs"].dump().c_str(),
        static_cast<std::size_t>(viewer_runtime["videoFramesReceived"]));

    auto stopped = b.ask("stop_video_lease");
    ASSERT_TRUE(stopped && stopped->contains("ok")) << stopped.value_or(json());
    ASSERT_TRUE(wait_for_log(
        a, "ending outbound remote view " + lease_id + " because its lease is no longer active", 1))
        << a.process->stderr_text();
    auto target_snapshot = a.snapshot();
    viewer_snapshot = b.snapshot();
    ASSERT_TRUE(target_snapshot && viewer_snapshot);
    EXPECT_TRUE(lease_of(*target_snapshot).is_null());
    EXPECT_TRUE(lease_of(*viewer_snapshot).is_null());
    EXPECT_EQ(last_error(*viewer_snapshot), "");
    EXPECT_LE((*viewer_snapshot)["runtime"]["videoFramesReceived"].get<std::uint64_t>(),
        (*target_snapshot)["runtime"]["videoFramesSent"].get<std::uint64_t>());
    EXPECT_EQ(occurrences(b.process->stderr_text(), "Remote view stopped"), 0u);

    // Second view: A goes away while it streams; B's stream ends with the reason and B says so.
    auto second = request_view(b, a);
    ASSERT_TRUE(second) << a.process->stderr_text() << b.process->stderr_text();
    const std::string second_id = (*second)["id"];
    EXPECT_NE(second_id, lease_id);
    ASSERT_TRUE(b.wait_for_event(
        std::string(frame_event), 1, [&](const json& event) { return of_lease(event, second_id); }))
        << a.process->stderr_text() << b.process->stderr_text();
    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    auto ended = b.wait_for_event(std::string(snapshot_event), 1, [&](const json& event) {
        return lease_of(event["payload"]).is_null()
            && last_error(event["payload"]).starts_with("Remote view stopped: ");
    });
    ASSERT_TRUE(ended) << b.process->stderr_text();
    std::printf(
        "[ FIGURE ] notice when the streaming node went away: %s\n", last_error((*ended)["payload"]).c_str());
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
