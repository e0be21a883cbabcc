#pragma once
// Starting the relay client: the acceptor of incoming relay streams, the relay worker and the
// network watcher, once per core, as part of the network start.

#include "base/async/task.hpp"
#include "core/ports/relay_port.hpp"
#include "relay/relay_session_seam.hpp"
#include "relay/relay_timings.hpp"
#include "relay/relay_worker.hpp"

#include <functional>
#include <memory>

namespace velmora {
class Environment;
}

namespace velmora::relay {

// Watches the local network and sends NetworkEvent requests; ends on exit.
using NetworkWatcher
    = std::function<async::Task<void>(std::shared_ptr<core::AppCore>, core::RelayRequestSender)>;

struct RelayTaskOptions {
    const Environment* environment = nullptr; // the process's own when null
    RelaySessionRunner run_session; // run_relay_session when empty
    NetworkWatcher watch_network; // none is started when empty
    RelayTimings timings {};
};

// Takes the request receiver out of the core's relay state and starts the three tasks as the
// core's own (shutdown cancels them). False, starting nothing, when the receiver was already
// taken.
bool start_relay_tasks(std::shared_ptr<core::AppCore> core, core::IncomingRelayStreamHandler serve_incoming,
    RelayTaskOptions options);

// Hands every incoming relay stream to `serve`, which runs it in a task of its own; ends when
// no sender is left.
async::Task<void> accept_relay_sessions(std::shared_ptr<core::AppCore> core, IncomingStreamReceiver incoming,
    core::IncomingRelayStreamHandler serve);

// The worker as a task: runs run_relay_worker to its end.
async::Task<void> relay_worker_task(RelayWorkerInputs inputs);

// The relay port the program wires into the core: starts the tasks above with `options`.
std::shared_ptr<core::RelayPort> make_relay_client_port(RelayTaskOptions options = {});

} // namespace velmora::relay
