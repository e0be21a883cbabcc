#pragma once
// Keys as the relay client and the links read them from the saved state.

#include "core/group_identity.hpp"
#include "model/group_records.hpp"

#include <string>

namespace velmora::core {

struct IdentityAndKey {
    model::DeviceIdentity identity;
    GroupIdentity::StaticKey static_key;
};

struct RelayPeerKey {
    std::string device_id;
    std::string public_key;
    friend bool operator==(const RelayPeerKey&, const RelayPeerKey&) = default;
};

} // namespace velmora::core
