#include "network/peer_messages.hpp"

#include "base/async/checked_io.hpp"
#include "base/async/strand.hpp"
#include "base/async/timeout.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/group_link_messages.hpp"
#include "core/lan_peers.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"
#include "model/input/traced_input.hpp"
#include "protocol/secure/secure_message.hpp"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <optional>

namespace velmora::network {

namespace {

using Clock = std::chrono::steady_clock;
using MessageRead = Result<std::optional<protocol::WireMessage>>;

std::optional<boost::asio::ip::address> link_ip(const secure::PeerAddress& address)
{
    if (auto* v4 = std::get_if<secure::peer_address::V4>(&address))
        return boost::asio::ip::address(v4->address);
    if (auto* v6 = std::get_if<secure::peer_address::V6>(&address))
        return boost::asio::ip::address(v6->address);
    return std::nullopt;
}

// Ends when a read from a stranger has waited too long: no message begun within `idle`, or a
// begun one unfinished within `message_limit`. Which of the two it was lands in `reason`.
async::Task<void> stranger_watchdog(const std::atomic<bool>& started, Clock::duration idle,
    Clock::duration message_limit, std::string& reason)
{
    const auto begin = Clock::now();
    const auto step = std::max<Clock::duration>(message_limit / 4, std::chrono::milliseconds(1));
    std::optional<Clock::time_point> started_at;
    for (;;) {
        const auto now = Clock::now();
        if (!started_at && started.load(std::memory_order_acquire)) started_at = now;
        if (started_at && now - *started_at >= message_limit) {
            reason = "message from an untrusted peer did not finish in time";
            co_return;
        }
        if (!started_at && now - begin >= idle) {
            reason = "untrusted peer sent no message in time";
            co_return;
        }
        co_await async::sleep_for(step);
    }
}

async::Task<MessageRead> race_stranger_read(
    secure::SecureLink& link, std::size_t limit, Clock::duration idle, Clock::duration message_limit)
{
    auto executor = co_await boost::asio::this_coro::executor;
    std::atomic<bool> started { false };
    std::string reason;
    auto read = [&]() -> async::Task<MessageRead> {
        const secure::ReadLimits limits { limit, &started };
        co_return co_await secure::read_secure_message(link, limits);
    };
    auto [order, read_error, value, watchdog_error]
        = co_await boost::asio::experimental::make_parallel_group(
            boost::asio::co_spawn(executor, read(), boost::asio::deferred),
            boost::asio::co_spawn(
                executor, stranger_watchdog(started, idle, message_limit, reason), boost::asio::deferred))
              .async_wait(boost::asio::experimental::wait_for_one(), async::checked_awaitable);
    if (order[0] == 0) {
        if (read_error) std::rethrow_exception(read_error);
        co_return std::move(value);
    }
    if (watchdog_error) std::rethrow_exception(watchdog_error);
    link.mark_broken();
    co_return fail(Error(reason));
}

void prove_place(void* place)
{
    static_cast<IncomingPlace*>(place)->prove_member();
}

// Members get the format's limits and no deadline: their kept links idle by design. `read_at`,
// when set, receives when a member's message was read, before it was decoded. `unproven`, when
// set, is the member's place still counted as a stranger's: it is proven once the message's
// first chunk decrypted.
async::Task<MessageRead> read_next_message(secure::SecureLink& link, bool trusted,
    const NetworkConfig& config, Clock::time_point* read_at, IncomingPlace* unproven)
{
    if (trusted) {
        const secure::ReadLimits limits { .read_at = read_at,
            .on_authentic = unproven != nullptr ? &prove_place : nullptr,
            .authentic_context = unproven };
        co_return co_await secure::read_secure_message(link, limits);
    }
    async::check_no_guard_held("read_next_message");
    auto executor = co_await boost::asio::this_coro::executor;
    if (async::is_strand(executor))
        co_return co_await race_stranger_read(link, config.stranger_message_limit,
            config.stranger_idle_timeout, config.stranger_message_timeout);
    co_return co_await boost::asio::co_spawn(boost::asio::make_strand(executor),
        race_stranger_read(link, config.stranger_message_limit, config.stranger_idle_timeout,
            config.stranger_message_timeout),
        async::checked_awaitable);
}

async::Task<Result<void>> handle_clipboard(core::AppCore& core, const NetworkContext& context,
    const IncomingLink& incoming, protocol::ClipboardBundle bundle)
{
    if (bundle.origin_device_id != incoming.peer_id
        || !core::is_trusted_member_key(core, incoming.peer_id, incoming.static_key)) {
        co_return fail("untrusted clipboard sender");
    }
    if (core::sharing_counts_as_paused(
            core.presence().member_state(incoming.peer_id), core.flags().permissions_complete()))
        co_return Result<void> {};
    // The system clipboard may take seconds to answer: the apply runs on the blocking pool, and
    // this link's reads wait for it without holding a runtime worker. The link's cancellation is
    // not passed on: the apply cannot be interrupted, and a cancellation that reached it from
    // another pool thread as it returned would throw out of the pool's thread and end the
    // process. The link sees its cancellation at its next wait.
    auto apply = [&]() -> async::Task<Result<void>> {
        co_return core.ports().clipboard->apply_clipboard_bundle(std::move(bundle), incoming.peer_id);
    };
    auto applied = co_await boost::asio::co_spawn(core.blocking_executor(), apply(),
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot {}, async::checked_awaitable));
    if (!applied) {
        VELMORA_WARN(log_targets::network, "incoming clipboard could not be applied: {}",
            applied.error().chain_text());
    }
    co_return Result<void> {};
}

async::Task<Result<void>> answer_ping(core::AppCore& core, const NetworkContext& context,
    const IncomingLink& incoming, secure::SecureLink& link, protocol::PingMessage ping)
{
    protocol::PongMessage pong;
    pong.sent_at_ms = ping.sent_at_ms;
    if (core::is_trusted_member_key(core, incoming.peer_id, incoming.static_key)) {
        core::record_member_pause(core, incoming.peer_id, ping.sharing_paused);
        context.handlers->record_peer_displays(core, incoming.peer_id, std::move(ping.displays));
        pong.displays = context.handlers->list_local_displays(core);
        pong.sharing_paused = core::effective_settings(core).sharingPaused;
    } else if (incoming.path == LinkPath::Lan) {
        if (auto known = core.lan_peers().find(incoming.peer_id)) {
            if (auto ip = link_ip(incoming.address)) known->address.ip = *ip;
            context.handlers->notify_removed_peer(core, incoming.static_key, std::move(*known));
        }
    }
    const protocol::WireMessage answer { std::move(pong) };
    co_return co_await secure::send_secure_message(link, answer);
}

core::LinkPeer link_peer(const IncomingLink& incoming, const std::optional<boost::asio::ip::address>& ip)
{
    return core::LinkPeer { incoming.static_key, incoming.peer_id, incoming.link_id,
        incoming.path == LinkPath::Relay, ip };
}

} // namespace

Result<void> check_identity_matches_channel(
    const model::DeviceIdentity& identity, std::span<const std::uint8_t> static_key)
{
    return core::identity_matches_channel(identity, static_key);
}

namespace {

// True when a link read on `executor` runs elsewhere than the real-time loop.
bool off_realtime_loop(const core::AppCore& core, const async::Executor& executor)
{
    return async::unstranded(executor) != async::unstranded(core.realtime_executor());
}

enum class LoopPlace : bool { MayMove, OnRealtimeLoop };

async::Task<Result<void>> message_loop(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::SecureLink link, IncomingLink& incoming,
    LoopPlace place);

// The rest of a link's life on the real-time loop, as a core task of its own: the task that
// accepted the link has ended, and shutdown cancels this one on its own strand.
async::Task<void> continue_on_realtime_loop(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::SecureLink link, IncomingLink incoming)
{
    HeldInputRelease release { *context, incoming };
    auto served = co_await message_loop(core, context, std::move(link), incoming, LoopPlace::OnRealtimeLoop);
    if (!served)
        VELMORA_DEBUG(log_targets::network, "secure peer connection ended: {}", served.error().chain_text());
}

async::Task<Result<void>> message_loop(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::SecureLink link, IncomingLink& incoming,
    LoopPlace place)
{
    using Kind = protocol::WireMessageKind;
    const auto ip = link_ip(incoming.address);
    bool move_wanted = false;
    // Set once a message of this link decrypted; a moved loop carries on a link that had one.
    bool authentic = place == LoopPlace::OnRealtimeLoop;
    for (;;) {
        // Trust can change between messages (a join approved, a member removed).
        const bool trusted = core::is_trusted_member_key(*core, incoming.peer_id, incoming.static_key);
        // A member's key alone proves nothing fresh: a recorded first handshake message replays
        // it. The link holds a member's place once something it sent decrypted; a stranger whose
        // join was approved has already sent its request.
        IncomingPlace* unproven = nullptr;
        if (trusted && incoming.place && !incoming.place->is_member()) {
            if (authentic)
                incoming.place->prove_member();
            else
                unproven = incoming.place.get();
        }
        // The stage trace's receipt and decode, read only while it is on.
        Clock::time_point read_at {};
        const bool tracing = stage_trace::recorder() != nullptr;
        auto read = co_await read_next_message(
            link, trusted, context->config, tracing ? &read_at : nullptr, unproven);
        if (!read) co_return fail(std::move(read.error()));
        if (!*read) {
            if (incoming.kept && trusted) core->ports().network->check_member_departure(incoming.peer_id);
            co_return Result<void> {};
        }
        authentic = true;
        const auto decoded_at = tracing ? Clock::now() : Clock::time_point {};
        protocol::WireMessage message = std::move(**read);
        const Kind kind = protocol::wire_message_kind(message);

        if (incoming.path == LinkPath::Relay && (kind == Kind::JoinRequest || kind == Kind::JoinDecision)) {
            co_return fail("joining is accepted only over the local network");
        }
        if (incoming.path == LinkPath::Lan && ip) core::record_channel_peer(*core, incoming.static_key, *ip);

        Result<void> handled;
        switch (kind) {
        case Kind::JoinRequest:
        case Kind::JoinDecision:
        case Kind::GroupSync:
        case Kind::MemberLeft:
            handled = co_await context->handlers->handle_group_message(
                core, link_peer(incoming, ip), std::move(message));
            break;
        case Kind::LeaseProposal:
        case Kind::LeaseGranted:
        case Kind::LeaseRevoked:
        case Kind::VideoStreamRequest:
        case Kind::VideoPathProbe:
        case Kind::VideoStreamStart:
        case Kind::VideoFrame: {
            const bool takes_link = kind == Kind::VideoStreamRequest;
            handled = co_await context->handlers->handle_video_message(
                core, link_peer(incoming, ip), link, std::move(message));
            // A stream that took the link over ends the loop with its own result.
            if (takes_link && (link.is_broken() || !handled)) co_return handled;
            break;
        }
        case Kind::Clipboard:
            handled = co_await handle_clipboard(
                *core, *context, incoming, std::get<protocol::ClipboardBundle>(std::move(message)));
            break;
        case Kind::Realtime: {
            incoming.kept = true;
            const auto& payload = std::get<model::DatagramPayload>(message);
            if (const auto* input = std::get_if<model::RemoteInput>(&payload.event)) {
                incoming.held_input = true;
                if (tracing) {
                    model::trace_key_at(stage_trace::Point::Received, *input, read_at);
                    model::trace_key_at(stage_trace::Point::Decoded, *input, decoded_at);
                }
            }
            handled = context->handlers->handle_realtime_payload(*core, link_peer(incoming, ip), payload);
            move_wanted = place == LoopPlace::MayMove;
            break;
        }
        case Kind::Ping:
            handled = co_await answer_ping(
                *core, *context, incoming, link, std::get<protocol::PingMessage>(std::move(message)));
            break;
        case Kind::Pong:
        case Kind::VideoPathReady:
            break; // answers to nothing asked on this link
        }
        if (!handled) co_return handled;
        if (move_wanted) {
            // An input stream is read on the real-time loop from its next message on: there
            // no worker handoff stands between the packet and the handler.
            move_wanted = false;
            place = LoopPlace::OnRealtimeLoop;
            const auto here = co_await boost::asio::this_coro::executor;
            if (!off_realtime_loop(*core, here)) continue;
            const auto loop = async::unstranded(core->realtime_executor());
            if (!link.move_to(loop)) {
                if (link.is_broken()) co_return fail("the real-time link could not move to its loop");
                continue; // a relay stream stays where it is
            }
            // The moved loop releases what the sender holds; this one no longer does.
            IncomingLink moved = incoming;
            incoming.held_input = false;
            auto& tasks = core->tasks();
            if (!tasks.spawn_on(loop,
                    continue_on_realtime_loop(core, context, std::move(link), std::move(moved)),
                    "secure peer connection")) {
                incoming.held_input = true;
                co_return fail("the core is stopping");
            }
            co_return Result<void> {};
        }
    }
}

} // namespace

HeldInputRelease::~HeldInputRelease()
{
    if (incoming.held_input && context.input_release)
        context.input_release->release_sender_session_input(incoming.peer_id, incoming.link_id);
}

async::Task<Result<void>> handle_peer_messages(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::SecureLink link, IncomingLink& incoming)
{
    return message_loop(std::move(core), std::move(context), std::move(link), incoming, LoopPlace::MayMove);
}

} // namespace velmora::network
