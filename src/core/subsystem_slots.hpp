#pragma once
// State a subsystem keeps for the life of the core, held here without the core knowing its
// type: each slot's type belongs to its subsystem and is complete only there. A slot is made
// on first use; the core tells every slot when a member or the whole group goes, and when a
// computer proved its LAN address. A slot the core reads is found by a view the core declares
// (network presence's pause reports by core::PeerPresenceView); one slot at most has each view.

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
    // `id` answered on the LAN at its address: what the subsystem held against the address goes.
    // True when that was a contact missed since the last renewal.
    virtual bool renew_lan_contact(std::string_view id)
    {
        (void)id;
        return false;
    }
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

    // The slot that has view View, or null while none was made. The slot lock is released
    // before the view is used.
    template <typename View> std::shared_ptr<View> find()
    {
        auto slots = m_slots.lock();
        for (const auto& [type, slot] : *slots)
            if (auto view = std::dynamic_pointer_cast<View>(slot)) return view;
        return nullptr;
    }

    // Each slot is told outside the slot lock, so that it may take its own.
    void forget_member(std::string_view member_id);
    void forget_group();
    // True when any slot counted a missed contact; every slot is told.
    bool renew_lan_contact(std::string_view id);

private:
    std::vector<std::shared_ptr<SubsystemState>> held_slots();

    RankedGuarded<std::map<std::type_index, std::shared_ptr<SubsystemState>>, LockRank::SubsystemSlots>
        m_slots;
};

} // namespace velmora::core
