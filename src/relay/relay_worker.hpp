#pragma once
// The relay worker: the one task that owns this computer's connection to the Internet relay.
// It idles while the relay is not wanted, otherwise connects, signs in, runs the session on the
// connection and backs off after every end. It answers relay requests itself while no session
// runs, so a link waiting for a relay stream fails at once with a sentence.

#include "base/async/task.hpp"
#include "core/relay_shared.hpp"
#include "core/relay_view.hpp"
#include "relay/relay_presence.hpp"
#include "relay/relay_session_seam.hpp"
#include "relay/relay_timings.hpp"

#include <memory>

namespace velmora {
class Environment;
}

namespace velmora::relay {

struct RelayWorkerInputs {
    std::shared_ptr<core::RelayShared> relay;
    // Written by the sessions, emptied when the relay goes.
    std::shared_ptr<RelayPresence> presence;
    std::shared_ptr<core::RelayView> core;
    std::shared_ptr<RelayPeerLinks> links;
    core::RelayRequestReceiver requests;
    IncomingStreamSender incoming_streams;
    // Where VELMORA_RELAY_URL is read, anew before every attempt.
    const Environment& environment;
    RelaySessionRunner run_session;
    RelayTimings timings {};
};

// Completes once the program is exiting. Waits run on the program's time source.
async::Task<void> run_relay_worker(RelayWorkerInputs inputs);

} // namespace velmora::relay
