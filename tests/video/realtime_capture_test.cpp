#include "base/async/runtime.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "support/eventually.hpp"
#include "video/one_shot_capture.hpp"
#include "video/realtime_capture.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::video {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;
namespace asio = boost::asio;

platform::RgbaImage picture(std::uint8_t shade)
{
    return { 4, 2, std::vector<std::uint8_t>(4 * 2 * 4, shade) };
}

std::shared_ptr<platform::SimScreenCapture> one_display()
{
    auto capture = std::make_shared<platform::SimScreenCapture>();
    capture->set_displays(std::vector<platform::CaptureDisplay> { { 7, 0, 0, 4, 2, true } });
    return capture;
}

class RealtimeCaptureTest : public ::testing::Test {
protected:
    Result<RealtimeFrame> read(const RealtimeCapture& capture)
    {
        return async::block_on(runtime.executor(), next_realtime_frame(capture));
    }
    async::Runtime runtime { async::RuntimeConfig { 2, 1 } };
};

TEST_F(RealtimeCaptureTest, AReaderGetsTheNewestFrameOnceAndWaitsForTheNext)
{
    auto screens = one_display();
    auto capture = start_realtime_capture(screens);
    ASSERT_TRUE(capture) << capture.error().chain_text();
    EXPECT_EQ(capture->display_id(), 7u);
    auto recorder = screens->last_recorder();
    recorder->push_frame(picture(1));
    recorder->push_frame(picture(2));
    ASSERT_TRUE(eventually([&] { return capture->state()->frames_stored.load() == 2; }, 10s))
        << "frames were not stored";
    auto newest = read(*capture);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->rgba.front(), 2);
    EXPECT_EQ(newest->width, 4u);
    EXPECT_GT(newest->captured_at_ms, 0u);

    // The slot is empty now: this read can only end with a frame pushed after it started.
    auto next = asio::co_spawn(runtime.executor(), next_realtime_frame(*capture), asio::use_future);
    recorder->push_frame(picture(3));
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready) << "the waiting reader was not woken";
    auto third = next.get();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->rgba.front(), 3);
}

// The recorder gets back the pixels of a frame replaced unread and of a frame its reader is done
// with, so a later frame can be written into them.
TEST_F(RealtimeCaptureTest, ReplacedAndReadFramesGoBackToTheRecorder)
{
    auto screens = one_display();
    auto capture = start_realtime_capture(screens);
    ASSERT_TRUE(capture) << capture.error().chain_text();
    auto recorder = screens->last_recorder();
    platform::RgbaImage first = picture(1);
    platform::RgbaImage second = picture(2);
    const std::uint8_t* first_pixels = first.rgba.data();
    const std::uint8_t* second_pixels = second.rgba.data();
    recorder->push_frame(std::move(first));
    recorder->push_frame(std::move(second));
    ASSERT_TRUE(eventually([&] { return recorder->reused_count() == 1; }, 10s))
        << "the replaced frame did not go back";
    auto replaced = recorder->take_reused();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->data(), first_pixels);

    auto read_frame = read(*capture);
    ASSERT_TRUE(read_frame);
    EXPECT_EQ(read_frame->rgba.data(), second_pixels);
    return_frame_pixels(*capture->state(), std::move(read_frame->rgba));
    // The capture thread hands them on between two of its waits.
    recorder->push_frame(picture(3));
    ASSERT_TRUE(eventually([&] { return recorder->reused_count() == 2; }, 10s))
        << "the read frame did not go back";
    auto handed_back = recorder->take_reused();
    ASSERT_TRUE(handed_back);
    EXPECT_EQ(handed_back->data(), second_pixels);
    EXPECT_EQ(handed_back->front(), 2);
}

TEST_F(RealtimeCaptureTest, ARecorderThatStopsEndsTheWaitingReader)
{
    auto screens = one_display();
    auto capture = start_realtime_capture(screens);
    ASSERT_TRUE(capture);
    auto waiting = asio::co_spawn(runtime.executor(), next_realtime_frame(*capture), asio::use_future);
    screens->last_recorder()->close();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the reader was not woken";
    auto ended = waiting.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "real-time capture ended");
    EXPECT_TRUE(eventually([&] { return screens->last_recorder()->stopped(); }, 10s));
}

TEST_F(RealtimeCaptureTest, DroppingTheHandleStopsTheRecorder)
{
    auto screens = one_display();
    {
        auto capture = start_realtime_capture(screens);
        ASSERT_TRUE(capture);
    }
    EXPECT_TRUE(eventually([&] { return screens->last_recorder()->stopped(); }, 10s))
        << "the recorder kept running";
}

TEST_F(RealtimeCaptureTest, StartUpFailuresNameTheirCause)
{
    struct Case {
        const char* reason;
        std::function<void(platform::SimScreenCapture&)> setup;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "no display", [](auto& screens) { screens.set_displays(std::vector<platform::CaptureDisplay> {}); },
            "no display is available" },
        { "no recorder",
            [](auto& screens) { screens.fail_recorders(Error::from_text("busy"), std::nullopt); },
            "real-time capture is unavailable: busy" },
        { "recorder refuses to start",
            [](auto& screens) { screens.fail_recorders(std::nullopt, Error::from_text("denied")); },
            "screen capture permission was denied: denied" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        auto screens = one_display();
        test.setup(*screens);
        auto capture = start_realtime_capture(screens);
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error().chain_text(), test.expected);
    }
}

TEST_F(RealtimeCaptureTest, ACaptureThatAnswersAfterTheStartUpWaitStopsItself)
{
    auto screens = one_display();
    screens->hold_recorder_starts();
    auto capture = start_realtime_capture(screens, CaptureConfig { .startup_timeout = 50ms });
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().chain_text(), "real-time capture startup timed out");
    auto recorder = screens->last_recorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->started());

    // The late answer finds nobody waiting: the thread stops its recorder instead of capturing
    // for nobody.
    screens->release_recorder_starts();
    ASSERT_TRUE(eventually([&] { return recorder->stopped(); }, 10s));
    EXPECT_TRUE(recorder->started());
}

TEST(OneShotCapture, CapturesTheDisplayUnderThePointerAndNamesFailures)
{
    auto screens = one_display();
    screens->set_picture(7, picture(90));
    auto frame = capture_frame_blocking(*screens, model::VideoQuality::Fastest);
    ASSERT_TRUE(frame) << frame.error().chain_text();
    EXPECT_EQ(frame->frame.width, 4u);
    EXPECT_FALSE(frame->frame.jpeg.empty());
    EXPECT_GT(frame->captured_at_ms, 0u);

    screens->fail_captures(Error::from_text("no access"));
    auto denied = capture_compatible_frame(*screens, model::VideoQuality::Fastest);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().chain_text(), "screen capture was denied or unavailable: no access");
}

} // namespace
} // namespace velmora::video
