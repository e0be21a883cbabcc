#pragma once
// Leaving the group locally, and replacing this computer's device identity.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"

namespace velmora::core {

// A new key pair and device id, saved before it is used; a failed save changes nothing.
[[nodiscard]] Result<void> rotate_device_key(AppCore& core);

// Drops the group and what links and tables hold for it, then rotates the device key. A failed
// save keeps the group as it was and answers the save's error.
async::Task<Result<void>> leave_group(AppCore& core);

// Tells every other member that this computer leaves (MemberLeft, at most config.leave_notice_wait
// for the sends; later ones are cancelled), then leave_group.
async::Task<Result<void>> disconnect_group(AppCore& core);

} // namespace velmora::core
