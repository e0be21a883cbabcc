#include "input/receive/remote_input_receipt.hpp"

#include "base/log.hpp"
#include "core/core_counters.hpp"
#include "evtap/virtual_keys.hpp"
#include "model/device_key.hpp"
#include "model/json/json_codec.hpp"
#include "model/payload/events.hpp"

#include <algorithm>

namespace velmora::input {
namespace {

using model::Platform;

// A cursor is drawn only in the view of a lease this computer watches, and only from the
// computer it watches: any other member's cursor events are dropped.
void show_lease_cursor(const core::InputView& core, std::string_view sender_id, const model::Cursor& cursor)
{
    const auto lease_id = core.lease_viewing(core.own_device_id(), sender_id);
    if (lease_id != cursor.lease_id) {
        VELMORA_DEBUG(log_targets::input, "cursor event of {} for no lease viewed here dropped", sender_id);
        return;
    }
    core.emit_event(model::cursor_event, model::to_json_text(model::remote_cursor_event(cursor)));
}

} // namespace

std::optional<model::Key> normalize_received_key(std::optional<Platform> platform, model::Key key)
{
    if (!key.is_unknown()) return key;
    if (platform == Platform::Windows && !evtap::is_private_key_code(key.code()) && key.code() >= 0xAD
        && key.code() <= 0xB3) {
        key = evtap::virtual_code_to_key(static_cast<std::uint16_t>(key.code()));
    }
    if (!platform || evtap::is_private_key_code(key.code())) return key;
    if (*platform == Platform::Windows && !evtap::is_other_platform_code(key.code())) return key;
    return std::nullopt;
}

Result<void> handle_realtime_payload(const core::InputView& core,
    std::span<const std::uint8_t> peer_static_key, std::string_view link_id,
    const model::DatagramPayload& payload, RemoteInputPoster& poster)
{
    const std::string sender_id = model::device_id_from_public_key(peer_static_key);
    if (!core.is_trusted_member_key(sender_id, peer_static_key)) return fail(untrusted_sender_text);
    {
        auto window = poster.replay_window().lock();
        if (!model::accept_datagram_sequence(*window, sender_id, payload.session_id, payload.sequence))
            return {};
    }
    if (const auto* cursor = std::get_if<model::Cursor>(&payload.event)) {
        show_lease_cursor(core, sender_id, *cursor);
        return {};
    }
    // Peer values go through the one check before anything acts on them: a pointer that is not
    // finite is dropped, wheel counts are bounded.
    auto input = model::sanitize_remote_input(std::get<model::RemoteInput>(payload.event));
    if (!input) {
        VELMORA_DEBUG(log_targets::input, "non-finite pointer position from {} dropped", sender_id);
        return {};
    }
    // Once per event, from published values: this computer's setting (paused too while its
    // permissions are incomplete) and the sender's presence.
    const bool paused = core.sharing_paused_here() || core.presence().member_state(sender_id).paused;
    if (paused && !model::is_release(*input)) return {};

    core.counters().input_events_received.fetch_add(1, std::memory_order_relaxed);
    // A new run of remote input: its own echo must come before a hand's move counts.
    if (std::holds_alternative<model::PointerInput>(*input)) poster.echoes().remote_pointer_arrived();

    if (auto* key = std::get_if<model::KeyInput>(&*input)) {
        auto normalized = normalize_received_key(core.member_platform(sender_id), key->key);
        if (!normalized) return {};
        key->key = *normalized;
    }
    // Before the held input is recorded, so that no held entry is ever without a hearing.
    poster.note_sender_heard(sender_id, link_id, core.clock().now());
    std::vector<model::RemoteInput> releases;
    bool holding = false;
    {
        auto table = poster.held_remote_input().lock();
        releases = record_held_remote_input(*table, sender_id, link_id, *input);
        holding = !table->empty();
    }
    if (holding) poster.held_input_recorded();
    for (auto& release : releases)
        poster.post_remote_input(std::move(release));
    poster.post_remote_input(std::move(*input));
    return {};
}

} // namespace velmora::input
