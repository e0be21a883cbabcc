#pragma once
// The system's advisory file lock (flock on Linux).

#include "model/state/directory_lock.hpp"

#include <memory>

namespace velmora::platform {

std::unique_ptr<model::FileLocker> make_system_file_locker();

} // namespace velmora::platform
