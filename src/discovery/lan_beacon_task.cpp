#include "discovery/lan_beacon_task.hpp"

#include "base/async/checked_io.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "discovery/lan_beacon.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <vector>

namespace velmora::discovery {

namespace asio = boost::asio;
namespace ip = boost::asio::ip;
using async::Task;

namespace {

Task<bool> cancelled()
{
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

Task<void> send_beacon(async::UdpSocket& socket, LanBeaconHost& host,
    const platform::NetworkInterfaces& interfaces, const LanBeaconConfig& config)
{
    LanBeacon beacon = build_lan_beacon(host.local_service());
    std::string bytes;
    if (!write_lan_beacon(beacon, bytes)) co_return;
    for (const ip::address_v4& address : beacon_broadcast_addresses(interfaces)) {
        auto [error, sent]
            = co_await socket.async_send_to(asio::buffer(bytes), ip::udp::endpoint(address, config.port));
        if (error)
            VELMORA_DEBUG(log_targets::discovery, "LAN discovery beacon send to {} failed: {}",
                address.to_string(), error.message());
    }
}

void take_datagram(std::span<const std::uint8_t> datagram, const ip::udp::endpoint& source,
    LanBeaconHost& host, const IdentityCheck& check_identity, const MonotonicClock& clock,
    const std::string& own_id)
{
    Result<LanSighting> sighting = parse_lan_beacon(datagram, source.address(), check_identity, clock.now());
    if (!sighting) {
        VELMORA_DEBUG(log_targets::discovery, "LAN beacon from {} dropped: {}", source.address().to_string(),
            sighting.error());
        return;
    }
    // This computer hears its own broadcasts.
    if (sighting->identity.id == own_id) return;
    VELMORA_DEBUG(log_targets::discovery, "LAN beacon found {} at {}:{} (UDP {})", sighting->identity.name,
        sighting->address.to_string(), sighting->tcp_port, sighting->udp_port);
    host.observe_lan_peer(std::move(*sighting));
}

enum class BoundEnd { Rebind, Stop };

// One bound period: from the bind to the first receive error, the exiting flag or
// cancellation.
Task<BoundEnd> run_bound(LanBeaconHost& host, const platform::NetworkInterfaces& interfaces,
    const LanBeaconConfig& config, const IdentityCheck& check_identity, const MonotonicClock& clock)
{
    auto executor = co_await asio::this_coro::executor;
    async::UdpSocket socket(executor);
    boost::system::error_code error;
    socket.open(ip::udp::v4(), error);
    if (!error) socket.bind(ip::udp::endpoint(ip::address_v4::any(), config.port), error);
    if (error) {
        VELMORA_DEBUG(log_targets::discovery, "LAN discovery beacon could not bind UDP {}: {}", config.port,
            error.message());
        co_return BoundEnd::Rebind;
    }
    socket.set_option(asio::socket_base::broadcast(true), error);
    if (error)
        VELMORA_DEBUG(
            log_targets::discovery, "LAN discovery broadcast could not be enabled: {}", error.message());
    VELMORA_DEBUG(log_targets::discovery, "LAN discovery beacon listening on UDP {}", config.port);

    // One byte more than a beacon may have, so a longer datagram shows as longer instead of
    // arriving cut to a size that might still parse.
    std::vector<std::uint8_t> buffer(config.buffer_size + 1, 0);
    async::Timer timer(executor);
    auto next_tick = async::TimerClock::now();
    ip::udp::endpoint source;
    BoundEnd end = BoundEnd::Rebind;
    for (;;) {
        timer.expires_at(next_tick);
        auto outcome = co_await asio::experimental::make_parallel_group(timer.async_wait(asio::deferred),
            socket.async_receive_from(asio::buffer(buffer), source, asio::deferred))
                           .async_wait(asio::experimental::wait_for_one(), async::checked_tuple_awaitable);
        if (co_await cancelled()) {
            end = BoundEnd::Stop;
            break;
        }
        if (std::get<0>(outcome)[0] == 0) {
            if (host.exiting()) break;
            co_await send_beacon(socket, host, interfaces, config);
            next_tick += config.interval;
            auto now = async::TimerClock::now();
            if (next_tick <= now) next_tick += ((now - next_tick) / config.interval + 1) * config.interval;
            continue;
        }
        boost::system::error_code receive_error = std::get<2>(outcome);
        std::size_t received = std::get<3>(outcome);
        if (receive_error == asio::error::message_size || (!receive_error && received > config.buffer_size)) {
            VELMORA_DEBUG(log_targets::discovery, "LAN beacon from {} dropped: larger than {} bytes",
                source.address().to_string(), config.buffer_size);
            continue;
        }
        if (receive_error) {
            VELMORA_DEBUG(
                log_targets::discovery, "LAN discovery beacon receive failed: {}", receive_error.message());
            break;
        }
        take_datagram(std::span(buffer.data(), received), source, host, check_identity, clock,
            host.local_service().identity.id);
    }
    co_return end;
}

struct BeaconRun {
    LanBeaconHost& host;
    const platform::NetworkInterfaces& interfaces;
    LanBeaconConfig config;
    IdentityCheck check_identity;
    const MonotonicClock& clock;
};

// The coroutine takes one owned argument: g++ 12 mishandles coroutine parameters that come
// from default arguments.
Task<void> run_beacon_loop(std::shared_ptr<BeaconRun> run)
{
    for (;;) {
        if (run->host.exiting()) co_return;
        BoundEnd end
            = co_await run_bound(run->host, run->interfaces, run->config, run->check_identity, run->clock);
        if (end == BoundEnd::Stop) co_return;
        co_await async::sleep_for(run->config.rebind_delay);
        if (run->host.exiting()) co_return;
    }
}

} // namespace

Task<void> run_lan_beacon(LanBeaconHost& host, const platform::NetworkInterfaces& interfaces,
    LanBeaconConfig config, IdentityCheck check_identity, const MonotonicClock& clock)
{
    return run_beacon_loop(std::make_shared<BeaconRun>(
        BeaconRun { host, interfaces, config, std::move(check_identity), clock }));
}

} // namespace velmora::discovery
