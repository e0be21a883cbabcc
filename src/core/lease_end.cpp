#include "core/lease_end.hpp"

#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "protocol/wire/video_messages.hpp"

#include <optional>

namespace velmora::core {

async::Task<void> end_video_lease(AppCore& core, std::string reason)
{
    // Taken out under the write lock, so concurrent ends of one lease tell the group once.
    std::optional<model::VideoLease> lease = core.leases().runtime().with_write(
        [](RuntimeState& state) { return std::exchange(state.video_lease, {}); });
    if (!lease) co_return;
    core.leases().end_active_stream(lease->id);
    core.ports().shell->request_close_pip_window();
    const bool in_group
        = core.group().with([](const model::PersistedState& state) { return state.group.has_value(); });
    if (in_group) {
        // Named first: g++ 12 mishandles a converted temporary inside a co_await expression.
        protocol::WireMessage revoked { protocol::LeaseRevokedMessage { lease->id, std::move(reason) } };
        co_await core.ports().network->fan_out_message(std::move(revoked));
    }
    emit_snapshot(core);
}

async::Task<Result<void>> stop_video_lease(AppCore& core)
{
    std::string reason(lease_end_preview_closed);
    co_await end_video_lease(core, std::move(reason));
    co_return Result<void> {};
}

async::Task<void> end_lease_over_internet(AppCore& core)
{
    if (group_internet_policy(core).video) co_return; // turned on again meanwhile
    const std::string own_id = device_identity(core).id;
    struct Held {
        std::string id;
        std::string other;
    };
    std::optional<Held> held
        = core.leases().runtime().with_read([&](const RuntimeState& state) -> std::optional<Held> {
              if (!state.video_lease) return std::nullopt;
              const auto& lease = *state.video_lease;
              if (lease.viewerDeviceId == own_id) return Held { lease.id, lease.targetDeviceId };
              if (lease.targetDeviceId == own_id) return Held { lease.id, lease.viewerDeviceId };
              return std::nullopt;
          });
    if (!held) co_return;
    const bool streaming = core.leases().is_active_stream(held->id);
    if (streaming || connection_path_to(core, held->other) == model::ConnectionPath::Relay) {
        std::string reason(lease_end_internet_video_off);
        co_await end_video_lease(core, std::move(reason));
    }
}

} // namespace velmora::core
