#pragma once
// Starting the relay client: the acceptor of incoming relay streams and the relay worker, once
// per core, as part of the network start.

#include "base/async/task.hpp"
#include "core/ports/relay_port.hpp"
#include "core/relay_view.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_presence.hpp"
#include "relay/relay_session_seam.hpp"
#include "relay/relay_timings.hpp"
#include "relay/relay_worker.hpp"

#include <functional>
#include <memory>

namespace velmora {
class Environment;
}

namespace velmora::relay {

struct RelayTaskOptions {
    const Environment* environment = nullptr; // the process's own when null
    RelaySessionRunner run_session; // run_relay_session when empty
    RelayTimings timings {};
};

// What the relay client works with: the core's view, the member links and the members online
// on the relay, which it keeps and the core reads.
struct RelayClientParts {
    std::shared_ptr<core::RelayView> core;
    std::shared_ptr<RelayPeerLinks> links;
    std::shared_ptr<RelayPresence> presence;
};

// Takes the request receiver out of the core's relay state and starts the two tasks as the
// core's own (shutdown cancels them). False, starting nothing, when the receiver was already
// taken or there is no core.
bool start_relay_tasks(
    const RelayClientParts& parts, core::IncomingRelayStreamHandler serve_incoming, RelayTaskOptions options);

// Hands every incoming relay stream to `serve`, which runs it in a task of its own; ends when
// no sender is left.
async::Task<void> accept_relay_sessions(
    IncomingStreamReceiver incoming, core::IncomingRelayStreamHandler serve);

// The worker as a task: runs run_relay_worker to its end.
async::Task<void> relay_worker_task(RelayWorkerInputs inputs);

// The relay port the program wires into the core: starts the tasks above with `options`.
std::shared_ptr<core::RelayPort> make_relay_client_port(
    RelayClientParts parts, RelayTaskOptions options = {});

} // namespace velmora::relay
