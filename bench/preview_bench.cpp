// One remote-view frame: capture a 1920x1080 display and encode it at the sharp quality (not
// scaled, JPEG quality 80), and at the balanced one (scaled to 1440x810, quality 72). The
// baseline copies the captured frame once, the least any frame costs. With DISPLAY set the X11
// capture is used (what the screen shows is what is encoded); without it a simulated display
// serves a desktop-like picture.

#include "base/environment.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "video/preview_encoder.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace velmora;

constexpr std::uint32_t frame_width = 1920;
constexpr std::uint32_t frame_height = 1080;

// Gradients, window-like panels and fine detail that JPEG has to work for.
platform::RgbaImage desktop_picture()
{
    platform::RgbaImage picture { frame_width, frame_height,
        std::vector<std::uint8_t>(frame_width * frame_height * 4) };
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < frame_height; ++y)
        for (std::uint32_t x = 0; x < frame_width; ++x) {
            std::uint8_t* pixel = picture.rgba.data() + (std::size_t { y } * frame_width + x) * 4;
            noise = noise * 1664525 + 1013904223;
            const bool panel = (x / 480 + y / 270) % 3 == 1;
            const bool text_row = panel && (y % 18) < 10 && ((noise >> 28) & 1) != 0;
            pixel[0] = text_row ? 20 : static_cast<std::uint8_t>(panel ? 235 : 40 + x * 120 / frame_width);
            pixel[1] = text_row ? 20 : static_cast<std::uint8_t>(panel ? 235 : 60 + y * 100 / frame_height);
            pixel[2] = text_row ? 30 : static_cast<std::uint8_t>(panel ? 240 : 140 + 40 * std::sin(x * 0.01));
            pixel[3] = 255;
        }
    return picture;
}

struct Source {
    std::unique_ptr<platform::ScreenCapture> capture;
    platform::CaptureDisplay area { 0, 0, 0, frame_width, frame_height, true };
    const char* label = "";
};

Source make_source()
{
    Source source;
    if (process_environment().get("DISPLAY")) {
        if (auto x11 = platform::make_x11_screen_capture()) {
            source.capture = std::move(*x11);
            source.label = "X11 capture";
            return source;
        }
    }
    auto sim = std::make_unique<platform::SimScreenCapture>();
    sim->set_picture(0, desktop_picture());
    source.capture = std::move(sim);
    source.label = "simulated capture";
    return source;
}

void encode_frames(benchmark::State& state, model::VideoQuality quality)
{
    Source source = make_source();
    std::size_t jpeg_bytes = 0;
    for (auto _ : state) {
        auto picture = source.capture->capture(source.area);
        if (!picture) {
            state.SkipWithError(picture.error().chain_text().c_str());
            return;
        }
        auto encoded = video::encode_preview_jpeg(picture->rgba, picture->width, picture->height, quality);
        if (!encoded) {
            state.SkipWithError(encoded.error().chain_text().c_str());
            return;
        }
        jpeg_bytes = encoded->jpeg.size();
        benchmark::DoNotOptimize(encoded->jpeg.data());
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg_bytes);
    state.SetLabel(source.label);
}

void preview_encode_1080p(benchmark::State& state)
{
    encode_frames(state, model::VideoQuality::Sharp);
}

void preview_encode_1080p_balanced(benchmark::State& state)
{
    encode_frames(state, model::VideoQuality::Balanced);
}

void preview_encode_1080p_baseline(benchmark::State& state)
{
    Source source = make_source();
    auto picture = source.capture->capture(source.area);
    if (!picture) {
        state.SkipWithError(picture.error().chain_text().c_str());
        return;
    }
    std::vector<std::uint8_t> copy(picture->rgba.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), picture->rgba.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(source.label);
}

} // namespace

BENCHMARK(preview_encode_1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(preview_encode_1080p_balanced)->Unit(benchmark::kMillisecond);
BENCHMARK(preview_encode_1080p_baseline)->Unit(benchmark::kMillisecond);
