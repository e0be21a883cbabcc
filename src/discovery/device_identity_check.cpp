#include "discovery/device_identity_check.hpp"

#include "core/device_identity_check.hpp"

namespace velmora::discovery {

Result<void> check_device_identity(const model::DeviceIdentity& identity)
{
    return core::validate_device_identity(identity.id, identity.publicKey);
}

} // namespace velmora::discovery
