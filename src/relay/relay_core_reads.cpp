#include "relay/relay_core_reads.hpp"

#include "relay/relay_url.hpp"

namespace velmora::relay {

RelayWantedInputs relay_wanted_inputs(const core::RelayView& core)
{
    RelayWantedInputs inputs;
    inputs.exiting = core.exiting();
    core::RelayGroupPolicy policy = core.group_policy();
    inputs.fallback_enabled = policy.fallback_enabled;
    inputs.group_secret = std::move(policy.group_secret);
    inputs.hold_until = core.relay_hold();
    inputs.now = core.now();
    return inputs;
}

RelayWanted relay_wanted_now(const core::RelayView& core)
{
    auto inputs = relay_wanted_inputs(core);
    auto wanted = relay_wanted(inputs);
    if (inputs.group_secret) model::wipe_secret(inputs.group_secret->data(), inputs.group_secret->size());
    return wanted;
}

std::string configured_relay_url(const core::RelayView& core, const Environment& environment)
{
    return configured_relay_url(environment, core.stored_relay_url());
}

} // namespace velmora::relay
