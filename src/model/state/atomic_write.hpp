#pragma once
// Replacing state.json in one atomic step: write state.json.tmp (0600), flush it to the disk,
// rename it over state.json, flush the directory. At every moment state.json holds either
// the complete old bytes or the complete new ones.

#include "base/error.hpp"
#include "model/state/file_operations.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace velmora::model {

// The path with its extension replaced by "json.tmp": state.json -> state.json.tmp.
std::filesystem::path temporary_state_path(const std::filesystem::path& state_path);

// A failure before the rename leaves `state_path` untouched. A temporary file left by a
// failed write is truncated and reused by the next one.
Result<void> write_state_file_atomically(
    FileOperations& files, const std::filesystem::path& state_path, std::span<const std::uint8_t> bytes);

} // namespace velmora::model
