#pragma once
// Whether an identity heard on the network is whole: its key is the base64url text of 32 bytes
// that is not a low-order X25519 point, and its id is the id derived from that key.

#include "base/error.hpp"
#include "model/group_records.hpp"

#include <functional>

namespace velmora::discovery {

[[nodiscard]] Result<void> check_device_identity(const model::DeviceIdentity& identity);

using IdentityCheck = std::function<Result<void>(const model::DeviceIdentity&)>;

} // namespace velmora::discovery
