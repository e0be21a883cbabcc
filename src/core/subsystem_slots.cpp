#include "core/subsystem_slots.hpp"

namespace velmora::core {

std::vector<std::shared_ptr<SubsystemState>> SubsystemSlots::held_slots()
{
    return m_slots.with([](const std::map<std::type_index, std::shared_ptr<SubsystemState>>& slots) {
        std::vector<std::shared_ptr<SubsystemState>> held;
        held.reserve(slots.size());
        for (const auto& [type, slot] : slots)
            held.push_back(slot);
        return held;
    });
}

void SubsystemSlots::forget_member(std::string_view member_id)
{
    for (const auto& slot : held_slots())
        slot->forget_member(member_id);
}

void SubsystemSlots::forget_group()
{
    for (const auto& slot : held_slots())
        slot->forget_group();
}

} // namespace velmora::core
