#include "network/incoming_links.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "core/core_accessors.hpp"
#include "core/status_texts.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"
#include "network/peer_messages.hpp"
#include "protocol/secure/secure_handshake.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <optional>

namespace velmora::network {

namespace {

// One place in the incoming-link count, held for the life of the link's task.
class IncomingSlot {
public:
    static std::optional<IncomingSlot> take(const NetworkContext& context)
    {
        auto& count = *context.incoming_links;
        std::size_t now = count.load();
        do {
            if (now >= context.config.max_incoming_links) return std::nullopt;
        } while (!count.compare_exchange_weak(now, now + 1));
        return IncomingSlot(context.incoming_links);
    }
    IncomingSlot(IncomingSlot&& other) noexcept
        : m_count(std::move(other.m_count))
    {
    }
    IncomingSlot& operator=(IncomingSlot&&) = delete;
    ~IncomingSlot()
    {
        if (m_count) m_count->fetch_sub(1);
    }

private:
    explicit IncomingSlot(std::shared_ptr<std::atomic<std::size_t>> count)
        : m_count(std::move(count))
    {
    }
    std::shared_ptr<std::atomic<std::size_t>> m_count;
};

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

        auto slot = IncomingSlot::take(*context);
        if (!slot) {
            VELMORA_DEBUG(log_targets::network, "incoming connection closed: too many incoming links");
            boost::system::error_code ignored;
            stream.close(ignored);
            continue;
        }
        boost::system::error_code endpoint_error;
        auto remote = stream.remote_endpoint(endpoint_error);
        if (endpoint_error) continue; // gone before we looked
        std::shared_ptr<const void> counted = std::make_shared<IncomingSlot>(std::move(*slot));
        core->tasks.spawn(
            [core, context, counted = std::move(counted), stream = std::move(stream),
                remote]() mutable -> async::Task<void> {
                auto served = co_await serve_lan_connection(
                    core, context, std::move(stream), remote, std::move(counted));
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
    boost::asio::ip::tcp::endpoint remote, std::shared_ptr<const void> counted)
{
    auto key = core::current_static_key(*core);
    auto link = co_await secure::respond_lan_handshake(
        std::move(stream), *key, *context->socket_options, context->config.secure);
    key.reset();
    if (!link) co_return fail(std::move(link.error()));
    auto remote_key = link->remote_static_key();
    co_return co_await run_peer_link(
        core, context, remote_key, secure::peer_address_from(remote), std::move(*link), std::move(counted));
}

async::Task<Result<void>> serve_relay_session(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, IncomingRelaySession session)
{
    auto key = core::current_static_key(*core);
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
        core, context, remote_key, secure::peer_address::Relay {}, std::move(*link));
}

void start_relay_session(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context,
    IncomingRelaySession session)
{
    auto slot = IncomingSlot::take(*context);
    if (!slot) {
        VELMORA_DEBUG(log_targets::relay, "incoming relay session closed: too many incoming links");
        return; // dropping the stream ends it
    }
    auto& tasks = core->tasks;
    tasks.spawn(
        [core = std::move(core), context = std::move(context), slot = std::move(*slot),
            session = std::move(session)]() mutable -> async::Task<void> {
            auto served = co_await serve_relay_session(core, context, std::move(session));
            if (!served) {
                VELMORA_DEBUG(
                    log_targets::relay, "relay peer connection ended: {}", served.error().chain_text());
            }
        },
        "relay peer connection");
}

async::Task<Result<void>> run_peer_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, secure::PublicKey static_key, secure::PeerAddress address,
    secure::SecureLink link, std::shared_ptr<const void> counted)
{
    IncomingLink incoming;
    incoming.peer_id = model::device_id_from_public_key(static_key);
    incoming.link_id = new_uuid_v4(core->services.random);
    incoming.path = secure::is_relay_path(address) ? LinkPath::Relay : LinkPath::Lan;
    incoming.address = std::move(address);
    incoming.static_key = static_key;
    incoming.held_input = false;
    incoming.counted = std::move(counted);

    HeldInputRelease release { *core, incoming };
    co_return co_await handle_peer_messages(core, context, std::move(link), incoming);
}

void set_active_stream_lease(core::AppCore& core, std::string lease_id)
{
    auto slot = core.active_stream_lease.lock();
    *slot = std::move(lease_id);
}

} // namespace velmora::network
