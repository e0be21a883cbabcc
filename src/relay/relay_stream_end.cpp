#include "relay/relay_stream_end.hpp"

#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "relay/relay_constants.hpp"

#include <array>

namespace velmora::relay {

RelayStreamEnd::RelayStreamEnd(std::shared_ptr<RelaySessionHandle> session, StreamBodyReceiver bodies,
    SharedReceiveState receive_state, const UuidBytes& stream_id, bool priority)
    : m_session(std::move(session))
    , m_bodies(std::move(bodies))
    , m_receive_state(std::move(receive_state))
    , m_stream_id(stream_id)
    , m_priority(priority)
{
}

RelayStreamEnd::~RelayStreamEnd()
{
    close();
}

std::size_t RelayStreamEnd::max_frame_body() const
{
    return m_session->largest_frame > data_frame_overhead ? m_session->largest_frame - data_frame_overhead
                                                          : 0;
}

async::Task<Result<void>> RelayStreamEnd::write_frame(std::span<const std::uint8_t> body)
{
    using Clock = async::TimerClock;
    auto& session = *m_session;
    if (body.empty() || body.size() + data_frame_overhead > session.largest_frame)
        co_return fail("encrypted relay frame has an invalid size");

    const auto deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(session.progress_timeout);
    for (;;) {
        // Seen before the attempt, so a Window between a refusal and the wait still wakes us.
        const auto seen = session.credit_changed.epoch();
        const auto reserved = session.credit.with([&](SendCreditTable& table) {
            return reserve_stream_send(table, m_stream_id, body.size(), m_priority);
        });
        if (reserved == Reservation::Reserved) break;
        if (reserved == Reservation::UnknownStream) co_return fail("encrypted relay stream is closed");
        const auto now = Clock::now();
        const bool woken = now < deadline
            && co_await async::with_deadline(session.credit_changed.wait_after(seen), deadline);
        if (!woken) {
            close();
            co_return fail("encrypted relay stream made no progress");
        }
    }

    for (;;) {
        const auto now = Clock::now();
        const auto wait = session.pacer->with([&](RelayPacer& pacer) {
            return take_relay_budget(pacer, body.size() + data_frame_overhead, !m_priority, now);
        });
        if (!wait) break;
        co_await async::sleep_for(std::chrono::duration_cast<async::Duration>(*wait));
    }

    if (!push_stream_frame(m_session, StreamFrameKind::Data, m_stream_id, body, m_priority))
        co_return fail("encrypted relay session ended");
    co_return Result<void> {};
}

async::Task<std::optional<std::vector<std::uint8_t>>> RelayStreamEnd::read_frame()
{
    auto body = co_await m_bodies.receive();
    if (!body) co_return std::nullopt;
    const auto increment = m_receive_state->with(
        [&](StreamReceiveState& state) { return account_stream_delivery(state, body->size()); });
    if (increment) {
        const std::array<std::uint8_t, window_body_size> frame_body {
            static_cast<std::uint8_t>(*increment >> 24), static_cast<std::uint8_t>(*increment >> 16),
            static_cast<std::uint8_t>(*increment >> 8), static_cast<std::uint8_t>(*increment)
        };
        push_stream_frame_paced(m_session, StreamFrameKind::Window, m_stream_id, frame_body, true);
    }
    co_return body;
}

void RelayStreamEnd::close()
{
    if (!m_session) return;
    const bool had_state = m_session->credit.with(
        [&](SendCreditTable& table) { return forget_stream_send_state(table, m_stream_id); });
    if (!had_state) return;
    m_session->credit_changed.notify_all();
    push_stream_frame_paced(m_session, StreamFrameKind::Close, m_stream_id, {}, m_priority);
    m_session->requests.try_send(core::StreamClosedRequest { m_session->session_id, m_stream_id });
}

} // namespace velmora::relay
