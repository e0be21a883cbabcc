#pragma once
// The system's file operations for the state file (POSIX on Linux).

#include "model/state/file_operations.hpp"

#include <memory>

namespace velmora::platform {

std::unique_ptr<model::FileOperations> make_system_file_operations();

} // namespace velmora::platform
