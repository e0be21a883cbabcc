#include "core/edge_toward_device.hpp"

#include "core/core_accessors.hpp"
#include "core/layout_direction.hpp"

namespace velmora::core {

model::ScreenEdge edge_toward_device(AppCore& core, std::string_view device_id)
{
    const std::string own_id = device_identity(core).id;
    auto state = core.group().lock();
    if (!state->group) return model::ScreenEdge::Left;
    const auto& layout = state->group->state.layout;
    if (auto hop = core.ports().input->first_hop_toward(layout, own_id, device_id)) return *hop;
    return direction_between_nodes(layout, own_id, device_id);
}

} // namespace velmora::core
