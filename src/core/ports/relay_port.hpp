#pragma once
// What the core asks of the Internet relay client. The relay's shared state itself (status,
// presence) is created by the core (core/relay_shared.hpp); this port carries the calls.

namespace velmora::core {

class RelayPort {
public:
    virtual ~RelayPort() = default;

    // The group's relay policy or the relay hold changed: the worker reconsiders whether the
    // relay is wanted.
    virtual void relay_policy_changed() = 0;
};

} // namespace velmora::core
