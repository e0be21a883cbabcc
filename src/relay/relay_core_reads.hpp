#pragma once
// What the relay client reads of the core, each copied under its own lock and released at once.

#include "core/app_core_fwd.hpp"
#include "core/group_identity.hpp"
#include "model/secret.hpp"
#include "relay/relay_wanted.hpp"

#include <string>

namespace velmora {
class Environment;
}

namespace velmora::relay {

// The inputs of the wanted rule, now.
RelayWantedInputs relay_wanted_inputs(core::AppCore& core);
RelayWanted relay_wanted_now(core::AppCore& core);

// VELMORA_RELAY_URL when set, else the stored relayUrl.
std::string configured_relay_url(const core::GroupIdentity& group, const Environment& environment);

// The group's secret text; empty without a group.
model::SecretText group_secret_text(const core::GroupIdentity& group);

} // namespace velmora::relay
