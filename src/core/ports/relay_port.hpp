#pragma once
// What the core asks of the Internet relay client. The relay's shared state itself (status,
// presence, the request channel) is created by the core (core/relay_shared.hpp); this port
// carries the calls.

#include "core/relay_requests.hpp"

#include <memory>

namespace velmora::core {

class AppCore;

class RelayPort {
public:
    virtual ~RelayPort() = default;

    // The group's relay policy or the relay hold changed: the worker reconsiders whether the
    // relay is wanted.
    virtual void relay_policy_changed() = 0;

    // Starts the relay's long-lived tasks (the acceptor of incoming relay streams, the worker,
    // the network watcher) as part of the network start. `serve_incoming` runs the responder
    // side for each stream a peer opens. False when nothing was started: the tasks already run
    // for this core, or the relay client is not part of this program.
    virtual bool start_relay_tasks(std::shared_ptr<AppCore> core, IncomingRelayStreamHandler serve_incoming)
    {
        (void)core;
        (void)serve_incoming;
        return false;
    }
};

} // namespace velmora::core
