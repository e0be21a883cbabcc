#include "relay/relay_connection_keeper.hpp"

#include "base/async/checked_io.hpp"
#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "relay/relay_constants.hpp"
#include "relay/relay_core_reads.hpp"
#include "relay/relay_refusals.hpp"
#include "relay/relay_request_wait.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <fmt/format.h>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
using async::Task;
using Clock = async::TimerClock;
constexpr auto recheck_period = std::chrono::seconds(1);
constexpr auto close_bound = std::chrono::seconds(1);

RelaySessionOutcome ended(
    std::string text, RelayEndKind kind, Clock::time_point started, std::uint16_t code = 0)
{
    return RelaySessionOutcome { RelaySessionEnd::Ended,
        RelayEndReason { std::move(text), kind, code, Clock::now() - started } };
}

// Reads until the connection ends; messages are not for this session.
Task<RelaySessionOutcome> read_until_end(RelaySocket& socket, Clock::time_point started)
{
    for (;;) {
        auto read = co_await socket.read();
        switch (read.end) {
        case ReadEnd::Message:
            continue;
        case ReadEnd::Closed:
            co_return ended(fmt::format("encrypted relay closed the connection ({})", read.close_code),
                RelayEndKind::Closed, started, read.close_code);
        case ReadEnd::StreamEnded:
            co_return ended("encrypted relay closed the WebSocket", RelayEndKind::Transport, started);
        case ReadEnd::Failed:
            co_return ended(fmt::format("encrypted relay connection failed: {}", read.error_text),
                RelayEndKind::Transport, started);
        }
    }
}

boost::asio::ip::address plain_address(const boost::asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// The interface addresses leave out loopback, so only another local address can go away.
bool local_address_went_away(
    const std::optional<asio::ip::address>& local, const core::NetworkEventRequest& event)
{
    if (!local || !event.addresses) return false;
    auto address = plain_address(*local);
    if (address.is_loopback()) return false;
    return !event.addresses->contains(address);
}

std::optional<RelaySessionOutcome> recheck(const RelaySessionInputs& in)
{
    switch (relay_wanted_now(*in.core)) {
    case RelayWanted::Exiting:
        return RelaySessionOutcome { RelaySessionEnd::Stop, std::nullopt };
    case RelayWanted::NotAllowed:
    case RelayWanted::NoGroup:
        return RelaySessionOutcome { RelaySessionEnd::NotWanted, std::nullopt };
    case RelayWanted::Wanted:
        break;
    }
    bool same_secret = group_secret_text(*in.core).view() == in.group_secret_text;
    bool same_url = configured_relay_url(*in.core, in.environment) == in.relay_url;
    bool same_key = core::device_identity(*in.core).publicKey == in.own_key_text;
    if (!same_secret || !same_url || !same_key)
        return RelaySessionOutcome { RelaySessionEnd::Reconfigure, std::nullopt };
    return std::nullopt;
}

Task<RelaySessionOutcome> serve_requests(const RelaySessionInputs& in, Clock::time_point started)
{
    auto next_recheck = started + recheck_period;
    for (;;) {
        auto tick_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(in.timings.session_tick);
        while (co_await wait_for_request(in.requests, tick_end)) {
            while (auto request = in.requests.try_receive()) {
                auto* event = std::get_if<core::NetworkEventRequest>(&*request);
                if (!event) {
                    refuse_relay_request(std::move(*request), unreachable_through_relay_text);
                    continue;
                }
                if (!event->changed)
                    co_return ended(
                        "this computer resumed from sleep", RelayEndKind::NetworkChanged, started);
                if (local_address_went_away(in.local_address, *event)) {
                    co_return ended("the network address of the relay connection went away",
                        RelayEndKind::NetworkChanged, started);
                }
            }
        }
        if (Clock::now() < next_recheck) continue;
        next_recheck += recheck_period;
        if (auto outcome = recheck(in)) co_return std::move(*outcome);
    }
}

} // namespace

Task<RelaySessionOutcome> keep_relay_connection(RelaySessionInputs inputs)
{
    auto executor = co_await asio::this_coro::executor;
    const auto started = Clock::now();
    // Both sides on the worker's strand; whichever ends first cancels the other. Cancelling the
    // read breaks the WebSocket, which is dropped with the session anyway.
    // Kept as one tuple: structured bindings of a co_await result are miscompiled by g++ 12
    // (their parts are destroyed twice).
    auto ends = co_await asio::experimental::make_parallel_group(
        asio::co_spawn(executor, read_until_end(*inputs.socket, started), asio::deferred),
        asio::co_spawn(executor, serve_requests(inputs, started), asio::deferred))
                    .async_wait(asio::experimental::wait_for_one(), async::checked_awaitable);
    if (std::get<0>(ends)[0] == 0) {
        if (std::get<1>(ends)) std::rethrow_exception(std::get<1>(ends));
        co_return std::move(std::get<2>(ends));
    }
    if (std::get<3>(ends)) std::rethrow_exception(std::get<3>(ends));
    RelaySessionOutcome serve_outcome = std::move(std::get<4>(ends));
    if (serve_outcome.end != RelaySessionEnd::Ended) {
        // An orderly end tells the relay so; it may take at most a second.
        (void)co_await async::with_timeout(inputs.socket->close(close_normal), close_bound);
    }
    co_return std::move(serve_outcome);
}

} // namespace velmora::relay
