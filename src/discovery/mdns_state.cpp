#include "discovery/mdns_state.hpp"

#include "core/app_core.hpp"

namespace velmora::discovery {

MdnsStateSlot& mdns_state(core::AppCore& core)
{
    return core.subsystems().slot<CoreMdnsState>([] { return std::make_shared<CoreMdnsState>(); }).slot;
}

} // namespace velmora::discovery
