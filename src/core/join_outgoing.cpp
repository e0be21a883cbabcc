#include "core/join_outgoing.hpp"

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "core/commands/command_bodies.hpp"
#include "core/core_accessors.hpp"
#include "core/device_identity_check.hpp"
#include "core/group_leave.hpp"
#include "core/join_answer.hpp"
#include "core/join_expiry.hpp"
#include "core/join_requests.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

#include <algorithm>

namespace velmora::core {

void insert_outgoing_join(TextMap<OutgoingJoin>& table, std::string request_id, OutgoingJoin entry,
    const model::DateTime& now, std::size_t limit)
{
    std::erase_if(table, [&](const auto& item) { return item.second.expires_at <= now; });
    while (!table.empty() && table.size() >= limit) {
        auto earliest = std::ranges::min_element(table, [](const auto& left, const auto& right) {
            return left.second.expires_at < right.second.expires_at;
        });
        table.erase(earliest);
    }
    table.insert_or_assign(std::move(request_id), std::move(entry));
}

Result<OutgoingJoin> take_outgoing_join(TextMap<OutgoingJoin>& table, std::string_view request_id,
    std::string_view channel_key, const model::DateTime& now)
{
    auto found = table.find(request_id);
    if (found == table.end()) return fail(decision_unknown_request_text);
    if (found->second.approver_public_key != channel_key) return fail(decision_other_computer_text);
    OutgoingJoin entry = std::move(found->second);
    table.erase(found);
    if (now >= entry.expires_at) return fail(decision_late_text);
    return entry;
}

async::Task<Result<void>> request_join(
    AppCore& core, std::string peer_id, std::optional<std::string> group_id)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    if (core.group().lock()->group) co_return fail(in_group_already_text);
    auto peer = core.lan_peers().find(peer_id);
    if (!peer) co_return fail(peer_unavailable_text);
    if (!group_id && peer->group_id) co_return fail(choose_advertised_group_text);
    if (group_id && peer->group_id != group_id) co_return fail(group_not_advertised_text);
    if (!validate_device_identity(peer->id, peer->public_key)) co_return fail(peer_unavailable_text);
    // An earlier request's end is old news once another one is sent.
    clear_last_error_with_prefix(core, request_expired_text);

    // A fresh identity for every request; the approver answers by handshake to this key.
    if (auto rotated = rotate_device_key(core); !rotated) {
        VELMORA_WARN(log_targets::core, "could not rotate the device key: {}", rotated.error());
    } else {
        core.joins().incoming().lock()->clear();
        core.ports().network->refresh_discovery();
    }

    const JoinLimits limits = join_limits(core.config());
    const model::DateTime now = wall_now();
    model::JoinRequest request;
    request.id = new_uuid_v4(core.services().random);
    request.fromDevice = device_identity(core);
    request.requestedGroupId = group_id;
    request.requestedGroupName = peer->group_name;
    request.receivedAt = now;
    request.expiresAt = date_time_after(now, limits.lifetime);

    core.joins().outgoing().with([&](TextMap<OutgoingJoin>& table) {
        insert_outgoing_join(table, request.id,
            OutgoingJoin { peer->id, peer->public_key, group_id, request.expiresAt }, now, limits.outgoing);
    });
    const std::string request_id = request.id;
    const model::DateTime expires_at = request.expiresAt;
    protocol::WireMessage message { protocol::JoinRequestMessage {
        std::move(request), core.tcp_port(), core.udp_port() } };
    auto delivered = co_await core.ports().network->send_one_shot(std::move(*peer), std::move(message));
    if (!delivered) {
        core.joins().outgoing().with([&](TextMap<OutgoingJoin>& table) { table.erase(request_id); });
        co_return fail(std::move(delivered.error()));
    }
    watch_outgoing_join_expiry(core, request_id, expires_at);
    emit_snapshot(core);
    co_return Result<void> {};
}

} // namespace velmora::core
