#pragma once
// Who hears that a member or the whole group went, for the state kept per member outside the
// core (the network's kept links). Handed to the core at its construction; the core calls it
// with none of its own locks held, so a listener may take its own.

#include <string_view>

namespace velmora::core {

class MembershipListener {
public:
    virtual ~MembershipListener() = default;
    // A member left the group (or was removed): what is kept for it goes.
    virtual void forget_member(std::string_view member_id) = 0;
    // This computer left its group.
    virtual void forget_group() = 0;
};

} // namespace velmora::core
