#include "node_realtime.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "network/realtime_stream.hpp"

namespace velmora::node {
namespace {

// Bounds what a long-running node keeps of arrivals.
constexpr std::size_t received_limit = 1 << 20;
constexpr std::uint32_t burst_limit = 100000;

std::int64_t monotonic_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        real_monotonic_clock().now().time_since_epoch())
        .count();
}

nlohmann::json pairs_json(const std::vector<TimedSequence>& list)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& item : list)
        pairs.push_back({ item.sequence, item.at_us });
    return pairs;
}

} // namespace

Result<void> RecordingLinkHandlers::handle_realtime_payload(
    core::AppCore&, core::LinkPeer, const model::DatagramPayload& payload)
{
    const auto at = monotonic_us();
    std::lock_guard lock(m_mutex);
    if (m_received.size() < received_limit) m_received.push_back({ payload.sequence, at });
    return {};
}

nlohmann::json RecordingLinkHandlers::received_json() const
{
    std::lock_guard lock(m_mutex);
    return pairs_json(m_received);
}

Result<RealtimeBurst> parse_realtime_burst(const nlohmann::json& arguments)
{
    if (!arguments.is_object() || !arguments.contains("peerId") || !arguments["peerId"].is_string())
        return fail("node_send_realtime needs a peerId");
    RealtimeBurst burst;
    burst.target = arguments["peerId"].get<std::string>();
    const auto count = arguments.value("count", nlohmann::json());
    if (!count.is_number_unsigned() || count.get<std::uint64_t>() == 0
        || count.get<std::uint64_t>() > burst_limit)
        return fail_format("node_send_realtime needs a count from 1 to {}", burst_limit);
    burst.count = count.get<std::uint32_t>();
    const auto interval = arguments.value("intervalUs", nlohmann::json(0u));
    if (!interval.is_number_unsigned() || interval.get<std::uint64_t>() > 1'000'000)
        return fail("node_send_realtime needs an intervalUs of at most 1000000");
    burst.interval = std::chrono::microseconds(interval.get<std::int64_t>());
    return burst;
}

async::Task<nlohmann::json> send_realtime_burst(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const network::NetworkContext> context, RealtimeBurst burst)
{
    std::vector<TimedSequence> sent;
    sent.reserve(burst.count);
    nlohmann::json errors = nlohmann::json::array();
    const auto start = real_monotonic_clock().now();
    for (std::uint32_t i = 0; i < burst.count; ++i) {
        const auto due = start + i * burst.interval;
        if (const auto now = real_monotonic_clock().now(); due > now) co_await async::sleep_for(due - now);
        // Nothing else of this node sends real-time events, so the counter's value now is the
        // number this event gets.
        const std::uint64_t sequence = core->counters().realtime_sequence.load();
        const auto at = monotonic_us();
        model::DatagramEvent event = model::RemoteInput { model::PointerInput { (i % 1000) / 1000.0, 0.5 } };
        auto result = co_await network::send_realtime_event(core, context, burst.target, std::move(event));
        if (result)
            sent.push_back({ sequence, at });
        else
            errors.push_back(result.error().chain_text());
    }
    co_return nlohmann::json { { "sent", pairs_json(sent) }, { "errors", std::move(errors) } };
}

} // namespace velmora::node
