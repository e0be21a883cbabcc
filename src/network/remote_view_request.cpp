#include "network/remote_view_request.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/lan_peers.hpp"
#include "core/video_leases.hpp"
#include "network/member_links.hpp"
#include "protocol/secure/secure_message.hpp"

namespace velmora::network {

async::Task<Result<void>> probe_video_path(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target)
{
    const std::string probe_id = new_uuid_v4(core->services().random);
    const auto answer_timeout = context->config.remote_view.probe_answer_timeout;
    VELMORA_CO_TRY_ASSIGN(
        secure::SecureLink link, co_await connect_member(core, context, target, LinkPurpose::Video));
    const protocol::WireMessage probe { protocol::VideoPathProbeMessage { probe_id } };
    VELMORA_CO_TRY(co_await secure::send_secure_message(link, probe));
    auto answer = co_await async::with_timeout(secure::read_secure_message(link), answer_timeout);
    if (!answer) {
        link.mark_broken();
        co_return fail("screen-sharing computer did not allow the video path");
    }
    if (!*answer) co_return fail(std::move(answer->error()));
    if (!**answer) co_return fail("screen-sharing computer closed before allowing the video path");
    const auto* ready = std::get_if<protocol::VideoPathReadyMessage>(&***answer);
    if (!ready || ready->probe_id != probe_id)
        co_return fail("screen-sharing computer returned an invalid video probe");
    co_return Result<void> {};
}

async::Task<void> propose_remote_view(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target)
{
    const model::DeviceIdentity own = core::device_identity(*core);
    const bool opted_in = core::effective_settings(*core).remoteViewEnabled;
    const bool local_target = target == own.id;
    // Checked only when the first two pass; an offline target passes and fails at the probe.
    const bool path_allowed = opted_in && !local_target
        && (core::connection_path_to(*core, target) != model::ConnectionPath::Relay
            || core::group_internet_policy(*core).video);
    if (!path_allowed) {
        VELMORA_DEBUG(log_targets::network,
            "remote view proposal skipped: enabled=true, viewer_opt_in={}, local_target={}",
            core::effective_settings(*core).remoteViewEnabled, local_target);
        co_return;
    }
    VELMORA_DEBUG(log_targets::network, "proposing remote view from {} to {}", own.id, target);
    if (auto probed = co_await probe_video_path(core, context, target); !probed) {
        VELMORA_DEBUG(
            log_targets::network, "remote view path is unavailable: {}", probed.error().chain_text());
        co_return;
    }

    protocol::LeaseProposalMessage proposal { new_uuid_v4(core->services().random), own.id, target,
        epoch_millis_now() };
    const auto coordinator = core::lease_coordinator(*core);
    if (!coordinator) co_return;
    if (*coordinator == own.id) {
        VELMORA_DEBUG(log_targets::network, "granting remote view locally as coordinator {}", own.id);
        co_await core::grant_video_lease(*core, std::move(proposal.proposal_id),
            std::move(proposal.viewer_device_id), std::move(proposal.target_device_id));
        co_return;
    }
    VELMORA_DEBUG(log_targets::network, "forwarding remote view proposal to coordinator {}", *coordinator);
    protocol::WireMessage message { std::move(proposal) };
    // Not delivered: no lease follows, and nothing is retried.
    [[maybe_unused]] auto sent = co_await send_to_member(core, context, *coordinator, std::move(message));
}

} // namespace velmora::network
