#include "core/join_answer.hpp"

#include "base/base64.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/uuid.hpp"
#include "core/commands/command_bodies.hpp"
#include "core/core_accessors.hpp"
#include "core/device_identity_check.hpp"
#include "core/group_policy.hpp"
#include "core/group_revision.hpp"
#include "core/join_requests.hpp"
#include "core/lan_peers.hpp"
#include "core/layout_placement.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"
#include "model/group_name.hpp"
#include "model/state/data_protector.hpp"

#include <algorithm>
#include <expected>

namespace velmora::core {

namespace {

// New groups start with the Internet off, versioned below any policy a user sets.
constexpr std::uint64_t new_group_policy_version = 3;

// The group to deliver, once the requester is in the saved copy.
struct Admission {
    protocol::GroupPackage package;
};

enum class EntryFate { Stays, Removed };
struct Refusal {
    Error error;
    EntryFate entry = EntryFate::Stays;
};

bool is_member(const model::GroupState& group, std::string_view id)
{
    return std::ranges::any_of(group.members, [&](const auto& member) { return member.id == id; });
}

std::expected<Admission, Refusal> admit_requester(
    AppCore& core, const model::JoinRequest& request, const std::vector<model::DisplayInfo>& displays)
{
    const model::DeviceIdentity& requester = request.fromDevice;
    const std::optional<std::string>& wanted = request.requestedGroupId;
    const std::size_t member_limit = core.config().group_member_limit;
    return core.modify_persisted([&](model::PersistedState& state) -> std::expected<Admission, Refusal> {
        model::PersistedState next = state;
        bool formed = false;
        bool answered_again = false;
        if (!next.group) {
            if (wanted) return std::unexpected(Refusal { Error::from_text(requested_group_not_here_text) });
            NewGroupParts parts { new_uuid_v4(core.services().random),
                model::random_group_name(core.services().random), {} };
            auto secret = random_bytes<model::plain_secret_length>(core.services().random);
            parts.secret.assign(secret.begin(), secret.end());
            next.group
                = model::PersistedGroup { form_group_of_two(next.device.identity, requester, displays, parts),
                      model::SecretText(base64url_encode(parts.secret)) };
            formed = true;
        } else {
            model::GroupState& group = next.group->state;
            // A requester already listed without naming another group is answered again: an
            // approval whose delivery failed would otherwise leave it listed but never told.
            const bool listed = is_member(group, requester.id);
            const bool same_group = wanted ? *wanted == group.id : listed;
            if (!same_group) return std::unexpected(Refusal { Error::from_text(different_group_here_text) });
            answered_again = listed && !wanted;
            if (std::ranges::any_of(group.removed,
                    [&](const auto& removal) { return removal.publicKey == requester.publicKey; }))
                return std::unexpected(Refusal {
                    Error(requester.name + std::string(removed_requester_suffix)), EntryFate::Removed });
            if (!listed) {
                if (group.members.size() >= member_limit)
                    return std::unexpected(
                        Refusal { Error(group_full_text(member_limit)), EntryFate::Removed });
                group.members.push_back(member_from_identity(requester));
                sync_layout_with_members(group.layout, group.members);
                group.revision = raised_revision(group.revision);
            }
        }
        auto package = group_package_of(next);
        if (!package) return std::unexpected(Refusal { Error("the saved group key could not be read") });
        // A group formed by the first answer still waits for its name.
        if (!answered_again) next.needsGroupName = formed;
        if (const auto& policy = next.group->state.internet)
            mirror_policy_into_settings(*policy, next.settings);
        // Memory changes only with the file.
        if (auto written = core.group().save(next); !written)
            return std::unexpected(Refusal { std::move(written.error()) });
        state = std::move(next);
        return Admission { std::move(*package) };
    });
}

protocol::JoinDecisionMessage decision_for(AppCore& core, const std::string& request_id)
{
    protocol::JoinDecisionMessage decision;
    decision.request_id = request_id;
    decision.sender = device_identity(core);
    decision.reply_tcp_port = core.tcp_port();
    decision.reply_udp_port = core.udp_port();
    return decision;
}

async::Task<Result<void>> answer(
    AppCore& core, const std::string& request_id, bool approved, model::DateTime now)
{
    if (approved) VELMORA_CO_TRY(require_permissions(core.flags()));
    auto entry = core.joins().incoming().with(
        [&](TextMap<PendingJoinRequest>& table) -> std::optional<PendingJoinRequest> {
            auto found = table.find(request_id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
    if (!entry) co_return fail(request_expired_text);
    // An entry is still answered at its expiry instant.
    if (entry->request.expiresAt < now) {
        remove_pending_request(core, request_id);
        co_return fail(request_expired_text);
    }

    if (!approved) {
        // The windows drop the request now: telling the requester takes a connection and a
        // handshake, and its outcome changes nothing here.
        remove_pending_request(core, request_id);
        emit_snapshot(core);
        auto refusal = decision_for(core, request_id);
        refusal.reason = std::string(connection_denied_text);
        auto delivered = co_await core.ports().network->send_one_shot(
            entry->requester, protocol::WireMessage { std::move(refusal) });
        if (!delivered)
            VELMORA_DEBUG(log_targets::core, "could not deliver a join refusal: {}", delivered.error());
        co_return Result<void> {};
    }

    const model::DeviceIdentity requester = entry->request.fromDevice;
    if (!validate_device_identity(requester.id, requester.publicKey)) {
        remove_pending_request(core, request_id);
        co_return fail(requester_cannot_join_text);
    }
    const auto started_at = core.clock().now();
    const auto millis_since = [&](MonotonicClock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(core.clock().now() - from).count();
    };
    const std::vector<model::DisplayInfo> displays = core.ports().input->list_local_displays();
    auto admitted = admit_requester(core, entry->request, displays);
    if (!admitted) {
        if (admitted.error().entry == EntryFate::Removed) {
            remove_pending_request(core, request_id);
            emit_snapshot(core);
        }
        co_return fail(std::move(admitted.error().error));
    }
    core.raise_membership_signal();
    // The group stands from here on, saved: the windows show it now, while the requester is told,
    // which takes a connection and a handshake.
    emit_snapshot(core);
    if (core.group().lock()->needsGroupName) core.ports().shell->bring_main_window_to_front();
    const auto admitted_at = core.clock().now();
    const auto admitted_ms = millis_since(started_at);

    auto decision = decision_for(core, request_id);
    decision.approved = true;
    decision.package = std::move(admitted->package);
    auto delivered = co_await core.ports().network->send_one_shot(
        entry->requester, protocol::WireMessage { std::move(decision) });
    if (!delivered) co_return fail(std::move(delivered.error()));
    const auto delivered_at = core.clock().now();
    const auto delivered_ms = millis_since(admitted_at);

    show_member_connection_pulse(core, requester.id, requester.name);
    remove_pending_request(core, request_id);
    core.ports().network->refresh_discovery();
    // Without the entry: the request is answered.
    emit_snapshot(core);
    co_await core.ports().network->broadcast_group(std::nullopt);
    emit_snapshot(core);
    VELMORA_INFO(log_targets::core,
        "join of {} approved: admitted in {} ms, told in {} ms, the group sent to the others in {} ms",
        requester.name, admitted_ms, delivered_ms, millis_since(delivered_at));
    co_return Result<void> {};
}

} // namespace

model::GroupState form_group_of_two(const model::DeviceIdentity& own, const model::DeviceIdentity& requester,
    const std::vector<model::DisplayInfo>& own_displays, const NewGroupParts& parts)
{
    model::GroupState group;
    group.id = parts.id;
    group.name = parts.name;
    group.revision = 1;
    group.members = { member_from_identity(own), member_from_identity(requester) };
    group.layout = rebuild_layout(group.members, own.id, own_displays);
    group.internet = model::GroupInternetPolicy { false, false, new_group_policy_version, own.id };
    return group;
}

async::Task<Result<void>> respond_to_join_at(
    AppCore& core, std::string request_id, bool approved, model::DateTime now)
{
    auto result = co_await answer(core, request_id, approved, now);
    core.ports().shell->close_approval_window();
    if (approved && result && core.group().lock()->needsGroupName)
        core.ports().shell->bring_main_window_to_front();
    if (core.joins().has_incoming()) core.ports().shell->open_approval_window();
    co_return result;
}

async::Task<Result<void>> respond_to_join(AppCore& core, std::string request_id, bool approved)
{
    return respond_to_join_at(core, std::move(request_id), approved, wall_now());
}

} // namespace velmora::core
