#pragma once
// State a subsystem keeps for the life of the core, held here without the core knowing its
// type: each slot's type belongs to its subsystem and is complete only there. A slot is made
// on first use; the core tells every slot when a member or the whole group goes.

#include "core/ranked_lock.hpp"

#include <concepts>
#include <map>
#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

namespace velmora::core {

class SubsystemState {
public:
    virtual ~SubsystemState() = default;
    // A member left the group (or was removed): what the subsystem keeps for it goes.
    virtual void forget_member(std::string_view member_id) { (void)member_id; }
    // This computer left its group.
    virtual void forget_group() { }
};

class SubsystemSlots {
public:
    SubsystemSlots() = default;
    SubsystemSlots(const SubsystemSlots&) = delete;
    SubsystemSlots& operator=(const SubsystemSlots&) = delete;

    // The slot of type State, made by `make()` (a std::shared_ptr<State>) on first use. The
    // slot lock is a leaf: `make` must take no lock of the core.
    template <std::derived_from<SubsystemState> State, typename Make> State& slot(Make&& make)
    {
        auto slots = m_slots.lock();
        auto& held = (*slots)[std::type_index(typeid(State))];
        if (!held) held = std::shared_ptr<SubsystemState>(std::forward<Make>(make)());
        return static_cast<State&>(*held);
    }

    // Each slot is told outside the slot lock, so that it may take its own.
    void forget_member(std::string_view member_id);
    void forget_group();

private:
    std::vector<std::shared_ptr<SubsystemState>> held_slots();

    RankedGuarded<std::map<std::type_index, std::shared_ptr<SubsystemState>>, LockRank::SubsystemSlots>
        m_slots;
};

} // namespace velmora::core
