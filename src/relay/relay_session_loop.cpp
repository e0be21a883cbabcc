#include "relay/relay_session_loop.hpp"

#include "base/async/guard_checked_token.hpp"
#include "base/async/strand.hpp"
#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/log.hpp"
#include "relay/relay_constants.hpp"
#include "relay/relay_control_plane.hpp"
#include "relay/relay_refusals.hpp"
#include "relay/relay_session_core.hpp"
#include "relay/relay_sessions.hpp"
#include "relay/relay_writer.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
using Clock = async::TimerClock;

template <typename Duration> Instant::duration as_instant(Duration value)
{
    return std::chrono::duration_cast<Instant::duration>(value);
}

RelaySessionOutcome ended(
    std::string text, RelayEndKind kind, std::optional<std::chrono::nanoseconds> duration)
{
    return RelaySessionOutcome { RelaySessionEnd::Ended,
        RelayEndReason { std::move(text), kind, 0, duration } };
}

RelaySessionOutcome ended_after(RelaySessionState& state, std::string text, RelayEndKind kind, Instant now)
{
    return ended(std::move(text), kind, now - state.started_at);
}

RelaySessionOutcome plain_end(RelaySessionEnd end)
{
    return RelaySessionOutcome { end, std::nullopt };
}

asio::ip::address plain_address(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

bool address_went_away(const std::optional<asio::ip::address>& local, const core::NetworkEventRequest& event)
{
    if (!local || !event.addresses) return false;
    const auto address = plain_address(*local);
    if (address.is_loopback()) return false;
    return std::none_of(event.addresses->begin(), event.addresses->end(),
        [&](const asio::ip::address& known) { return plain_address(known) == address; });
}

void check_liveness(RelaySessionState& state, Instant now)
{
    const auto deadline = now + as_instant(state.timings.ping_answer_after_network_event);
    if (!state.pending_ping)
        send_relay_ping(state, now, deadline);
    else
        state.ping_deadline = std::min(state.ping_deadline, deadline);
}

void answer_stream_request(RelaySessionState& state, core::OpenStreamRequest request, Instant now)
{
    if (!state.presence->online(request.device_id)) {
        request.reply.send(
            fail(ErrorKind::Unavailable, "The computer is not reachable through the Internet relay"));
        return;
    }
    if (auto session = state.session_by_peer.find(request.device_id);
        session != state.session_by_peer.end()) {
        request.reply.send(open_relay_stream(state, session->second, request.priority));
        return;
    }
    auto& waiters = state.stream_waiters[request.device_id];
    if (waiters.size() >= session_limits.waiters_per_peer) {
        request.reply.send(fail(ErrorKind::Unavailable, "Too many encrypted relay streams are waiting"));
        return;
    }
    waiters.push_back(StreamWaiter { std::move(request.reply), request.priority });
    if (auto retry = state.session_retries.find(request.device_id); retry != state.session_retries.end())
        retry->second.next_attempt.reset();
    state.reopen_after.erase(request.device_id);
    want_relay_session(state, request.device_id, now);
}

} // namespace

SessionParameters session_parameters(const Authenticated& authenticated, const RelayTimings& timings)
{
    SessionParameters parameters;
    parameters.largest_frame = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(authenticated.max_frame_bytes, 45, frame_max_size));
    const auto interval_max
        = std::chrono::duration_cast<std::chrono::milliseconds>(timings.ping_interval_max);
    parameters.ping_interval
        = authenticated.ping_interval_ms >= static_cast<std::uint64_t>(interval_max.count())
        ? timings.ping_interval_max
        : std::chrono::milliseconds(std::max<std::uint64_t>(authenticated.ping_interval_ms, 100));
    parameters.peer_cap = authenticated.max_group_devices == 0
        ? 0
        : static_cast<std::size_t>(std::min<std::uint64_t>(authenticated.max_group_devices, 64) - 1);
    return parameters;
}

RelaySessionState::RelaySessionState(RelaySessionCore& core, std::shared_ptr<core::RelayShared> relay,
    std::shared_ptr<RelayPresence> presence, RandomSource& random, RelaySessionTemplate session_template,
    SessionParameters parameters, RelayTimings timings, IncomingStreamSender incoming, Instant start)
    : core(core)
    , relay(std::move(relay))
    , presence(std::move(presence))
    , random(random)
    , session_template(std::move(session_template))
    , timings(timings)
    , incoming_streams(std::move(incoming))
    , own_key_text(core.own_key_text())
    , peer_cap(parameters.peer_cap)
    , ping_interval(parameters.ping_interval)
    , started_at(start)
    , last_inbound_at(start)
    , next_recheck_at(start + std::chrono::seconds(1))
    , seen_membership_epoch(core.membership_epoch())
    , next_ping_at(start + as_instant(parameters.ping_interval))
    , control_bucket(full_bucket(session_limits.control_rate, session_limits.control_rate, start))
    , open_bucket(full_bucket(session_limits.open_rate, session_limits.open_rate, start))
{
}

std::unique_ptr<RelaySessionState> start_session_state(RelaySessionCore& core,
    std::shared_ptr<core::RelayShared> relay, std::shared_ptr<RelayPresence> presence, RandomSource& random,
    const Authenticated& authenticated, RelaySessionTemplate session_template, RelayTimings timings,
    IncomingStreamSender incoming, Instant start)
{
    auto parameters = session_parameters(authenticated, timings);
    session_template.largest_frame = parameters.largest_frame;
    return std::make_unique<RelaySessionState>(core, std::move(relay), std::move(presence), random,
        std::move(session_template), parameters, timings, std::move(incoming), start);
}

std::optional<RelaySessionOutcome> relay_session_tick(RelaySessionState& state, Instant now)
{
    if (state.pending_ping && now >= state.ping_deadline)
        return ended_after(state, "the Internet relay stopped answering", RelayEndKind::Silent, now);
    const auto silence
        = now > state.last_inbound_at ? now - state.last_inbound_at : Instant::duration::zero();
    if (silence > 2 * as_instant(state.ping_interval))
        return ended_after(state, "nothing arrived from the Internet relay", RelayEndKind::Silent, now);
    if (!state.pending_ping && now >= state.next_ping_at)
        send_relay_ping(state, now, now + as_instant(state.timings.ping_answer));

    if (now >= state.next_recheck_at) {
        state.next_recheck_at = now + std::chrono::seconds(1);
        if (auto end = state.core.recheck(now)) return plain_end(*end);
    }
    if (const auto epoch = state.core.membership_epoch(); epoch != state.seen_membership_epoch) {
        state.seen_membership_epoch = epoch;
        if (state.core.own_key_text() != state.own_key_text) return plain_end(RelaySessionEnd::Reconfigure);
        sync_relay_peers(state, false, now);
    }

    std::vector<std::string> expired;
    for (const auto& [device_id, pending] : state.pending_opens)
        if (pending.deadline <= now) expired.push_back(device_id);
    for (const auto& device_id : expired) {
        VELMORA_DEBUG(log_targets::relay, "encrypted relay session request timed out");
        fail_session_request(state, device_id, now);
    }

    std::vector<std::string> candidates;
    for (auto& [device_id, retry] : state.session_retries) {
        if (retry.next_attempt && *retry.next_attempt <= now) {
            retry.next_attempt.reset();
            candidates.push_back(device_id);
        }
    }
    for (auto it = state.reopen_after.begin(); it != state.reopen_after.end();) {
        if (it->second <= now) {
            candidates.push_back(it->first);
            it = state.reopen_after.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& device_id : candidates) {
        if (needs_relay_session(state, device_id)
            && std::find(state.open_queue.begin(), state.open_queue.end(), device_id)
                == state.open_queue.end())
            state.open_queue.push_back(device_id);
    }

    retry_after_rate_limit(state, now);

    for (auto it = state.stream_waiters.begin(); it != state.stream_waiters.end();) {
        std::erase_if(it->second, [](const StreamWaiter& waiter) { return waiter.reply.receiver_gone(); });
        it = it->second.empty() ? state.stream_waiters.erase(it) : std::next(it);
    }
    flush_relay_controls(state, now);
    return std::nullopt;
}

std::optional<RelaySessionOutcome> handle_relay_request(RelaySessionState& state, core::RelayRequest request,
    const std::optional<asio::ip::address>& local_address, Instant now)
{
    if (auto* open = std::get_if<core::OpenStreamRequest>(&request)) {
        answer_stream_request(state, std::move(*open), now);
        return std::nullopt;
    }
    if (auto* closed = std::get_if<core::StreamClosedRequest>(&request)) {
        forget_closed_stream(state, closed->session_id, closed->stream_id);
        return std::nullopt;
    }
    const auto& event = std::get<core::NetworkEventRequest>(request);
    if (event.at >= state.started_at) {
        if (!event.changed)
            return ended("this computer resumed from sleep", RelayEndKind::NetworkChanged, std::nullopt);
        if (address_went_away(local_address, event))
            return ended("the network address of the relay connection went away",
                RelayEndKind::NetworkChanged, std::nullopt);
    }
    check_liveness(state, now);
    return std::nullopt;
}

namespace {

struct InboundEvent {
    RelayRead read;
};
struct WriterDoneEvent {
    Result<void> result;
};
struct RequestEvent {
    core::RelayRequest request;
};
struct RequestsGoneEvent { };
struct TickEvent { };
struct HelperDoneEvent { };
using SessionEvent = std::variant<InboundEvent, WriterDoneEvent, RequestEvent, RequestsGoneEvent, TickEvent,
    HelperDoneEvent>;
using EventSender = async::ChannelSender<SessionEvent>;

// Reads one message at a time and waits for the loop to take it before reading on.
async::Task<void> read_relay_messages(
    RelaySocket& socket, EventSender events, std::shared_ptr<async::PermitSignal> turn)
{
    for (;;) {
        auto read = co_await socket.read();
        const bool last = read.end != ReadEnd::Message;
        events.try_send(InboundEvent { std::move(read) });
        if (last) co_return;
        co_await turn->wait();
    }
}

async::Task<void> write_relay_messages(
    RelaySocket& socket, RelayWriterSource source, std::chrono::nanoseconds timeout, EventSender events)
{
    auto result = co_await run_relay_writer(socket, std::move(source), timeout);
    events.try_send(WriterDoneEvent { std::move(result) });
}

// Ticks on a fixed grid from `start`; ticks missed during a stall are skipped.
async::Task<void> tick_relay_session(Instant start, std::chrono::nanoseconds period, EventSender events)
{
    const auto step = as_instant(period);
    auto next = start;
    for (;;) {
        if (Clock::now() < next) co_await async::sleep_until(next);
        events.try_send(TickEvent {});
        next += step;
        const auto after = Clock::now();
        while (next <= after)
            next += step;
    }
}

// The receiver belongs to the worker, which a cancelled session leaves without waiting for its
// helpers: a wake already on its way when the forwarder was stopped must not reach the receiver,
// so the stop is looked at before every use of it.
async::Task<void> forward_relay_requests(core::RelayRequestReceiver& requests, EventSender events)
{
    for (;;) {
        co_await requests.wait_ready();
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
        while (auto request = requests.try_receive())
            events.try_send(RequestEvent { std::move(*request) });
        if (requests.senders_gone()) {
            events.try_send(RequestsGoneEvent {});
            co_return;
        }
    }
}

enum Helper : std::size_t { Reader, Writer, Ticker, Forwarder, HelperCount };

// What the helpers use, kept alive by each of them until it has ended, even when the loop
// itself is torn down first (the worker cancelled at exit).
struct SessionHelpers {
    std::unique_ptr<RelaySocket> socket;
    std::array<asio::cancellation_signal, HelperCount> stop;

    void stop_all()
    {
        for (auto& signal : stop)
            signal.emit(asio::cancellation_type::terminal);
    }
};

std::string error_text(const Error& error)
{
    return error.chain_text();
}

async::Task<RelaySessionOutcome> run_session_on_strand(
    RelaySessionInputs inputs, RelaySessionCore& view, RandomSource& random)
{
    const auto executor = co_await asio::this_coro::executor;
    const auto start = Clock::now();
    auto channels = make_relay_writer_channels();
    const auto& authenticated = inputs.authenticated;
    auto pacer = std::make_shared<async::Guarded<RelayPacer>>(
        make_relay_pacer(authenticated.max_frames_per_second, authenticated.max_bytes_per_second, start));
    RelaySessionTemplate session_template { frame_max_size, channels.queues, std::move(pacer),
        inputs.relay->requests, inputs.timings.spare };
    channels.queues.reset();
    auto state = start_session_state(view, inputs.relay, inputs.presence, random, authenticated,
        session_template, inputs.timings, std::move(inputs.incoming_streams), start);
    session_template = {};

    auto [events_sender, events] = async::make_channel<SessionEvent>();
    auto reader_turn = std::make_shared<async::PermitSignal>();
    auto helpers = std::make_shared<SessionHelpers>();
    helpers->socket = std::move(inputs.socket);
    auto& stop = helpers->stop;
    std::size_t running = 0;
    auto launch = [&](Helper helper, async::Task<void> task) {
        ++running;
        asio::co_spawn(executor, std::move(task),
            asio::bind_cancellation_slot(
                stop[helper].slot(), [done = events_sender, helpers](std::exception_ptr) mutable {
                    done.try_send(HelperDoneEvent {});
                }));
    };
    auto& socket = *helpers->socket;
    launch(Reader, read_relay_messages(socket, events_sender, reader_turn));
    launch(Writer,
        write_relay_messages(socket, std::move(channels.source), inputs.timings.spare, events_sender));
    sync_relay_peers(*state, true, start);
    launch(Ticker, tick_relay_session(start, inputs.timings.session_tick, events_sender));
    launch(Forwarder, forward_relay_requests(inputs.requests, events_sender));
    events_sender.reset();

    std::optional<RelaySessionOutcome> outcome;
    bool reader_ended = false;
    bool writer_ended = false;
    // Cancelled from outside (the program exits): the helpers are stopped and end on their own.
    struct StopOnUnwind {
        SessionHelpers& helpers;
        RelaySessionState* state;
        bool armed = true;
        ~StopOnUnwind()
        {
            if (!armed) return;
            helpers.stop_all();
            if (state) end_relay_sessions(*state);
        }
    } unwind { *helpers, state.get() };
    while (!outcome) {
        auto event = co_await events.receive();
        if (!event) break;
        const auto now = Clock::now();
        if (auto* inbound = std::get_if<InboundEvent>(&*event)) {
            const auto& read = inbound->read;
            switch (read.end) {
            case ReadEnd::Message:
            case ReadEnd::Closed:
                if (auto reason = handle_relay_message(*state, read, now))
                    outcome = RelaySessionOutcome { RelaySessionEnd::Ended, std::move(*reason) };
                break;
            case ReadEnd::StreamEnded:
                outcome = ended_after(
                    *state, "encrypted relay closed the WebSocket", RelayEndKind::Transport, now);
                break;
            case ReadEnd::Failed:
                outcome = ended_after(*state,
                    fmt::format("encrypted relay connection failed: {}", read.error_text),
                    RelayEndKind::Transport, now);
                break;
            }
            reader_ended = read.end != ReadEnd::Message;
            reader_turn->notify();
        } else if (auto* writer = std::get_if<WriterDoneEvent>(&*event)) {
            writer_ended = true;
            outcome = ended_after(*state,
                writer->result ? std::string("The Internet relay connection ended")
                               : error_text(writer->result.error()),
                RelayEndKind::Transport, now);
        } else if (auto* request = std::get_if<RequestEvent>(&*event)) {
            outcome = handle_relay_request(*state, std::move(request->request), inputs.local_address, now);
        } else if (std::holds_alternative<RequestsGoneEvent>(*event)) {
            outcome = plain_end(RelaySessionEnd::Stop);
        } else if (std::holds_alternative<TickEvent>(*event)) {
            outcome = relay_session_tick(*state, now);
        } else {
            --running;
        }
    }
    if (!outcome) outcome = plain_end(RelaySessionEnd::Stop);

    // The end: nothing of this connection is served any more.
    stop[Ticker].emit(asio::cancellation_type::terminal);
    stop[Forwarder].emit(asio::cancellation_type::terminal);
    end_relay_sessions(*state);
    auto queues = state->session_template.queues;
    state.reset();
    unwind.state = nullptr;

    const auto close_limit = Clock::now() + std::chrono::seconds(1);
    const bool orderly = outcome->end != RelaySessionEnd::Ended;
    const bool relay_closed = !orderly && outcome->reason && outcome->reason->kind == RelayEndKind::Closed;
    if (orderly && !writer_ended) {
        RelayWriterItem close;
        close.kind = RelayWriterItem::Kind::Close;
        (void)queues->push(std::move(close), true);
    }
    queues.reset();
    // Requests forwarded but not yet served are answered; later ones wait in the channel for the worker.
    auto drain = [&](SessionEvent& event) {
        if (auto* request = std::get_if<RequestEvent>(&event))
            refuse_relay_request(std::move(request->request), "The Internet relay connection ended");
        else if (std::holds_alternative<HelperDoneEvent>(event))
            --running;
        else if (auto* inbound = std::get_if<InboundEvent>(&event)) {
            reader_ended = reader_ended || inbound->read.end != ReadEnd::Message;
            reader_turn->notify();
        } else if (std::holds_alternative<WriterDoneEvent>(event))
            writer_ended = true;
    };
    // An orderly end lets the writer send its Close; after the relay's Close the rest is read
    // and dropped; either for at most a second.
    while ((orderly && !writer_ended) || (relay_closed && !reader_ended)) {
        const auto now = Clock::now();
        if (now >= close_limit) break;
        if (!co_await async::with_deadline(events.wait_ready(), close_limit)) break;
        while (auto event = events.try_receive())
            drain(*event);
    }
    stop[Reader].emit(asio::cancellation_type::terminal);
    stop[Writer].emit(asio::cancellation_type::terminal);
    while (running > 0) {
        auto event = co_await events.receive();
        if (!event) break;
        drain(*event);
    }
    unwind.armed = false;
    co_return std::move(*outcome);
}

} // namespace

async::Task<RelaySessionOutcome> run_relay_session_with(
    RelaySessionInputs inputs, RelaySessionCore& view, RandomSource& random)
{
    // The loop and its helpers take turns on one strand: they share the socket, and cancelling
    // a helper must not meet it running elsewhere.
    const auto executor = co_await asio::this_coro::executor;
    if (async::is_strand(executor)) co_return co_await run_session_on_strand(std::move(inputs), view, random);
    co_return co_await asio::co_spawn(asio::make_strand(executor),
        run_session_on_strand(std::move(inputs), view, random), async::checked_awaitable);
}

async::Task<RelaySessionOutcome> run_relay_session(RelaySessionInputs inputs)
{
    CoreSessionCore view(inputs.core, inputs.links, inputs.environment, inputs.relay_url, inputs.own_key_text,
        inputs.group_secret_text);
    OpenSslRandom random;
    co_return co_await run_relay_session_with(std::move(inputs), view, random);
}

} // namespace velmora::relay
