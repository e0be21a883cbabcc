#include "core/state_repair.hpp"

namespace velmora::core {

// FIXME: the layout rules bring their repair here; until then the state is taken as loaded.
StateRepairOutcome repair_saved_state(model::PersistedState&, std::vector<model::DisplayInfo>)
{
    return StateRepairOutcome::Unchanged;
}

} // namespace velmora::core
