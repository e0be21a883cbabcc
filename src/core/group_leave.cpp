#include "core/group_leave.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lease_end.hpp"
#include "core/member_removal.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"
#include "model/device_key.hpp"

namespace velmora::core {

namespace {

using NoticeSends = async::JoinSet<Result<void>>;

// Logs the sends that failed, as they finish; a send that ended without a result is ignored.
async::Task<void> log_failed_notices(NoticeSends& sends, const std::vector<std::string>& member_ids)
{
    while (auto outcome = co_await sends.next()) {
        if (outcome->failed() || outcome->value()) continue;
        VELMORA_DEBUG(log_targets::core, "could not tell {} that this computer left: {}",
            member_ids[outcome->id], outcome->value().error().chain_text());
    }
}

} // namespace

Result<void> rotate_device_key(AppCore& core)
{
    auto pair = model::generate_device_keypair(core.services().random);
    if (!pair) return fail(std::move(pair.error()));
    auto saved = core.modify_persisted([&](model::PersistedState& state) -> Result<void> {
        model::PersistedState next = state;
        next.device.identity.id = model::device_id_from_public_key(pair->public_key);
        next.device.identity.publicKey = model::public_key_text(pair->public_key);
        next.device.privateKey = model::private_key_text(pair->private_key);
        if (auto written = core.group().save(next); !written) return written;
        core.group().remember_earlier_id_locked(state.device.identity.id);
        state = std::move(next);
        // Inside the state mutex, so identity and key are always read as one pair.
        core.group().replace_static_key(pair->private_key);
        return {};
    });
    if (!saved) return saved;
    core.raise_membership_signal();
    return {};
}

async::Task<Result<void>> leave_group(AppCore& core)
{
    auto saved = core.modify_persisted([&](model::PersistedState& state) -> Result<void> {
        model::PersistedState next = state;
        next.group.reset();
        next.needsGroupName = false;
        if (auto written = core.group().save(next); !written) return written;
        state = std::move(next);
        return {};
    });
    if (!saved) co_return saved;
    core.raise_membership_signal();

    core.leases().runtime().with_write([](RuntimeState& state) { state.active_routes.clear(); });
    core.ports().input->release_remote_held_input();
    // The group is gone already, so the lease ends here without telling anybody.
    std::string reason(lease_end_left_group);
    co_await end_video_lease(core, std::move(reason));
    core.presence().forget_group();
    if (const auto& listener = core.services().membership) listener->forget_group();
    core.sync_cooldown().forget_group();
    core.joins().outgoing().lock()->clear();
    if (auto rotated = rotate_device_key(core); !rotated)
        VELMORA_WARN(log_targets::core, "could not rotate the device key: {}", rotated.error());
    core.ports().network->refresh_discovery();
    emit_snapshot(core);
    co_return Result<void> {};
}

async::Task<Result<void>> disconnect_group(AppCore& core)
{
    if (auto allowed = require_permissions(core.flags()); !allowed) co_return allowed;
    const auto package = group_package(core);
    if (!package) co_return fail(no_group_text);
    const model::DeviceIdentity own = device_identity(core);
    const std::vector<std::string> member_ids = other_member_ids(core);
    if (!member_ids.empty()) {
        NoticeSends sends(core.services().executor);
        for (const std::string& id : member_ids) {
            protocol::WireMessage left { protocol::MemberLeftMessage { package->group.id, own.id } };
            sends.spawn(core.ports().network->send_to_member(id, std::move(left)));
        }
        // Sends still running when the wait ends are cancelled with the set.
        [[maybe_unused]] const bool all_ended = co_await async::with_timeout(
            log_failed_notices(sends, member_ids), core.config().leave_notice_wait);
    }
    co_return co_await leave_group(core);
}

} // namespace velmora::core
