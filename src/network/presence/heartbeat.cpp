#include "network/presence/heartbeat.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

#include <limits>

namespace velmora::network {

std::uint32_t saturating_millis(std::chrono::nanoseconds elapsed)
{
    if (elapsed <= std::chrono::nanoseconds::zero()) return 0;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
    return millis >= static_cast<std::chrono::milliseconds::rep>(largest)
        ? largest
        : static_cast<std::uint32_t>(millis);
}

async::Task<Result<HeartbeatReply>> exchange_heartbeat(
    secure::SecureLink& link, std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused)
{
    const auto started = async::TimerClock::now();
    protocol::PingMessage ping { epoch_millis_now(), std::move(displays), sharing_paused };
    const std::uint64_t sent_at_ms = ping.sent_at_ms;
    const protocol::WireMessage message(std::move(ping));
    VELMORA_CO_TRY(co_await secure::send_secure_message(link, message));
    auto answer = co_await secure::read_secure_message(link);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail(Error::from_text(ErrorKind::ClosedByPeer, heartbeat_closed_text));
    auto* pong = std::get_if<protocol::PongMessage>(&**answer);
    if (pong == nullptr || pong->sent_at_ms != sent_at_ms)
        co_return fail(Error::from_text(ErrorKind::InvalidInput, heartbeat_unexpected_text));
    co_return HeartbeatReply { std::move(pong->displays), pong->sharing_paused,
        saturating_millis(async::TimerClock::now() - started) };
}

async::Task<Result<HeartbeatReply>> probe_peer(core::LanPeer peer, secure::PrivateKey key,
    std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused, ProbeLinks links,
    std::chrono::milliseconds connect_timeout)
{
    secure::LanDialTarget target { peer.address.ip, peer.address.tcp_port, std::move(peer.public_key) };
    auto link = co_await secure::connect_lan_initiator(
        std::move(target), std::move(key), connect_timeout, *links.socket_options, links.secure);
    if (!link) co_return fail(std::move(link.error()));
    // The link closes when this frame ends.
    co_return co_await exchange_heartbeat(*link, std::move(displays), sharing_paused);
}

async::Task<Result<HeartbeatReply>> run_heartbeat_probe(core::LanPeer peer, secure::PrivateKey key,
    std::vector<model::DisplayInfo> displays, std::optional<bool> sharing_paused, ProbeLinks links,
    std::chrono::milliseconds timeout)
{
    const auto started = async::TimerClock::now();
    auto probed
        = co_await async::with_timeout(probe_peer(std::move(peer), std::move(key), std::move(displays),
                                           sharing_paused, std::move(links), timeout),
            timeout);
    // The link's own waits are as long as the whole probe's and start later; when both lapse in
    // one turn of the loop the link's may be seen first, but the probe as a whole ran out.
    const bool whole_probe_lapsed = async::TimerClock::now() - started >= timeout;
    if (!probed || (!*probed && probed->error().kind() == ErrorKind::TimedOut && whole_probe_lapsed))
        co_return fail(Error::from_text(ErrorKind::TimedOut, heartbeat_timed_out_text));
    if (!*probed) co_return fail(std::move(probed->error()));
    HeartbeatReply reply = std::move(**probed);
    reply.latency_ms = saturating_millis(async::TimerClock::now() - started);
    co_return reply;
}

} // namespace velmora::network
