#include "relay/relay_wanted.hpp"

#include "base/base64.hpp"

namespace velmora::relay {

RelayWanted relay_wanted(const RelayWantedInputs& inputs)
{
    if (inputs.exiting) return RelayWanted::Exiting;
    bool held = inputs.hold_until && *inputs.hold_until > inputs.now;
    if (!inputs.fallback_enabled && !held) return RelayWanted::NotAllowed;
    // Only decodability counts here; a secret of the wrong length fails later, as an error.
    if (!inputs.group_secret || !base64url_decode(*inputs.group_secret)) return RelayWanted::NoGroup;
    return RelayWanted::Wanted;
}

} // namespace velmora::relay
