#include "network/realtime_stream.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "model/input/traced_input.hpp"
#include "network/member_links.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/wire/wire_message.hpp"

#include <algorithm>

namespace velmora::network {

using model::ConnectionPath;
using secure::SecureLink;

namespace {

enum class EventClass : std::uint8_t { Press, Release, Cursor };

EventClass classify(const model::DatagramEvent& event)
{
    const auto* input = std::get_if<model::RemoteInput>(&event);
    if (input == nullptr) return EventClass::Cursor;
    return model::is_release(*input) ? EventClass::Release : EventClass::Press;
}

// The key or button an input event presses or releases, if it is one.
std::optional<core::HeldInput> held_input_of(const model::DatagramEvent& event)
{
    const auto* input = std::get_if<model::RemoteInput>(&event);
    if (input == nullptr) return std::nullopt;
    if (const auto* key = std::get_if<model::KeyInput>(input)) return core::HeldInput { key->key };
    if (const auto* button = std::get_if<model::ButtonInput>(input))
        return core::HeldInput { button->button };
    return std::nullopt;
}

std::chrono::milliseconds send_timeout_for(const NetworkConfig& config, ConnectionPath path)
{
    return path == ConnectionPath::Relay ? config.realtime.relay_send_timeout
                                         : config.realtime.lan_send_timeout;
}

// One send of the encoded event within the path's deadline. A timed-out send leaves the link
// broken; the caller drops it.
async::Task<Result<void>> send_within(RealtimeStreamSlot& slot, SecureLink& link,
    std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit)
{
    const auto executor = co_await boost::asio::this_coro::executor;
    bool expired = false;
    Result<void> sent;
    if (SendDeadline::usable_on(executor)) {
        auto armed = slot.deadline.arm(executor, link, limit);
        sent = co_await secure::send_secure_bytes(link, bytes);
        expired = armed.expired();
    } else {
        // Off a strand the slot's timer could close the socket under a running write.
        auto raced = co_await async::with_timeout(secure::send_secure_bytes(link, bytes), limit);
        expired = !raced.has_value();
        if (raced) sent = std::move(*raced);
    }
    if (expired) {
        link.close();
        co_return fail(ErrorKind::TimedOut, "real-time send timed out");
    }
    co_return sent;
}

// Numbers the event and encodes it into the slot's buffer. Kept out of the coroutine so that
// the message does not swell its frame beyond what the frame cache keeps.
Result<void> encode_next_event(
    core::AppCore& core, model::DatagramEvent event, std::vector<std::uint8_t>& out)
{
    const std::uint64_t sequence = core.counters().realtime_sequence.fetch_add(1);
    const protocol::WireMessage message { model::DatagramPayload {
        core.realtime_session_id(), sequence, std::move(event) } };
    return protocol::encode_wire_message_into(message, out);
}

// A LAN link of the stream gives up on a peer that stopped acknowledging within one send
// deadline: without it a write into a cut cable completes into the socket's buffer and the
// input goes on flowing into nothing.
void bound_unacknowledged(const NetworkContext& context, secure::SecureLink& link, ConnectionPath path)
{
    auto* tcp = link.tcp_stream();
    if (path != ConnectionPath::Lan || tcp == nullptr) return;
    if (auto limited
        = context.socket_options->limit_unacknowledged(*tcp, context.config.realtime.lan_send_timeout);
        !limited)
        VELMORA_DEBUG(log_targets::network, "real-time link keeps the system's retransmission limit: {}",
            limited.error().chain_text());
}

bool same_endpoint(const boost::asio::ip::tcp::endpoint& endpoint, const core::LanAddress& address)
{
    return endpoint.address() == address.ip && endpoint.port() == address.tcp_port;
}

std::optional<boost::asio::ip::tcp::endpoint> tcp_peer_of(secure::SecureLink& link)
{
    auto* tcp = link.tcp_stream();
    if (tcp == nullptr) return std::nullopt;
    boost::system::error_code error;
    auto endpoint = tcp->remote_endpoint(error);
    if (error) return std::nullopt;
    return endpoint;
}

RealtimeStreamSlot::Stream make_stream(SecureLink link, ConnectionPath path)
{
    auto peer = tcp_peer_of(link);
    return RealtimeStreamSlot::Stream { std::move(link), path, peer };
}

// The second attempt: a fresh link, the same bytes, and the link kept when the send succeeds.
async::Task<Result<void>> send_on_fresh_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string_view target, RealtimeStreamSlot& slot)
{
    auto fresh = co_await open_member_link(core, context, std::string(target), LinkPurpose::Realtime);
    if (!fresh) co_return fail(std::move(fresh.error()));
    bound_unacknowledged(*context, fresh->link, fresh->path);
    auto sent = co_await send_within(
        slot, fresh->link, slot.encoded, send_timeout_for(context->config, fresh->path));
    if (sent) slot.stream.emplace(make_stream(std::move(fresh->link), fresh->path));
    co_return sent;
}

bool stream_matches_lan_address(
    core::AppCore& core, std::string_view device_id, const RealtimeStreamSlot::Stream& stream)
{
    if (!stream.tcp_peer) return false;
    auto address = core::member_lan_address(core, device_id);
    return address && same_endpoint(*stream.tcp_peer, *address);
}

bool realtime_path_still_valid(core::AppCore& core, std::string_view device_id, ConnectionPath path)
{
    switch (path) {
    case ConnectionPath::Lan:
        if (!core.lan_peers().is_reachable(device_id)) return false;
        // While the LAN is backed off and the relay could carry the stream, the next send
        // takes the relay rather than a LAN path that just failed.
        return !(core.presence().lan_backed_off(device_id) && group_fallback_enabled(core)
            && core.presence().on_relay(device_id));
    case ConnectionPath::Relay:
        return core.presence().on_relay(device_id) && group_fallback_enabled(core);
    case ConnectionPath::DirectInternet:
    case ConnectionPath::Offline:
        return false;
    }
    return false;
}

// Swaps the slot's stream for a fresh LAN link once no key is held through it.
async::Task<void> upgrade_realtime_to_lan(std::string device_id, std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::shared_ptr<RealtimeStreamSlot> slot)
{
    struct ClearFlag {
        RealtimeStreamSlot& slot;
        ~ClearFlag() { slot.upgrade_running.store(false); }
    } clear_flag { *slot };

    auto peer = core::member_lan_peer(*core, device_id);
    if (!peer) co_return;
    const core::LanAddress address = peer->address;
    const auto& config = context->config;
    auto key = core->group().static_key();
    secure::LanDialTarget dial { address.ip, address.tcp_port, std::move(peer->public_key) };
    auto link = co_await secure::connect_lan_initiator(std::move(dial), *key,
        config.secure.realtime_handshake_timeout, *context->socket_options, config.secure);
    key.reset();
    if (!link) {
        VELMORA_DEBUG(log_targets::network, "real-time LAN upgrade to {} failed: {}", device_id,
            link.error().chain_text());
        core->presence().record_lan_failure(device_id);
        co_return;
    }

    const auto deadline = async::TimerClock::now() + config.realtime.upgrade_wait;
    for (;;) {
        auto lock = co_await slot->stream_lock.lock();
        if (slot->stream && slot->stream->path == ConnectionPath::Lan) {
            const auto& endpoint = slot->stream->tcp_peer;
            if (endpoint && same_endpoint(*endpoint, address))
                co_return; // already there; the new link closes
        }
        if (slot->held_inputs.empty()) {
            VELMORA_DEBUG(log_targets::network, "real-time stream to {} moved back to the LAN", device_id);
            slot->drop_stream();
            bound_unacknowledged(*context, *link, ConnectionPath::Lan);
            slot->stream.emplace(make_stream(std::move(*link), ConnectionPath::Lan));
            co_return;
        }
        lock.unlock();
        // Swap only with no key held, so no release goes another way than its press.
        if (async::TimerClock::now() >= deadline || !core->lan_peers().is_reachable(device_id)) co_return;
        co_await async::sleep_for(config.realtime.upgrade_poll);
    }
}

// Starts the move back to the LAN when the member is reachable there, no back-off runs and no
// move runs for the slot yet. Returns at once.
void maybe_start_lan_upgrade(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string device_id,
    std::shared_ptr<RealtimeStreamSlot> slot)
{
    if (!core->lan_peers().is_reachable(device_id)) return;
    if (core->presence().lan_backed_off(device_id)) return;
    if (slot->upgrade_running.exchange(true)) return;
    auto& tasks = core->tasks();
    // Its link is made on the loop that will send on it.
    const auto executor = core->realtime_executor();
    tasks.spawn_on(executor,
        upgrade_realtime_to_lan(std::move(device_id), std::move(core), std::move(context), std::move(slot)),
        "real-time LAN upgrade");
}

} // namespace

async::Task<Result<void>> send_realtime_event(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string_view target, model::DatagramEvent event)
{
    const EventClass event_class = classify(event);
    if (event_class == EventClass::Press) {
        // Releases pass both pauses, so a key that went down before a pause still comes up.
        if (core::effective_sharing_paused(*core))
            co_return fail(ErrorKind::Refused, "input sharing is paused on this computer");
        if (core->presence().member_state(target).paused)
            co_return fail(ErrorKind::Refused, "target computer paused input sharing");
    }
    const bool is_input = event_class != EventClass::Cursor;
    const auto held = held_input_of(event);
    // Kept only while the stage trace is on: the event itself is moved into the encoder.
    std::optional<model::RemoteInput> traced;
    if (stage_trace::recorder() != nullptr)
        if (const auto* input = std::get_if<model::RemoteInput>(&event)) traced = *input;
    const auto& config = context->config;

    auto slot = context->realtime_slots->slot_for(target);
    // Free in the common case: taken without suspending, which the awaited lock always does.
    auto lock = slot->stream_lock.try_lock();
    if (!lock) lock.emplace(co_await slot->stream_lock.lock());

    // Taken under the slot's lock: events reach the wire in the order of their numbers.
    VELMORA_CO_TRY(encode_next_event(*core, std::move(event), slot->encoded));

    if (slot->stream && !realtime_path_still_valid(*core, target, slot->stream->path)) {
        VELMORA_DEBUG(
            log_targets::network, "dropping the real-time stream to {} after a path change", target);
        slot->drop_stream();
    }
    // Whether the stored stream runs to the member's LAN address, judged at most once per
    // event and stream: for the drop below and for the upgrade after the send alike.
    std::optional<bool> at_lan_address;
    const auto stream_at_lan_address = [&] {
        if (!at_lan_address) at_lan_address = stream_matches_lan_address(*core, target, *slot->stream);
        return *at_lan_address;
    };
    // A held key's release must travel the stream that carried its press.
    if (slot->stream && slot->stream->path == ConnectionPath::Lan && slot->held_inputs.empty()
        && !stream_at_lan_address()) {
        VELMORA_DEBUG(
            log_targets::network, "dropping the real-time stream to {} after an address change", target);
        slot->drop_stream();
    }
    if (held && event_class == EventClass::Press
        && std::ranges::find(slot->held_inputs, *held) == slot->held_inputs.end())
        slot->held_inputs.push_back(*held);

    // Starts as success: an error made up front would allocate its text on every event.
    Result<void> result;
    bool sent = false;
    if (slot->stream) {
        auto first = co_await send_within(
            *slot, slot->stream->link, slot->encoded, send_timeout_for(config, slot->stream->path));
        sent = first.has_value();
        if (!sent) {
            slot->drop_stream();
            VELMORA_DEBUG(log_targets::network, "reconnecting the real-time stream to {}", target);
        }
    }
    if (!sent) {
        at_lan_address.reset(); // a fresh link may be stored in its place
        result = co_await send_on_fresh_link(core, context, target, *slot);
    }
    if (result && traced) model::trace_key(stage_trace::Point::Sent, *traced);

    if (!result) {
        // The stream is gone; the receiver releases what this session held when it ends.
        slot->held_inputs.clear();
    } else if (held && event_class == EventClass::Release) {
        std::erase(slot->held_inputs, *held);
    }

    bool upgrade_wanted = false;
    if (slot->stream) {
        upgrade_wanted = slot->stream->path == ConnectionPath::Relay || !stream_at_lan_address();
    }
    lock->unlock();
    if (upgrade_wanted) maybe_start_lan_upgrade(core, context, std::string(target), slot);
    if (result && is_input) core->counters().input_events_sent.fetch_add(1);
    co_return result;
}

} // namespace velmora::network
