#pragma once
// One relay session as the streams inside it share it: the writer's two queues, the
// connection's pacer, the send credit of every stream and the session's frame sequence. The
// session loop creates it when the relay reports the session ready and tears it down when the
// session ends; streams and queued frames keep it alive by counted handle.

#include "base/async/channel.hpp"
#include "base/async/guarded.hpp"
#include "base/async/signal.hpp"
#include "core/relay_requests.hpp"
#include "relay/relay_flow.hpp"
#include "relay/relay_frame.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::relay {

class RelaySessionHandle;

// One message for the relay writer.
struct RelayWriterItem {
    enum class Kind : std::uint8_t { Control, Frame, Close };
    Kind kind = Kind::Control;
    std::string text; // Control
    std::vector<std::uint8_t> frame; // Frame: a stream frame, numbered when it is written
    std::shared_ptr<RelaySessionHandle> session; // Frame
};

// The sending side of the writer's queues, shared by the session loop and every session handle.
// The writer is woken after each push; when the last holder goes it is woken once more and, the
// queues being empty and closed, finishes.
class RelayWriterQueues {
public:
    RelayWriterQueues(async::ChannelSender<RelayWriterItem> priority,
        async::ChannelSender<RelayWriterItem> normal, std::shared_ptr<async::PermitSignal> wake);
    ~RelayWriterQueues();
    RelayWriterQueues(const RelayWriterQueues&) = delete;
    RelayWriterQueues& operator=(const RelayWriterQueues&) = delete;

    // False when the writer has finished.
    bool push(RelayWriterItem item, bool priority);

private:
    async::ChannelSender<RelayWriterItem> m_priority;
    async::ChannelSender<RelayWriterItem> m_normal;
    std::shared_ptr<async::PermitSignal> m_wake;
};

// What every session of one relay connection shares.
struct RelaySessionTemplate {
    std::size_t largest_frame = frame_max_size_default;
    std::shared_ptr<RelayWriterQueues> queues;
    std::shared_ptr<async::Guarded<RelayPacer>> pacer;
    core::RelayRequestSender requests; // for StreamClosed
    std::chrono::nanoseconds progress_timeout = std::chrono::seconds(10);

    static constexpr std::size_t frame_max_size_default = 262144;
};

class RelaySessionHandle {
public:
    RelaySessionHandle(
        const RelaySessionTemplate& from, std::string peer_device_id, const UuidBytes& session_id);

    const std::string peer_device_id;
    const std::size_t largest_frame;
    const std::shared_ptr<RelayWriterQueues> queues;
    const std::shared_ptr<async::Guarded<RelayPacer>> pacer;
    core::RelayRequestSender requests; // sending needs a non-const handle
    const std::chrono::nanoseconds progress_timeout;
    const UuidBytes session_id;

    // Only the writer moves it; the first frame carries 1.
    std::atomic<std::uint64_t> send_sequence { 0 };
    async::Guarded<SendCreditTable> credit;
    // Wakes writers waiting for credit: a Window, a removed stream, the session's end.
    async::NotifyAllSignal credit_changed;
    std::atomic<bool> closed { false };

    // Closed flag, credit cleared, waiting writers woken. Nothing is sent.
    void tear_down();
};

// Queues one stream frame without pacing; false when the session or the writer is gone.
bool push_stream_frame(const std::shared_ptr<RelaySessionHandle>& session, StreamFrameKind kind,
    const UuidBytes& stream_id, std::span<const std::uint8_t> body, bool priority);
// The same, charged to the connection's pacer first.
bool push_stream_frame_paced(const std::shared_ptr<RelaySessionHandle>& session, StreamFrameKind kind,
    const UuidBytes& stream_id, std::span<const std::uint8_t> body, bool priority);

} // namespace velmora::relay
