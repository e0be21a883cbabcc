#pragma once
// The headless node's real-time events: a burst of pointer events sent to a member at a fixed
// rate, and a record of the events that arrive, each with the monotonic time it was sent or
// received. The two lists meet on the sequence number, so a test can tell what was lost and
// how long each event took (both nodes run on one machine and read one monotonic clock).

#include "base/async/task.hpp"
#include "core/link_handlers.hpp"
#include "network/network_context.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::node {

struct TimedSequence {
    std::uint64_t sequence = 0;
    std::int64_t at_us = 0; // monotonic clock, microseconds
};

// Records every real-time payload instead of injecting it: the node has no input to drive.
class RecordingLinkHandlers final : public core::LinkMessageHandlers {
public:
    Result<void> handle_realtime_payload(
        core::AppCore& core, core::LinkPeer peer, const model::DatagramPayload& payload) override;

    // [[sequence, microseconds], ...] in arrival order.
    nlohmann::json received_json() const;

private:
    mutable std::mutex m_mutex;
    std::vector<TimedSequence> m_received;
};

struct RealtimeBurst {
    std::string target;
    std::uint32_t count = 0;
    std::chrono::microseconds interval { 0 };
};

// Reads {"peerId": "...", "count": N, "intervalUs": M}.
Result<RealtimeBurst> parse_realtime_burst(const nlohmann::json& arguments);

// Sends the burst's events one at a time, the n-th no earlier than start + n * interval.
// Answers {"sent": [[sequence, microseconds], ...], "errors": [text, ...]}.
async::Task<nlohmann::json> send_realtime_burst(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const network::NetworkContext> context, RealtimeBurst burst);

} // namespace velmora::node
