#pragma once
// What the core asks of the Internet relay client. The status and the request channel are
// created by the core (core/relay_shared.hpp), the members online on the relay are the client's
// (read through core/presence/relay_presence_view.hpp); this port carries the calls.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/relay_requests.hpp"
#include "protocol/secure/relay_stream.hpp"

#include <memory>
#include <string>

namespace velmora::core {

// A session to open through the relay for one outgoing link.
struct OpenSessionRequest {
    std::string target_device_id;
    bool priority = false; // real-time links go first at the relay
};

inline Error relay_worker_stopped_error()
{
    return Error::from_text(ErrorKind::Unavailable, "encrypted relay worker stopped");
}

class RelayPort {
public:
    virtual ~RelayPort() = default;

    // The group's relay policy or the relay hold changed: the worker reconsiders whether the
    // relay is wanted.
    virtual void relay_policy_changed() = 0;

    // Starts the relay's long-lived tasks (the acceptor of incoming relay streams, the worker)
    // as part of the network start. `serve_incoming` runs the responder
    // side for each stream a peer opens. False when nothing was started: the tasks already run
    // for this core, or the relay client is not part of this program.
    virtual bool start_relay_tasks(IncomingRelayStreamHandler serve_incoming)
    {
        (void)serve_incoming;
        return false;
    }

    // A stream to the target inside a new relay session, or the worker's error text:
    // "encrypted relay worker stopped" when no worker takes requests, "encrypted relay session
    // ended" when it gave up on the request without an answer.
    virtual async::Task<Result<std::unique_ptr<secure::RelayStream>>> open_session(OpenSessionRequest request)
    {
        (void)request;
        co_return fail(relay_worker_stopped_error());
    }
};

} // namespace velmora::core
