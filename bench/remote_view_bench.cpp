// remote_view_1080p/<quality>: frames per second delivered end to end, from a changing
// 1920x1080 screen on the streamed node to the viewer's frame events, over loopback between
// two cores, for each quality (0 fastest, 1 balanced, 2 sharp). Counters: fps, the JPEG size,
// the process's CPU share of one core while streaming (both ends) and its CPU time per
// delivered frame, and the viewer's share, measured as the viewer's own per-frame work (decode, delivery,
// Base64 and the event's JSON) times the delivered rate. remote_view_1080p_baseline: the same frames encoded
// alone, the bound the encoder sets.

#include "core/lease_end.hpp"
#include "core/video_leases.hpp"
#include "core/video_link_messages.hpp"
#include "network/member_video_link.hpp"
#include "network/support/group_nodes.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "video/core_video_port.hpp"
#include "video/preview_encoder.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <thread>

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t screen_width = 1920;
constexpr std::uint32_t screen_height = 1080;

// A desktop-like picture: bands and a moving block, different for every `step`.
platform::RgbaImage screen_picture(std::uint32_t step)
{
    platform::RgbaImage image { screen_width, screen_height,
        std::vector<std::uint8_t>(std::size_t(screen_width) * screen_height * 4) };
    for (std::uint32_t y = 0; y < screen_height; ++y) {
        for (std::uint32_t x = 0; x < screen_width; ++x) {
            auto* pixel = &image.rgba[(std::size_t(y) * screen_width + x) * 4];
            const bool block = (x + step * 16) % 600 < 200 && y % 400 < 180;
            pixel[0] = block ? 30 : std::uint8_t((x / 8) ^ (y / 8));
            pixel[1] = std::uint8_t((y * 255) / screen_height);
            pixel[2] = block ? 220 : std::uint8_t((x * 255) / screen_width);
            pixel[3] = 255;
        }
    }
    return image;
}

double cpu_seconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void remote_view_1080p(benchmark::State& state)
{
    const auto quality = static_cast<model::VideoQuality>(state.range(0));
    std::vector<platform::RgbaImage> pictures;
    for (std::uint32_t i = 0; i < 8; ++i)
        pictures.push_back(screen_picture(i));

    auto relay = std::make_shared<testing::FakeRelay>();
    testing::GroupNode viewer { relay }, target { relay };
    testing::form_test_group({ &viewer, &target });
    target.core().modify_persisted(
        [&](model::PersistedState& saved) { saved.settings.videoQuality = quality; });
    auto screen = std::make_shared<platform::SimScreenCapture>();
    screen->set_displays(
        std::vector<platform::CaptureDisplay> { { 1, 0, 0, screen_width, screen_height, true } });
    screen->set_picture(1, pictures[0]);
    for (testing::GroupNode* node : { &viewer, &target }) {
        auto port = std::make_shared<video::CoreVideoPort>(
            core::make_video_view(std::make_shared<core::CoreHandle>(node->node.core)),
            video::PreviewStreamServices { screen, node->node.harness.runtime.blocking_executor(), {} },
            network::member_video_link_opener(node->node.context));
        node->core().ports().video = port;
    }
    // The recorder delivers a changed picture at 60 Hz, as a busy screen does. Each one is
    // stamped with its own count: a plain cycle of the pictures, sampled at a frame interval,
    // would hand the stream the same picture twice in a row now and then.
    std::atomic<bool> feeding { true };
    std::thread feeder([&] {
        for (std::uint32_t i = 0; feeding && i < 60 * 120; ++i) {
            if (auto recorder = screen->last_recorder()) {
                // Into the pixels the stream handed back, as a screen recorder writes its frames.
                platform::RgbaImage stamped { screen_width, screen_height, {} };
                if (auto reused = recorder->take_reused()) stamped.rgba = std::move(*reused);
                stamped.rgba.assign(
                    pictures[i % pictures.size()].rgba.begin(), pictures[i % pictures.size()].rgba.end());
                for (std::uint32_t y = 0; y < 64; ++y)
                    for (std::uint32_t x = 0; x < 64; ++x)
                        stamped.rgba[((y + 8) * screen_width + x + 8) * 4] = std::uint8_t(i * 37);
                recorder->push_frame(std::move(stamped));
            }
            std::this_thread::sleep_for(16ms);
        }
    });
    testing::GroupNode& coordinator = viewer.id() < target.id() ? viewer : target;
    coordinator.node.run(core::grant_video_lease(coordinator.core(), "bench", viewer.id(), target.id()));
    testing::eventually([&] { return viewer.core().counters().video_frames_received.load() >= 3; }, 10s);

    const std::uint64_t frames_before = viewer.core().counters().video_frames_received.load();
    const double cpu_before = cpu_seconds();
    const auto started = Clock::now();
    for (auto _ : state)
        std::this_thread::sleep_for(3s);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = cpu_seconds() - cpu_before;
    const std::uint64_t frames = viewer.core().counters().video_frames_received.load() - frames_before;
    feeding = false;
    feeder.join();
    coordinator.node.run(core::end_video_lease(coordinator.core(), "bench over"));

    // The viewer's own work per frame, on one typical frame.
    auto encoded = video::encode_preview_jpeg(pictures[1].rgba, screen_width, screen_height, quality);
    double viewer_per_frame = 0;
    if (encoded) {
        const protocol::WireMessage message { protocol::VideoFrameMessage {
            "bench-viewer", target.id(), 1, 0, encoded->width, encoded->height, encoded->jpeg } };
        auto bytes = protocol::encode_wire_message(message);
        model::VideoLease lease { "bench-viewer", viewer.id(), target.id(), "x", true, true, 0.0,
            std::nullopt };
        viewer.core().leases().runtime().with_write(
            [&](core::RuntimeState& runtime) { runtime.video_lease = lease; });
        constexpr int rounds = 40;
        const double before = cpu_seconds();
        for (int i = 0; i < rounds && bytes; ++i) {
            auto decoded = protocol::decode_wire_message(*bytes);
            if (decoded)
                (void)core::deliver_video_frame(
                    viewer.core(), target.id(), std::get<protocol::VideoFrameMessage>(*decoded));
        }
        viewer_per_frame = (cpu_seconds() - before) / rounds;
        viewer.core().leases().runtime().with_write(
            [](core::RuntimeState& runtime) { runtime.video_lease.reset(); });
        state.counters["jpeg_kb"] = static_cast<double>(encoded->jpeg.size()) / 1024.0;
    }
    const double fps = static_cast<double>(frames) / seconds;
    state.counters["fps"] = fps;
    state.counters["process_cpu_pct"] = 100.0 * cpu / seconds;
    state.counters["process_ms_per_frame"] = frames > 0 ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
    state.counters["viewer_cpu_pct"] = 100.0 * viewer_per_frame * fps;
    state.counters["viewer_ms_per_frame"] = 1000.0 * viewer_per_frame;
}
BENCHMARK(remote_view_1080p)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void remote_view_1080p_baseline(benchmark::State& state)
{
    const auto quality = static_cast<model::VideoQuality>(state.range(0));
    const auto picture = screen_picture(1);
    std::size_t frames = 0;
    const auto started = Clock::now();
    for (auto _ : state) {
        auto encoded = video::encode_preview_jpeg(picture.rgba, screen_width, screen_height, quality);
        benchmark::DoNotOptimize(encoded);
        ++frames;
    }
    state.counters["fps"]
        = static_cast<double>(frames) / std::chrono::duration<double>(Clock::now() - started).count();
}
BENCHMARK(remote_view_1080p_baseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
