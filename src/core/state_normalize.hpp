#pragma once
// Brings a state just loaded from state.json up to the current rules before anything uses it.

#include "model/group_records.hpp"
#include "model/state/persisted_state.hpp"

#include <vector>

namespace velmora::core {

// Schema version, relay address, the group's Internet policy and the settings that mirror it,
// this computer's own member entry, and a layout that holds every member and follows
// `current_displays` (this computer's monitors). True when anything changed, so the caller
// saves. Cannot fail: a layout that breaks the rules is rebuilt.
[[nodiscard]] bool normalize_persisted_state(
    model::PersistedState& state, std::vector<model::DisplayInfo> current_displays);

} // namespace velmora::core
