#include "network/incoming_links.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/status_texts.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"
#include "network/peer_messages.hpp"
#include "protocol/secure/secure_handshake.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <optional>

namespace velmora::network {

namespace {

namespace asio = boost::asio;

std::string lan_source(const asio::ip::tcp::endpoint& remote)
{
    auto ip = remote.address();
    // A mapped IPv4 address is the same host as its plain form.
    if (ip.is_v6() && ip.to_v6().is_v4_mapped())
        ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    return ip.to_string();
}

// Runs `serve` until it ends or the link is closed to make room for a newer stranger.
async::Task<Result<void>> serve_unless_evicted(
    std::shared_ptr<IncomingPlace> place, async::Task<Result<void>> serve)
{
    auto executor = co_await asio::this_coro::executor;
    auto [order, serve_error, served, evict_error]
        = co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(serve), asio::deferred),
            asio::co_spawn(executor, place->wait_evicted(), asio::deferred))
              .async_wait(asio::experimental::wait_for_one(), async::checked_awaitable);
    if (order[0] == 0) {
        if (serve_error) std::rethrow_exception(serve_error);
        co_return std::move(served);
    }
    if (evict_error) std::rethrow_exception(evict_error);
    co_return fail("closed to make room for newer connections");
}

} // namespace

async::Task<void> run_secure_listener(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, async::TcpAcceptor listener)
{
    const auto& config = context->config;
    auto pause = config.accept_pause_initial;
    std::optional<std::string> last_error;
    for (;;) {
        auto [error, stream] = co_await listener.async_accept();
        if (error) {
            if (core->is_exiting()) co_return;
            auto text = "Secure listener error: " + error.message();
            // A lasting failure (descriptors used up) must neither spin nor flood the notice.
            if (text != last_error) core::set_last_error(*core, text);
            last_error = std::move(text);
            co_await async::sleep_for(pause);
            pause = std::min(pause * 2, config.accept_pause_max);
            continue;
        }
        pause = config.accept_pause_initial;
        last_error.reset();

        boost::system::error_code endpoint_error;
        auto remote = stream.remote_endpoint(endpoint_error);
        if (endpoint_error) continue; // gone before we looked
        auto place = context->admission->admit(lan_source(remote), config.stranger_links);
        core->tasks().spawn(
            [core, context, place = std::move(place), stream = std::move(stream),
                remote]() mutable -> async::Task<void> {
                auto served = co_await serve_unless_evicted(
                    place, serve_lan_connection(core, context, std::move(stream), remote, place));
                if (!served) {
                    VELMORA_DEBUG(log_targets::network, "secure peer connection ended: {}",
                        served.error().chain_text());
                }
            },
            "secure peer connection");
    }
}

async::Task<Result<void>> serve_lan_connection(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, async::TcpSocket stream,
    boost::asio::ip::tcp::endpoint remote, std::shared_ptr<IncomingPlace> place)
{
    auto key = core->group().static_key();
    auto link = co_await secure::respond_lan_handshake(
        std::move(stream), *key, *context->socket_options, context->config.secure);
    key.reset();
    if (!link) co_return fail(std::move(link.error()));
    auto remote_key = link->remote_static_key();
    co_return co_await run_peer_link(
        core, context, remote_key, secure::peer_address_from(remote), std::move(*link), std::move(place));
}

async::Task<Result<void>> serve_relay_session(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, IncomingRelaySession session,
    std::shared_ptr<IncomingPlace> place)
{
    auto key = core->group().static_key();
    auto link
        = co_await secure::respond_relay_handshake(std::move(session.stream), *key, context->config.secure);
    key.reset();
    if (!link) co_return fail(std::move(link.error()));
    auto remote_key = link->remote_static_key();
    if (model::device_id_from_public_key(remote_key) != session.announced_device_id
        || !core::is_trusted_member_key(*core, session.announced_device_id, remote_key)) {
        co_return fail("relay peer identity is not a trusted group member");
    }
    co_return co_await run_peer_link(
        core, context, remote_key, secure::peer_address::Relay {}, std::move(*link), std::move(place));
}

void start_relay_session(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context,
    IncomingRelaySession session)
{
    auto place
        = context->admission->admit("relay " + session.announced_device_id, context->config.stranger_links);
    auto& tasks = core->tasks();
    tasks.spawn(
        [core = std::move(core), context = std::move(context), place = std::move(place),
            session = std::move(session)]() mutable -> async::Task<void> {
            auto served = co_await serve_unless_evicted(
                place, serve_relay_session(core, context, std::move(session), place));
            if (!served) {
                VELMORA_DEBUG(
                    log_targets::relay, "relay peer connection ended: {}", served.error().chain_text());
            }
        },
        "relay peer connection");
}

async::Task<Result<void>> run_peer_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::PublicKey static_key, secure::PeerAddress address,
    secure::SecureLink link, std::shared_ptr<IncomingPlace> place)
{
    // A member's link stays a stranger's until its first message decrypts (handle_peer_messages).
    IncomingLink incoming;
    incoming.peer_id = model::device_id_from_public_key(static_key);
    incoming.link_id = new_uuid_v4(core->services().random);
    incoming.path = secure::is_relay_path(address) ? LinkPath::Relay : LinkPath::Lan;
    incoming.address = std::move(address);
    incoming.static_key = static_key;
    incoming.held_input = false;
    incoming.place = std::move(place);

    HeldInputRelease release { *context, incoming };
    co_return co_await handle_peer_messages(core, context, std::move(link), incoming);
}

bool start_relay_part(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    auto relay = core->ports().relay;
    return relay->start_relay_tasks([core, context](core::IncomingRelayStream incoming) {
        start_relay_session(core, context,
            IncomingRelaySession { std::move(incoming.device_id), std::move(incoming.stream) });
    });
}

} // namespace velmora::network
