#include "relay/relay_core_reads.hpp"

#include "core/app_core.hpp"
#include "relay/relay_url.hpp"

namespace velmora::relay {

RelayWantedInputs relay_wanted_inputs(core::AppCore& core)
{
    RelayWantedInputs inputs;
    inputs.exiting = core.is_exiting();
    core.group().with([&](const model::PersistedState& state) {
        if (!state.group) return;
        const auto& policy = state.group->state.internet;
        inputs.fallback_enabled = policy && policy->fallbackEnabled;
        inputs.group_secret = std::string(state.group->secret.view());
    });
    inputs.hold_until = core.leases().relay_hold();
    inputs.now = core.services().clock.now();
    return inputs;
}

RelayWanted relay_wanted_now(core::AppCore& core)
{
    auto inputs = relay_wanted_inputs(core);
    auto wanted = relay_wanted(inputs);
    if (inputs.group_secret) model::wipe_secret(inputs.group_secret->data(), inputs.group_secret->size());
    return wanted;
}

std::string configured_relay_url(const core::GroupIdentity& group, const Environment& environment)
{
    auto stored = group.with([](const model::PersistedState& state) { return state.settings.relayUrl; });
    return configured_relay_url(environment, stored);
}

model::SecretText group_secret_text(const core::GroupIdentity& group)
{
    return group.with([](const model::PersistedState& state) {
        return state.group ? state.group->secret : model::SecretText {};
    });
}

} // namespace velmora::relay
