#pragma once
// The repair of a just-loaded saved state against the current rules and this computer's
// displays, run once at start before anything else uses the state.

#include "model/group_records.hpp"
#include "model/state/persisted_state.hpp"

#include <vector>

namespace velmora::core {

enum class StateRepairOutcome { Unchanged, Changed };

// Changes `state` in place; the caller saves it when the answer is Changed. Cannot fail.
[[nodiscard]] StateRepairOutcome repair_saved_state(
    model::PersistedState& state, std::vector<model::DisplayInfo> displays);

} // namespace velmora::core
