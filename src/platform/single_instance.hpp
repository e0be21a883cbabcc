#pragma once
// One running program per user session: the first launch holds a lock and listens on a socket
// in the runtime directory; a later launch finds the lock taken, asks the first one to come to
// the front and ends.

#include "base/error.hpp"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace velmora::platform {

// Held by the first launch for the life of the process; closing it stops listening.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

// A running first launch was asked to come to the front.
struct ActivatedOtherInstance { };

// `on_activate` runs on a thread of the guard's own for each later launch.
using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, ActivatedOtherInstance>;

// `directory` is the per-user runtime directory of the program (created 0700 if missing).
Result<InstanceClaim> claim_single_instance(const std::string& directory, std::function<void()> on_activate);

} // namespace velmora::platform
