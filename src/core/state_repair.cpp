#include "core/state_repair.hpp"

#include "core/state_normalize.hpp"

namespace velmora::core {

StateRepairOutcome repair_saved_state(model::PersistedState& state, std::vector<model::DisplayInfo> displays)
{
    return normalize_persisted_state(state, std::move(displays)) ? StateRepairOutcome::Changed
                                                                 : StateRepairOutcome::Unchanged;
}

} // namespace velmora::core
