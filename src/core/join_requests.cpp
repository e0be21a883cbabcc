#include "core/join_requests.hpp"

#include "core/device_identity_check.hpp"
#include "core/join_expiry.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmora::core {

JoinLimits join_limits(const CoreConfig& config)
{
    return JoinLimits { config.pending_join_limit, config.outgoing_join_limit, config.join_request_lifetime,
        config.group_member_limit };
}

std::string group_full_text(std::size_t member_limit)
{
    return fmt::format("This group already has the maximum of {} computers.", member_limit);
}

model::DateTime date_time_after(const model::DateTime& at, std::chrono::seconds span)
{
    return model::DateTime { at.seconds + span.count(), at.nanoseconds };
}

model::DateTime wall_now()
{
    return model::DateTime::from_system_time(std::chrono::system_clock::now());
}

Result<void> check_join_eligibility(const std::optional<model::GroupState>& group,
    const model::JoinRequest& request, std::size_t member_limit)
{
    if (!group) return {};
    const auto& from = request.fromDevice;
    if (std::ranges::any_of(
            group->removed, [&](const auto& removal) { return removal.publicKey == from.publicKey; }))
        return fail(requester_removed_text);
    if (std::ranges::any_of(group->members, [&](const auto& member) { return member.id == from.id; }))
        return {};
    if (group->members.size() >= member_limit) return fail(group_full_text(member_limit));
    return {};
}

Result<std::vector<std::string>> admit_pending_request(TextMap<PendingJoinRequest>& table,
    PendingJoinRequest entry, const model::DateTime& now, const JoinLimits& limits)
{
    auto& request = entry.request;
    request.receivedAt = now;
    if (request.expiresAt <= now) return fail(request_already_expired_text);
    request.expiresAt = std::min(request.expiresAt, date_time_after(now, limits.lifetime));

    const auto stays = [&](const auto& item) {
        const auto& kept = item.second.request;
        return kept.expiresAt > now && kept.fromDevice.id != request.fromDevice.id;
    };
    if (static_cast<std::size_t>(std::ranges::count_if(table, stays)) >= limits.pending)
        return fail(too_many_requests_text);
    std::vector<std::string> expired;
    std::erase_if(table, [&](const auto& item) {
        if (stays(item)) return false;
        if (item.second.request.expiresAt <= now) expired.push_back(item.first);
        return true;
    });
    std::string id = request.id;
    table.insert_or_assign(std::move(id), std::move(entry));
    return expired;
}

Result<void> accept_join_request(AppCore& core, model::JoinRequest request, LanPeer requester)
{
    return accept_join_request(core, std::move(request), std::move(requester), wall_now());
}

Result<void> accept_join_request(
    AppCore& core, model::JoinRequest request, LanPeer requester, const model::DateTime& now)
{
    VELMORA_TRY(require_permissions(core.flags()));
    if (!validate_device_identity(request.fromDevice.id, request.fromDevice.publicKey))
        return fail(request_invalid_identity_text);
    const JoinLimits limits = join_limits(core.config());

    auto eligible = [&]() -> Result<void> {
        auto state = core.group().lock();
        const auto& group = state->group;
        const auto& wanted = request.requestedGroupId;
        if (!group && wanted) return fail(requested_group_unavailable_text);
        if (group && !wanted) return fail(requester_must_join_current_text);
        if (group && *wanted != group->state.id) return fail(requested_group_mismatch_text);
        return check_join_eligibility(
            group ? std::optional(group->state) : std::nullopt, request, limits.members);
    }();
    VELMORA_TRY(std::move(eligible));

    std::string request_id = request.id;
    model::DateTime expires_at;
    auto expired = core.joins().incoming().with(
        [&](TextMap<PendingJoinRequest>& table) -> Result<std::vector<std::string>> {
            auto admitted = admit_pending_request(
                table, PendingJoinRequest { std::move(request), std::move(requester) }, now, limits);
            if (admitted) expires_at = table.find(request_id)->second.request.expiresAt;
            return admitted;
        });
    if (!expired) return fail(std::move(expired.error()));
    announce_expired_requests(core, *expired);
    watch_pending_request_expiry(core, std::move(request_id), expires_at);
    emit_snapshot(core);
    core.ports().shell->open_approval_window();
    return {};
}

void remove_pending_request(AppCore& core, std::string_view request_id)
{
    core.joins().incoming().with([&](TextMap<PendingJoinRequest>& table) {
        if (auto found = table.find(request_id); found != table.end()) table.erase(found);
    });
}

} // namespace velmora::core
