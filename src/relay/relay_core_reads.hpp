#pragma once
// What the relay client reads of the core, each copied under its own lock and released at once.

#include "core/relay_view.hpp"
#include "model/secret.hpp"
#include "relay/relay_wanted.hpp"

#include <string>

namespace velmora {
class Environment;
}

namespace velmora::relay {

// The inputs of the wanted rule, now.
RelayWantedInputs relay_wanted_inputs(const core::RelayView& core);
RelayWanted relay_wanted_now(const core::RelayView& core);

// VELMORA_RELAY_URL when set, else the stored relayUrl.
std::string configured_relay_url(const core::RelayView& core, const Environment& environment);

} // namespace velmora::relay
