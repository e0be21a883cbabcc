#include "discovery/heard_identity_check.hpp"

#include "core/device_identity_check.hpp"

namespace velmora::discovery {

Result<void> check_device_identity(const model::DeviceIdentity& identity)
{
    if (!core::validate_device_identity(identity.id, identity.publicKey))
        return fail("device identity is malformed, low-order or does not match its key");
    return {};
}

} // namespace velmora::discovery
