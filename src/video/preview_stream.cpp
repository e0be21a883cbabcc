#include "video/preview_stream.hpp"

#include "base/async/guard_checked_token.hpp"
#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/log.hpp"
#include "core/lease_end_texts.hpp"
#include "protocol/secure/secure_message.hpp"
#include "video/display_under_cursor.hpp"
#include "video/one_shot_capture.hpp"
#include "video/preview_encoder.hpp"
#include "video/realtime_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace velmora::video {

namespace {

// A job on the blocking pool. The outer error is the job itself failing (it threw), which
// ends the stream; the inner result is the capture's or encoder's own. Not a coroutine: the
// callable goes straight into co_spawn, which keeps it alive in its own frame for the whole
// job. The caller's cancellation is not passed on; a blocking call cannot be interrupted.
template <typename T> using PoolResult = Result<Result<T>>;

// Callers name the job before the co_await: g++ 12 may destroy a temporary of a co_await
// expression twice, which a captured handle does not survive.
template <typename T, typename Function>
async::Task<std::optional<PoolResult<T>>> pool_job(const async::Executor& pool, Function& function)
{
    return boost::asio::co_spawn(
        pool,
        [function = std::move(function)]() mutable -> async::Task<std::optional<PoolResult<T>>> {
            try {
                co_return PoolResult<T>(std::in_place, function());
            } catch (const std::exception& error) {
                co_return PoolResult<T>(fail_format("screen capture worker failed: {}", error.what()));
            } catch (...) {
                co_return PoolResult<T>(fail("screen capture worker failed: unknown failure"));
            }
        },
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot {}, async::checked_awaitable));
}

bool should_log_frame(std::uint64_t count_before)
{
    return count_before == 0 || (count_before + 1) % 30 == 0;
}

class PreviewStream {
public:
    PreviewStream(core::VideoView& core, secure::SecureLink& link, model::VideoLease lease, bool over_relay,
        PreviewStreamServices services)
        : m_core(core)
        , m_link(link)
        , m_lease(std::move(lease))
        , m_over_relay(over_relay)
        , m_services(std::move(services))
    {
    }

    async::Task<Result<void>> run()
    {
        // Without a real-time capture the stream takes one-shot pictures; nothing to report.
        auto started = co_await start_capture();
        if (*started && **started) m_realtime.emplace(std::move(***started));
        for (;;) {
            if (m_core.exiting() || !m_core.holds_lease(m_lease.id, core::LeaseHold::Active)) {
                VELMORA_DEBUG(log_targets::video,
                    "ending outbound remote view {} because its lease is no longer active", m_lease.id);
                co_return Result<void> {};
            }
            if (m_over_relay && !m_core.internet_video_allowed()) {
                co_await m_core.end_video_lease(std::string(core::lease_end_internet_video_off));
                co_return Result<void> {};
            }
            const model::VideoQuality quality = m_core.video_quality();
            const auto pass_start = async::TimerClock::now();
            VELMORA_CO_TRY(co_await follow_pointer());

            auto picture = co_await take_picture(quality);
            if (!picture) co_return fail(std::move(picture.error())); // the pool job itself failed
            if (!*picture) {
                if (m_failures < 255) ++m_failures;
                VELMORA_WARN(log_targets::video, "screen capture attempt {} failed for remote view {}: {}",
                    m_failures, m_lease.id, picture->error());
                if (m_failures >= m_services.config.failures_to_end)
                    co_return fail(std::move(picture->error()));
                co_await async::sleep_for(m_services.config.failure_retry);
                continue;
            }
            m_failures = 0;
            VELMORA_CO_TRY(co_await send_if_changed(**picture));

            const auto interval = m_services.config.frame_interval(quality);
            const auto spent = async::TimerClock::now() - pass_start;
            if (spent < interval) co_await async::sleep_for(interval - spent);
        }
    }

private:
    async::Task<std::optional<PoolResult<RealtimeCapture>>> start_capture()
    {
        auto job = [capture = m_services.capture, config = m_services.config.capture] {
            return start_realtime_capture(capture, config);
        };
        return pool_job<RealtimeCapture>(m_services.blocking, job);
    }

    // A real-time capture follows the pointer to another display; one that is gone stays gone.
    async::Task<Result<void>> follow_pointer()
    {
        if (!m_realtime) co_return Result<void> {};
        auto job = [capture = m_services.capture] { return display_under_cursor(*capture); };
        auto found = co_await pool_job<platform::CaptureDisplay>(m_services.blocking, job);
        auto& display = *found;
        if (!display) co_return fail(std::move(display.error()));
        if (!*display || (*display)->id == m_realtime->display_id()) co_return Result<void> {};
        VELMORA_INFO(log_targets::video,
            "remote pointer moved to display {}; switching capture from display {}", (*display)->id,
            m_realtime->display_id());
        m_realtime.reset();
        auto started = co_await start_capture();
        if (!*started) co_return fail(std::move(started->error()));
        if (**started) m_realtime.emplace(std::move(***started));
        co_return Result<void> {};
    }

    // The picture is encoded into the stream's buffers; the pool job holds a share of them, as
    // a job runs to its end even when the stream no longer waits for it.
    async::Task<PoolResult<StreamPicture>> take_picture(model::VideoQuality quality)
    {
        if (m_realtime) {
            auto next = co_await async::with_timeout(
                next_realtime_frame(*m_realtime), m_services.config.realtime_frame_wait);
            if (next && *next) {
                auto job = [frame = std::move(**next), quality, buffers = m_buffers,
                               capture = m_realtime->state()]() mutable -> Result<StreamPicture> {
                    auto size = encode_captured_frame_into(frame, quality, *buffers);
                    // The capture writes a later frame into these pixels.
                    return_frame_pixels(*capture, std::move(frame.rgba));
                    if (!size) return fail(std::move(size.error()));
                    return StreamPicture { frame.captured_at_ms, size->width, size->height };
                };
                auto encoded = co_await pool_job<StreamPicture>(m_services.blocking, job);
                co_return std::move(*encoded);
            }
            if (next) {
                VELMORA_WARN(log_targets::video,
                    "real-time screen capture ended ({}); using compatible capture", next->error());
            } else {
                VELMORA_WARN(log_targets::video,
                    "real-time screen capture produced no frame; using compatible capture");
            }
            m_realtime.reset();
        }
        auto job = [capture = m_services.capture, quality, config = m_services.config.capture,
                       buffers = m_buffers] {
            return capture_compatible_frame_into(*capture, quality, config, *buffers);
        };
        auto captured = co_await pool_job<StreamPicture>(m_services.blocking, job);
        co_return std::move(*captured);
    }

    // A still screen costs a capture and an encode, but no traffic and no frame id. The JPEG,
    // the last one sent and the encoded message each keep their memory for the next frame.
    async::Task<Result<void>> send_if_changed(StreamPicture picture)
    {
        std::vector<std::uint8_t>& jpeg = m_buffers->jpeg;
        if (m_sent_any && m_last_jpeg == jpeg) co_return Result<void> {};
        ++m_frame_id;
        protocol::WireMessage message { protocol::VideoFrameMessage { m_lease.id, m_lease.targetDeviceId,
            m_frame_id, picture.captured_at_ms, picture.width, picture.height, std::move(jpeg) } };
        auto sent = co_await secure::send_secure_message(m_link, message, m_encoded);
        // This frame's JPEG is now the last one; the last one's memory takes the next frame.
        std::swap(m_last_jpeg, std::get<protocol::VideoFrameMessage>(message).jpeg);
        jpeg = std::move(std::get<protocol::VideoFrameMessage>(message).jpeg);
        m_sent_any = true;
        VELMORA_CO_TRY(std::move(sent));
        const std::uint64_t before = m_core.count_frame_sent();
        if (should_log_frame(before))
            VELMORA_INFO(log_targets::video, "remote view sent frame {} ({}x{})", m_frame_id, picture.width,
                picture.height);
        co_return Result<void> {};
    }

    core::VideoView& m_core;
    secure::SecureLink& m_link;
    model::VideoLease m_lease;
    bool m_over_relay;
    PreviewStreamServices m_services;
    std::optional<RealtimeCapture> m_realtime;
    std::shared_ptr<PreviewBuffers> m_buffers = std::make_shared<PreviewBuffers>();
    std::vector<std::uint8_t> m_last_jpeg;
    bool m_sent_any = false;
    std::vector<std::uint8_t> m_encoded;
    std::uint64_t m_frame_id = 0;
    std::uint8_t m_failures = 0;
};

} // namespace

async::Task<Result<void>> stream_preview_frames(core::VideoView& core, secure::SecureLink& link,
    model::VideoLease lease, bool over_relay, const PreviewStreamServices& services)
{
    // A copy: the stream keeps its own shares of the capture and the pool.
    PreviewStream stream(core, link, std::move(lease), over_relay, services);
    co_return co_await stream.run();
}

} // namespace velmora::video
