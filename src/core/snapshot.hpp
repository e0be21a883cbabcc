#pragma once
// The front end's snapshot of this computer, and its emission as "velmora://snapshot".

#include "core/app_core.hpp"
#include "model/payload/snapshot.hpp"

#include <string>

namespace velmora::core {

// Takes each guard alone and in the documented order; holds none when it returns.
model::AppSnapshot build_snapshot(AppCore& core);
std::string build_snapshot_json(AppCore& core);

// Builds the snapshot and emits it through the shell; a failure to emit is dropped.
void emit_snapshot(AppCore& core);

} // namespace velmora::core
