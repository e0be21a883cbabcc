#pragma once
// Two connected relay streams in memory, for testing everything above the relay without one.
// Each direction is a bounded queue of frames; a writer waits while its queue is full, the way
// the relay's send window makes it wait.

#include "protocol/secure/relay_stream.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <utility>

namespace velmora::secure {

struct MemoryRelayConfig {
    // The relay adds this much framing to every body; body plus framing must fit in a frame.
    std::size_t framing_length = 44;
    std::size_t max_frame_size = 65'535 + 44;
    // Frames queued per direction before a writer waits.
    std::size_t queue_frames = 64;
    bool priority = false;
};

std::pair<std::unique_ptr<RelayStream>, std::unique_ptr<RelayStream>> make_memory_relay_stream_pair(
    boost::asio::any_io_executor executor, MemoryRelayConfig config = {});

} // namespace velmora::secure
