#pragma once
// One stream inside an Internet relay session, as the secure link layer sees it: an ordered
// sequence of frame bodies, each carrying exactly one Noise message.
//
// The relay client provides the real one; memory_relay_stream.hpp pairs two in memory.

#include "base/async/task.hpp"
#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::secure {

class RelayStream {
public:
    // Dropping a stream ends it: its close is queued to the peer.
    virtual ~RelayStream() = default;

    // Succeeds once `body` (non-empty) is queued as one data frame; waits while the send window
    // is exhausted.
    [[nodiscard]] virtual async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) = 0;
    // The next frame body, or std::nullopt once the stream has ended. Never an error: whatever
    // ends the stream shows as its end.
    [[nodiscard]] virtual async::Task<std::optional<std::vector<std::uint8_t>>> read_frame() = 0;
    // Ends the stream now; later writes fail and the peer reads the end after what was queued.
    virtual void close() = 0;
    // Only the relay looks at it: real-time streams go first.
    virtual bool is_priority() const = 0;
    // The largest body one frame may carry; the link cuts its chunks to fit.
    virtual std::size_t max_frame_body() const { return 262100; }
};

// The relay's operations as the link code calls them.
[[nodiscard]] inline async::Task<Result<void>> write_relay_stream_frame(
    RelayStream& stream, std::span<const std::uint8_t> body)
{
    return stream.write_frame(body);
}

[[nodiscard]] inline async::Task<std::optional<std::vector<std::uint8_t>>> read_relay_stream_frame(
    RelayStream& stream)
{
    return stream.read_frame();
}

inline void close_relay_stream(RelayStream& stream)
{
    stream.close();
}

} // namespace velmora::secure
