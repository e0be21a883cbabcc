#pragma once
// The one writer of a relay connection: controls and stream frames from two queues in strict
// priority, each frame numbered with its session's next sequence as it leaves, one WebSocket
// message at a time under a write deadline.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "relay/relay_session_handle.hpp"
#include "relay/relay_socket.hpp"

#include <chrono>
#include <memory>

namespace velmora::relay {

// The writer's side of the queues.
struct RelayWriterSource {
    async::ChannelReceiver<RelayWriterItem> priority;
    async::ChannelReceiver<RelayWriterItem> normal;
    std::shared_ptr<async::PermitSignal> wake;
};

struct RelayWriterChannels {
    std::shared_ptr<RelayWriterQueues> queues;
    RelayWriterSource source;
};
RelayWriterChannels make_relay_writer_channels();

// Runs until both queues are closed and empty, a close request was written (or failed), a write
// fails, or one message takes longer than `write_timeout`. Every later push then fails.
async::Task<Result<void>> run_relay_writer(
    RelaySocket& socket, RelayWriterSource source, std::chrono::nanoseconds write_timeout);

} // namespace velmora::relay
