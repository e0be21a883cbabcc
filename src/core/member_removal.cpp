#include "core/member_removal.hpp"

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/permission_check.hpp"
#include "core/removed_members.hpp"
#include "core/snapshot.hpp"
#include "model/device_key.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace velmora::core {

namespace {

constexpr std::string_view removed_cooldown_prefix = "removed:";

void start_telling(AppCore& core, protocol::GroupPackage notice, LanPeer peer)
{
    core.tasks().spawn(tell_removed_member(core, std::move(notice), std::move(peer)), "removal notice");
}

} // namespace

async::Task<Result<void>> remove_group_member(AppCore& core, std::string device_id)
{
    if (auto allowed = require_permissions(core.flags()); !allowed) co_return allowed;
    if (device_id == device_identity(core).id) co_return fail(remove_self_text);
    std::optional<LanPeer> reachable;
    if (core.lan_peers().is_reachable(device_id)) reachable = member_lan_peer(core, device_id);
    const model::GroupMember own = own_member_record(core);
    const std::uint64_t now_ms = epoch_millis_now();

    using Outcome = Result<std::optional<protocol::GroupPackage>>;
    Outcome changed = core.modify_persisted([&](model::PersistedState& state) -> Outcome {
        if (!state.group) return fail(no_group_text);
        const auto& members = state.group->state.members;
        auto member = std::ranges::find_if(
            members, [&](const model::GroupMember& entry) { return entry.id == device_id; });
        if (member == members.end()) return fail(not_a_member_text);
        // Changed on a copy: memory keeps what the file has when the save fails.
        model::PersistedState next = state;
        const std::string removed_key = member->publicKey;
        record_removed_member(next.group->state, *member, now_ms);
        auto notice = removal_notice_package(next.group->state, next.group->secret, own, removed_key);
        if (auto written = core.group().save(next); !written) return fail(written.error());
        state = std::move(next);
        return notice;
    });
    if (!changed) co_return fail(std::move(changed.error()));

    co_await forget_member_runtime(core, device_id);
    if (reachable && *changed) start_telling(core, std::move(**changed), std::move(*reachable));
    std::optional<protocol::GroupPackage> current_group; // the saved group, read by the sender
    co_await core.ports().network->broadcast_group(std::move(current_group));
    emit_snapshot(core);
    co_return Result<void> {};
}

async::Task<void> tell_removed_member(AppCore& core, protocol::GroupPackage notice, LanPeer peer)
{
    protocol::WireMessage message { protocol::GroupSyncMessage {
        std::move(notice), device_identity(core), core.tcp_port(), core.udp_port() } };
    auto sent = co_await core.ports().network->send_one_shot(std::move(peer), std::move(message));
    if (!sent) {
        VELMORA_DEBUG(log_targets::core, "could not tell a removed computer it was removed: {}",
            sent.error().chain_text());
    }
}

void notify_removed_peer(AppCore& core, std::span<const std::uint8_t> static_key, LanPeer peer)
{
    const std::string key_text = base64url_encode(static_key);
    const std::string id = model::device_id_from_public_key(static_key);
    const model::GroupMember own = own_member_record(core);
    auto notice = core.group().with([&](const model::PersistedState& state) {
        std::optional<protocol::GroupPackage> package;
        if (state.group)
            package = removal_notice_package(state.group->state, state.group->secret, own, key_text);
        return package;
    });
    if (!notice) return;
    if (!core.sync_cooldown().pass(std::string(removed_cooldown_prefix) + id)) return;
    peer.id = id;
    peer.public_key = key_text;
    start_telling(core, std::move(*notice), std::move(peer));
}

} // namespace velmora::core
